// Decoded-texture cache: one "DTX1" file per texture hash holding the RGBA8
// pixels exactly as scene_texture_decode_bytes returns them. Any failure is a
// silent miss or a skipped store.
//
// File: "DTX1", uint32 width, uint32 height (little-endian), then
// width x height x 4 pixel bytes; trailing bytes are ignored.
#pragma once

#include <cstdint>
#include <cstdio>

enum { TEX_CACHE_MAX_SIDE = 16384 };

// True with a malloc'ed pixel buffer (free() it) and its size when the
// texture cache directory is set, the hash is not zero and a valid file exists.
bool tex_cache_try_load(const uint8_t hash[16], uint8_t** out_pixels, int32_t* out_width,
                        int32_t* out_height);
// Writes the file through a unique temporary name, so concurrent stores of
// one hash by two workers never clobber each other. Silent on failure.
void tex_cache_store(const uint8_t hash[16], const uint8_t* pixels, int32_t width, int32_t height);

// Reads one cache file's content from an open stream; the file check behind
// tex_cache_try_load. Outputs are written only on success.
bool tex_cache_read_stream(FILE* f, uint8_t** out_pixels, int32_t* out_width, int32_t* out_height);
