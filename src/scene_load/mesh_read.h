// The mesh pool: one pool entry read into a SharedMesh (geometry handed to the
// upload step, vertex animation decoded and handed over too), and the binding
// of pool geometry to scene draws.
#pragma once

#include <cstdint>

#include "base/demo.h"
#include "scene_load/demo_stream.h"
#include "scene_load/packed_buffer.h"

// Above this many bytes per texel array a vertex animation is not decoded
// (its textures stay 0; the stream is still consumed): GL cannot hold it and
// no authoring bake comes near it.
enum : uint64_t { VAT_MAX_TEXEL_BYTES = 256ull << 20 };

// Zeroes *mesh and reads center, radius, mode and the payload that follows the
// entry's hash. False when the entry is cut short or its mode is unknown; the
// entry is then released again (nothing of it stays allocated).
bool demo_load_shared_mesh_payload_dmo9(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh);

// The VAT payload of a mode-2 entry (V vertices, F frames): sets
// vat_frame_step and the two VAT textures, decoding into ctx's scratch. False
// when the stream runs out.
bool demo_read_vat_payload(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh, uint32_t V, uint32_t F);
// For tests: texel rows go to the upload step in bands of at most this many
// texels (at least one row each); 0 restores the default (a few megabytes).
void vat_read_set_band_texels(uint32_t texels);

// Pool modes 1 and 2: the draw gets a copy of the whole key table (charged
// to the stream's copy budget) and the VAT fields. False, with the stream
// failed, when the budget or memory runs out.
bool demo_bind_shared_mesh(DemoStream* s, SceneMesh* draw, const SharedMesh* mesh);
// Pool mode 0: the draw gets a one-entry copy of submesh `index` (submesh 0
// when index is past the end; no geometry at all when the entry has none).
bool demo_bind_shared_mesh_submesh(DemoStream* s, SceneMesh* draw, const SharedMesh* mesh, int index);
