// The GPU side of a load, as seen from the reader: a small table of functions
// the GPU layer installs. Without one (inspector, most tests) every GL name the
// reader would have stored stays 0.
#pragma once

#include <cstdint>

#include "base/demo.h"

struct DemoTextureJob;

// What the environment entry did for one map.
enum DemoEnvOutcome {
    DEMO_ENV_FROM_DISK = 1,  // taken from the environment cache
    DEMO_ENV_PREPARED = 2,   // prepared from its image (textures 0 when that failed)
};

struct DemoUploadStep {
    // One decoded geometry: vertex_count vertices of stride_floats floats
    // (12, 8 or 9: the intermediate layouts) and index_count 32-bit indices.
    // Fills key->vao, vbo, ebo and index_count.
    void (*geometry)(GeomKey* key, const float* vertices, int32_t vertex_count,
                     const uint32_t* indices, int32_t index_count, int32_t stride_floats);
    // One VAT stream: width x height RGBA32F texels, row 0 first.
    // Returns the texture name, 0 on failure.
    GLuint (*vat_texture)(const float* texels, int32_t width, int32_t height);
    // Deletes the GL objects of one pool mesh (every key's vertex array and
    // buffers, the VAT textures). The reader frees the heap arrays itself.
    void (*free_mesh_gl)(SharedMesh* mesh);
    // Deletes the GL objects a scene draw owns (its blended-geometry cache).
    void (*free_scene_mesh_gl)(SceneMesh* mesh);
    // Deletes one GL texture name (pool textures, environment textures).
    void (*delete_texture)(GLuint name);
    // The texture pool of one load: cache lookups, decoding on worker threads
    // and upload in pool order. slots[i] (zeroed) receives the GL name of
    // jobs[i], 0 when it could not be decoded. read_seconds is the time the
    // records took to read; the entry prints the texture lines and reports
    // 0.43 and 0.47 to progress (may be null) when count > 0.
    void (*texture_pool)(SharedTexture* slots, const DemoTextureJob* jobs, int32_t count,
                         void (*progress)(float), double read_seconds);
    // One environment map that could not be reused from memory: the
    // environment cache, else preparation from its image and a store. Fills
    // env's textures, size, mip count and SH (hash and sun are already set).
    DemoEnvOutcome (*environment)(Env* env, const uint8_t* image, uint32_t image_size);
    // VAT streams in bands of rows, used instead of vat_texture when both are
    // set, so that a stream's texels never exist all at once: vat_begin
    // creates a width x height RGBA32F texture (0 on failure), vat_rows fills
    // rows [first_row, first_row + row_count) from row_count x width x 4 floats.
    GLuint (*vat_begin)(int32_t width, int32_t height);
    void (*vat_rows)(GLuint name, int32_t width, int32_t first_row, int32_t row_count, const float* texels);
};

// Installs the step (null: none). The table must outlive every load.
void demo_set_upload_step(const DemoUploadStep* step);
// The installed step, or null.
const DemoUploadStep* demo_upload_step(void);
