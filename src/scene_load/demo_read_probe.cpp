/*
 * Keeps one callback with its user pointer in static storage and hands it a stack-built record,
 * valid only during the call.
 */
#include "scene_load/demo_read_probe.h"

static struct {
    DemoMeshEntryFn fn;
    void* user;
} g_probe;

void demo_read_set_mesh_probe(DemoMeshEntryFn fn, void* user) {
    g_probe.fn = fn;
    g_probe.user = user;
}

void demo_read_probe_mesh_entry(uint32_t index, const uint8_t* hash, size_t begin, size_t end, bool ok) {
    if (!g_probe.fn) return;
    DemoMeshEntryInfo info = {index, hash, begin, end, ok};
    g_probe.fn(&info, g_probe.user);
}
