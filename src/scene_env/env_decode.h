// Environment-map AVIF blobs to linear radiance: 16-bit RGB decode and the
// inverse of the Reinhard compression the maps are stored with. No GL.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the first image into a malloc'ed W x H x 3 float buffer (rows from
// the top; free() it) and writes W, H and the coded bit depth. On failure
// prints the failing step on stderr ("env blob is not AVIF",
// "avifDecoderCreate failed", "avifDecoder parse/decode failed",
// "avifImageYUVToRGB failed") and returns null. Prints the
// "  Env: AVIF+reinhard WxH (N-bit)" line on success.
float* env_decode_avif(const uint8_t* blob, size_t len, int* out_w, int* out_h, int* out_depth);

// The inverse Reinhard curve of one 16-bit code: v = q / 65535,
// x = v / max(1 - v, 1 / 65535); code 65535 gives 65535.
float env_decode_code(uint16_t q);
