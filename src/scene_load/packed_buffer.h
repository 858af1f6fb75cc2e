// Packed buffers of the mesh pool: stored raw or meshoptimizer-coded, with
// the mesh-buffer cache consulted for the coded ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene_load/demo_stream.h"

// A growable buffer; grows, never shrinks, contents not kept on growth.
struct DemoScratch {
    uint8_t* data;
    size_t cap;
};
// Returns scratch space of at least n bytes (at least 1), or null when out of
// memory. New space of a megabyte or more has its pages populated in one go:
// taking them one fault at a time costs more than the decode that fills them.
uint8_t* demo_scratch_get(DemoScratch* s, size_t n);

// Which pool entry is being read: its hash names the cached buffers, and its
// packed buffers are numbered from 0 in reading order. Zero outside the pool.
struct DemoMeshCtx {
    uint8_t hash[16];
    int buffer_index;
    // Scratch buffers reused from one geometry to the next, so that reading a
    // pool touches fresh memory once rather than per buffer.
    DemoScratch vertex_bytes, index_bytes, floats;
    // The vertex animation's decoded bytes and one band of its texel rows.
    DemoScratch vat_bytes, vat_band;
};

// Frees the context's scratch buffers.
void demo_mesh_ctx_release(DemoMeshCtx* ctx);

// No encoder this format allows packs more decoded bytes per stored byte than
// this (meshoptimizer's vertex codec peaks at 64, its index codec at 12), so a
// decoded size beyond ratio x the bytes left in the file cannot be genuine and
// is refused before anything is allocated for it.
enum { DEMO_MAX_PACK_RATIO = 64, DEMO_PACK_SLACK = 1024 };

// True when `bytes` decoded bytes could come from what is left of the stream;
// otherwise fails the stream.
bool demo_plausible_decoded_size(DemoStream* s, uint64_t bytes, const char* what);

// Reads one packed buffer of count elements of stride bytes and returns a new
// malloc'd buffer of count x stride bytes (owned by the caller; never null on
// success, even when empty). A size mismatch or a failed decode prints its
// message and still returns the buffer (zero where nothing was decoded).
// Returns null, with the stream failed, when the buffer runs past the file.
uint8_t* demo_read_packed_buffer(DemoStream* s, DemoMeshCtx* ctx, uint64_t count, size_t stride, bool is_index);
// The same into scratch space owned by `into` (valid until its next use).
uint8_t* demo_read_packed_buffer_into(DemoStream* s, DemoMeshCtx* ctx, uint64_t count, size_t stride, bool is_index,
                                      DemoScratch* into);
