// The small encoders a demo file is made of, each usable on its own:
// quantised transforms, int16 positions, octahedral unit vectors, half
// floats, the content hash. Every encoder here is the exact inverse of what
// the player decodes, up to the stated rounding.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- transforms ---------------------------------------------------------------

// One quaternion component in [-1, 1] -> uint16 (decoded as q * 2/65535 - 1).
// Rounds to nearest, halves away from zero; out-of-range input is clamped.
uint16_t dw_quantize_unit(float v);
// Inverse of dw_quantize_unit (for tests and round trips).
float dw_dequantize_unit(uint16_t q);

// A value in [lo, hi] -> uint16 (decoded as q / 65535 * (hi - lo) + lo).
// hi == lo gives 0; values outside the range are clamped.
uint16_t dw_quantize_range(float v, float lo, float hi);

// Fills the ten uint16 of one transform key: q[0..3] the rotation (x, y, z, w),
// q[4..6] the translation within [pos_min, pos_max], q[7..9] the scale within
// [scale_min, scale_max].
void dw_quantize_trs(const float rot_xyzw[4], const float t[3], const float s[3],
                     const float pos_min[3], const float pos_max[3],
                     const float scale_min[3], const float scale_max[3], uint16_t q[10]);

// The matrix the player builds from a quantised key: translation x rotation x
// scale, column-major (element 4c + r). Lets tests state expected matrices.
void dw_trs_matrix(const uint16_t q[10], const float pos_min[3], const float pos_max[3],
                   const float scale_min[3], const float scale_max[3], float m[16]);

// ---- vertices -------------------------------------------------------------------

// A coordinate within the box [lo, hi] -> int16 in [-32767, 32767]
// (decoded as (s / 32767 * 0.5 + 0.5) * (hi - lo) + lo). hi == lo gives 0.
int16_t dw_quantize_position(float v, float lo, float hi);

// A direction (need not be unit length) -> octahedral int16 pair (a, b),
// decoded as x = a/32767, y = b/32767, z = 1 - |x| - |y| with the lower
// hemisphere folded. A zero vector encodes as (0, 0), i.e. +Z.
void dw_oct_encode(const float n[3], int16_t out[2]);
// The player's decoding of an octahedral pair to a unit vector.
void dw_oct_decode(int16_t a, int16_t b, float out[3]);

// IEEE 754 binary32 -> binary16, round to nearest even; subnormals, infinities
// and NaN (kept quiet, sign kept) included.
uint16_t dw_float_to_half(float f);
float dw_half_to_float(uint16_t h);

// ---- hashing ----------------------------------------------------------------------

enum { DW_HASH_LEN = 16 };
// BLAKE2b with a 16-byte digest and no key.
void dw_blake2b128(const void* data, size_t size, uint8_t out[DW_HASH_LEN]);
