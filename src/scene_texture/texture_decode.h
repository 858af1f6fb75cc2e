// AVIF texture images to tightly packed RGBA8 pixels, bottom row first (the
// row order OpenGL expects for v = 0 at the bottom). No GL: safe on workers.
#pragma once

#include <cstddef>
#include <cstdint>

// True when len > 11, bytes 4..7 are "ftyp" and bytes 8..11 are "avif",
// "avis" or "mif1". bytes may be null only when len is 0.
bool scene_texture_is_avif(const uint8_t* bytes, size_t len);

// Decodes the first frame of one AVIF image. Returns a malloc'ed buffer of
// width x height x 4 bytes (free() it) and writes the size, or null on any
// failure (outputs untouched). extra/extra_size are accepted and unused.
// Thread-safe: every call has its own decoder.
uint8_t* scene_texture_decode_bytes(const uint8_t* image, uint32_t image_size, const uint8_t* extra,
                                    uint32_t extra_size, int32_t* out_width, int32_t* out_height);
