// Reading a demo for the inspector: the player's own reader, run section by
// section with no GPU, plus what the reader does not keep in the Demo record
// (where each mesh entry lies and its stored hash, vertex counts, the texture
// and environment records' hashes, which environment each scene uses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/demo.h"
#include "scene_load/demo_read.h"

struct InspectGeom {
    int32_t vertex_count;
    int32_t index_count;
};

struct InspectMeshEntry {
    uint8_t hash[16];      // as stored
    bool hash_ok;          // equals BLAKE2b-128 of the entry's bytes after it
    size_t begin, end;     // byte range of the entry, hash included
    bool read_ok;
    std::vector<InspectGeom> geoms;  // per key, in key order
};

struct InspectEnvSize {
    int32_t width, height, depth;  // from the image header; 0 when unreadable
};

struct Inspection {
    std::vector<uint8_t> bytes;  // the whole file
    Demo* demo = nullptr;        // heap record, filled as far as the read got
    DemoReadJobs* jobs = nullptr;
    char magic[5] = {};
    bool ok = false;
    std::vector<InspectMeshEntry> meshes;
    std::vector<InspectEnvSize> env_sizes;
    // Per scene and draw: pool entry and key the draw's first geometry came
    // from (-1 when it has none).
    std::vector<std::vector<int32_t>> draw_mesh, draw_submesh;
};

// Reads the file at `path` into *out; the reader prints its messages as in the
// player. False when the file cannot be read (one stderr line) or the load
// fails. inspect_release frees what *out holds.
bool inspect_read(const char* path, Inspection* out);
void inspect_release(Inspection* in);

// Scene environment choice, recovered from the names the scene copied:
// the pool index the scene's lighting / background comes from, -1 none.
int inspect_scene_light_env(const Scene* sc);
int inspect_scene_bg_env(const Scene* sc);

// Hex text of n bytes.
void inspect_hex(const uint8_t* bytes, size_t n, char* out /* 2n + 1 */);
// True when `stored` equals BLAKE2b-128 of data[0..size).
bool inspect_hash_matches(const uint8_t stored[16], const uint8_t* data, size_t size);
