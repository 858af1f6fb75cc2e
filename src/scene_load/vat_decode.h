// Decoders of the vertex-animation streams: run-length decompression, the
// keyframe/delta rows and the quantised byte encoding. Pure functions over
// caller buffers; none reads or writes outside them, whatever the input.
// Texel arrays are V x F x 4 floats, row y = frame y, texel x = vertex x.
#pragma once

#include <cstddef>
#include <cstdint>

// Decompresses one run-length stream into a new malloc'd buffer (owned by the
// caller; null with *out_size 0 for an empty result). A run or literal that
// passes the end of the input is cut at the end.
uint8_t* vat_rle_decompress(const uint8_t* src, size_t len, size_t* out_size);

// Decodes F rows of V texels from a decompressed keyframe/delta stream into
// out (V x F x 4 floats, zeroed by the caller). K is the keyframe interval
// (0: only row 0). Rows the data cannot supply (short stream, a delta width
// above 32 bits) are left as they are. Returns false when decoding stopped early.
bool vat_decode_stream(const uint8_t* data, size_t len, int32_t V, int32_t F, int32_t K, bool second_order,
                       float* out);

// Adds each byte of the previous row (3 x V bytes) to the row, modulo 256,
// for rows 1 .. F-1: the quantised encoding's row delta.
void vat_undo_row_delta(uint8_t* bytes, int32_t V, int32_t F);

// Dequantises 3 x V x F bytes into V x F texels: b / 255 x (max - min) + min
// per channel, alpha as given.
void vat_dequantise(const uint8_t* bytes, int32_t V, int32_t F, const float mn[3], const float mx[3],
                    float alpha, float* out);
