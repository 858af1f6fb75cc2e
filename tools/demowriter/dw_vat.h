// Encoders of the two vertex-animation stream forms: keyframe/delta rows with
// run-length compression, and row-delta quantised bytes. Values are given as
// F rows of V texels, 3 floats each (x, y, z), row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Run-length compression: runs of 3..130 equal bytes become (0x80 | (n - 3), b),
// everything else literals of 1..128 bytes (n - 1, bytes...). Empty in, empty out.
std::vector<uint8_t> dw_vat_rle_compress(const uint8_t* data, size_t size);

// Keyframe/delta row records (not yet compressed). Row i is a keyframe when
// i % K == 0 (K = 0 means only row 0). key_bits is the keyframe width (8 stores
// one byte per value, anything else in 9..16 two bytes, e.g. 12); delta_bits
// (1..24) the delta width. Deltas are taken from the rows as the player will
// reconstruct them, so quantisation error does not accumulate. With
// second_order the deltas are changes of the per-row change. A channel that is
// constant over a keyframe row, or unchanged in a delta row, is stored with 0
// bits. Returns false on bad arguments (negative sizes, widths out of range).
bool dw_vat_encode_rows(const float* values, int V, int F, int K, bool second_order,
                        int key_bits, int delta_bits, std::vector<uint8_t>* out);

// The same rows one at a time, for callers that make them on the fly and
// never hold the whole animation. After each dw_vat_rows_add, `rec` holds the
// row as the player will decode it (V x 3 floats).
struct DwVatRowEncoder {
    int V = 0, K = 1, key_bits = 16, delta_bits = 16, row = 0;
    bool second_order = false;
    std::vector<float> rec, acc, d;
};
// False on bad arguments (as dw_vat_encode_rows).
bool dw_vat_rows_begin(DwVatRowEncoder* e, int V, int K, bool second_order, int key_bits, int delta_bits);
// Appends the record of the next row (V x 3 floats) to out.
void dw_vat_rows_add(DwVatRowEncoder* e, const float* row, std::vector<uint8_t>* out);

// Quantised bytes: each component b = round((x - min) / (max - min) * 255)
// (0 when max == min), then every row from the last down to row 1 replaced by
// its byte-wise difference to the row above, modulo 256. 3 x V x F bytes.
void dw_vat_quantize_bytes(const float* values, int V, int F, const float min[3],
                           const float max[3], std::vector<uint8_t>* out);

// The stored form of a meshoptimizer-coded quantised stream: q holds the
// 3 x V x F quantised bytes row after row (before the row delta, which is
// applied here in place); returns the coded bytes.
std::vector<uint8_t> dw_vat_meshopt_stream(std::vector<uint8_t>* q, int V, int F);
// The same over caller memory: q holds the bytes and has room for
// dw_vat_meshopt_room(V, F) bytes (the codec's whole 12-byte vertices).
size_t dw_vat_meshopt_room(int V, int F);
std::vector<uint8_t> dw_vat_meshopt_stream(uint8_t* q, int V, int F);

// Per-component bounds of V x F texels (min[3], max[3]); zeros when empty.
void dw_vat_bounds(const float* values, size_t texels, float min[3], float max[3]);
