/*
 * Sets up the stream and holds its failure, text and memory-limit paths. Failure is sticky: the
 * first one prints, and later calls return early, so a broken file gives a single message.
 */
#include "scene_load/demo_stream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<uint64_t> g_alloc_limit{0};
}  // namespace

void demo_stream_init(DemoStream* s, const uint8_t* data, size_t size, const char* name) {
    s->data = data;
    s->size = data ? size : 0;
    s->pos = 0;
    s->failed = false;
    // A 1 MiB file may charge 16 + 4 = 20 MiB of copies.
    s->copy_budget = static_cast<uint64_t>(s->size) * DEMO_COPY_FACTOR + DEMO_COPY_SLACK;
    s->name = name ? name : "(memory)";
}

void demo_stream_fail(DemoStream* s, const char* what) {
    if (s->failed) return;
    s->failed = true;
    fprintf(stderr, "demo_load: '%s' is truncated or corrupt at byte %zu (reading %s)\n", s->name, s->pos,
            what);
}

void demo_read_text(DemoStream* s, uint32_t len, char* out, size_t cap, const char* what) {
    out[0] = '\0';
    const uint8_t* p = demo_stream_take(s, len, what);
    if (!p) return;
    // With len 300 and cap 256, 255 bytes are kept though the stream moves 300; cap must be at
    // least 1.
    size_t keep = len < cap - 1 ? len : cap - 1;
    memcpy(out, p, keep);
    out[keep] = '\0';
}

void demo_stream_limit_allocations(uint64_t bytes) { g_alloc_limit.store(bytes); }

void* demo_stream_alloc(DemoStream* s, uint64_t count, uint64_t size, const char* what) {
    if (s->failed) return nullptr;
    const uint64_t limit = g_alloc_limit.load();
    void* p = nullptr;
    // Dividing first keeps count * size from wrapping. A zero count still allocates one item, so
    // null means failure alone.
    if (size == 0 || count <= SIZE_MAX / size) {
        const uint64_t bytes = count * size;
        if (limit == 0 || bytes <= limit) p = calloc(count ? count : 1, size ? size : 1);
    }
    if (!p) demo_stream_fail(s, what);
    return p;
}

bool demo_stream_charge(DemoStream* s, uint64_t bytes, const char* what) {
    if (s->failed) return false;
    if (bytes > s->copy_budget) {
        demo_stream_fail(s, what);
        return false;
    }
    s->copy_budget -= bytes;
    return true;
}
