// The demo-file reader: the whole DM18/DM19 container, from bytes in memory,
// into the Demo record. The same reader serves the player's loader, the
// inspector and the tests.
//
// Reading is split into the container's sections so that the load pipeline
// can do its work between them: textures are decoded and uploaded into
// Demo.textures after demo_reader_textures, environment maps prepared into
// Demo.envs after demo_reader_envs, and only then are the scenes read (they
// copy the pools' GL names). demo_read runs every section in order with
// nothing in between: pool textures and environments keep GL name 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/demo.h"
#include "scene_load/demo_stream.h"
#include "scene_load/packed_buffer.h"

// One texture record, kept for decoding. Pointers point into the bytes given
// to the reader and are valid as long as those bytes are.
struct DemoTextureJob {
    char name[256];       // empty when the record has none (or it was too long)
    uint8_t hash[16];     // of the encoded image
    uint32_t filter;      // 1 nearest without mipmaps, else trilinear
    uint32_t wrap;        // 1 clamp to edge, 2 clamp to border, else repeat
    uint32_t non_color;   // 0: colour (sRGB)
    uint8_t srgb;         // non_color == 0
    const uint8_t* image; // encoded AVIF bytes
    uint32_t image_size;
    const uint8_t* extra; // auxiliary payload, null when empty
    uint32_t extra_size;
};

// One environment record: the image to prepare; hash and sun values are
// already in Demo.envs[index].
struct DemoEnvJob {
    uint8_t hash[16];
    const uint8_t* image;
    uint32_t image_size;
};

struct DemoReadJobs {
    DemoTextureJob textures[DEMO_MAX_TEXTURES];
    int32_t texture_count;
    DemoEnvJob envs[DEMO_MAX_ENVS];
    int32_t env_count;
};

typedef void (*DemoReadProgressFn)(float progress);

struct DemoReader {
    DemoStream s;
    Demo* demo;
    DemoMeshCtx mesh_ctx;
    char magic[5];
    bool dm19;
    uint32_t scene_count, mesh_count, texture_count, env_count;  // clamped
    DemoReadProgressFn progress;  // may be null
};

// Header: magic, counts, clamping, header message. Fails with the
// truncated-or-corrupt line below 4 bytes (an empty file included) and with
// the wrong-magic message for any other magic.
bool demo_reader_begin(DemoReader* r, Demo* demo, const uint8_t* bytes, size_t size, const char* name);
// Mesh pool into Demo.meshes (mesh_count grows per entry read).
bool demo_reader_mesh_pool(DemoReader* r);
// Texture records into jobs->textures. Demo.texture_count becomes the number
// of records, every slot with GL name 0, ready to be filled in pool order.
bool demo_reader_textures(DemoReader* r, DemoReadJobs* jobs);
// Environment records: Demo.envs[k] gets hash and sun values (env_count grows
// per record), jobs->envs the images. Reports no progress: the loader does,
// per map, while it prepares them.
bool demo_reader_envs(DemoReader* r, DemoReadJobs* jobs);
// Scene records into Demo.scenes (scene_count grows per scene read).
bool demo_reader_scenes(DemoReader* r);
// Trailer and strips; prints the success line.
bool demo_reader_trailer(DemoReader* r);

// The whole file in one call. `jobs` may be null; when given, its pointers
// point into `bytes`. The Demo must be Empty (zero-filled or unloaded). On
// failure the sections read so far stay in the Demo for demo_unload.
bool demo_read(Demo* demo, const uint8_t* bytes, size_t size, const char* display_name, DemoReadJobs* jobs);
