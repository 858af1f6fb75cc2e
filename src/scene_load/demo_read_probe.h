// An optional observer of the mesh pool for tools that report where each
// entry lies in the file and what hash it carries (the inspector). The reader
// tells it about every entry it finishes; nothing is observed by default.
#pragma once

#include <cstddef>
#include <cstdint>

struct DemoMeshEntryInfo {
    uint32_t index;        // 0-based entry index
    const uint8_t* hash;   // the 16 stored hash bytes
    size_t begin;          // offset of the hash in the file
    size_t end;            // offset just past the entry
    bool ok;               // the entry was read successfully
};

typedef void (*DemoMeshEntryFn)(const DemoMeshEntryInfo* info, void* user);

// Installs the observer (null: none) for every later read on this thread's loads.
void demo_read_set_mesh_probe(DemoMeshEntryFn fn, void* user);
// Called by the reader after each mesh-pool entry.
void demo_read_probe_mesh_entry(uint32_t index, const uint8_t* hash, size_t begin, size_t end, bool ok);
