#include "scene_load/vat_decode.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Walks the control bytes once; with dst null it only counts. Every step
// consumes at least one input byte, so the walk ends.
size_t rle_walk(const uint8_t* src, size_t len, uint8_t* dst) {
    size_t in = 0, out = 0;
    while (in < len) {
        const uint8_t c = src[in++];
        if (c & 0x80u) {
            if (in >= len) break;  // run without its value byte
            const size_t n = static_cast<size_t>(c & 0x7Fu) + 3;
            if (dst) memset(dst + out, src[in], n);
            ++in;
            out += n;
        } else {
            size_t n = static_cast<size_t>(c) + 1;
            if (n > len - in) n = len - in;
            if (dst) memcpy(dst + out, src + in, n);
            in += n;
            out += n;
        }
    }
    return out;
}

float read_f32(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}

// 2^bits - 1, the dequantisation divisor of a bits-wide value.
double quant_div(unsigned bits) { return std::ldexp(1.0, static_cast<int>(bits)) - 1.0; }

// v / (2^bits - 1) x (max - min) + min, in double so that no width overflows.
inline float dequant(double v, double div, float mn, float mx) {
    const double r = v / div * (static_cast<double>(mx) - mn) + mn;
    if (r > FLT_MAX) return INFINITY;  // out-of-range double-to-float casts are undefined
    if (r < -FLT_MAX) return -INFINITY;
    return static_cast<float>(r);
}

// Keyframe row: 28-byte header, then for each non-constant channel V values
// of one byte (8 bits) or two bytes (any other width).
bool decode_keyframe(const uint8_t* data, size_t len, size_t* pos, int32_t V, float* row) {
    if (len - *pos < 28) return false;
    const uint8_t* h = data + *pos;
    *pos += 28;
    for (int c = 0; c < 3; ++c) {
        const float mn = read_f32(h + 4 * c);
        const float mx = read_f32(h + 12 + 4 * c);
        const unsigned bits = h[24 + c];
        if (bits == 0) {
            for (int32_t x = 0; x < V; ++x) row[4 * x + c] = mn;
            continue;
        }
        const size_t width = bits == 8 ? 1 : 2;
        if ((len - *pos) / width < static_cast<size_t>(V)) return false;
        const uint8_t* v = data + *pos;
        *pos += width * static_cast<size_t>(V);
        const double div = quant_div(bits);
        if (width == 1) {
            for (int32_t x = 0; x < V; ++x) row[4 * x + c] = dequant(v[x], div, mn, mx);
        } else {
            for (int32_t x = 0; x < V; ++x) row[4 * x + c] = dequant(v[2 * x] | (v[2 * x + 1] << 8), div, mn, mx);
        }
    }
    for (int32_t x = 0; x < V; ++x) row[4 * x + 3] = 0.0f;
    return true;
}

// Delta row into d (V x 4, alpha 0): 4-byte header, the ranges of the
// non-zero channels, then one LSB-first bit stream ending on a byte boundary.
bool decode_delta(const uint8_t* data, size_t len, size_t* pos, int32_t V, float* d) {
    if (len - *pos < 4) return false;
    unsigned bits[3] = {data[*pos], data[*pos + 1], data[*pos + 2]};
    *pos += 4;
    float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    uint64_t total_bits = 0;
    for (int c = 0; c < 3; ++c) {
        if (bits[c] == 0) continue;
        if (bits[c] > 32) return false;  // no divisor defined for wider values
        if (len - *pos < 8) return false;
        mn[c] = read_f32(data + *pos);
        mx[c] = read_f32(data + *pos + 4);
        *pos += 8;
        total_bits += static_cast<uint64_t>(bits[c]) * static_cast<uint64_t>(V);
    }
    const uint64_t total_bytes = (total_bits + 7) / 8;
    if (total_bytes > len - *pos) return false;
    const uint8_t* stream = data + *pos;
    uint64_t bitpos = 0;
    memset(d, 0, sizeof(float) * 4 * static_cast<size_t>(V));
    for (int c = 0; c < 3; ++c) {
        if (bits[c] == 0) continue;
        const unsigned b = bits[c];
        const double div = quant_div(b);
        for (int32_t x = 0; x < V; ++x) {
            // Gather b bits starting at bitpos; all of them lie inside total_bytes.
            uint64_t v = 0;
            unsigned got = 0;
            while (got < b) {
                const uint64_t byte = bitpos >> 3;
                const unsigned off = static_cast<unsigned>(bitpos & 7);
                unsigned take = 8 - off;
                if (take > b - got) take = b - got;
                const uint64_t chunk = (stream[byte] >> off) & ((1u << take) - 1u);
                v |= chunk << got;
                got += take;
                bitpos += take;
            }
            d[4 * x + c] = dequant(static_cast<double>(v), div, mn[c], mx[c]);
        }
    }
    *pos += static_cast<size_t>(total_bytes);
    return true;
}

}  // namespace

uint8_t* vat_rle_decompress(const uint8_t* src, size_t len, size_t* out_size) {
    *out_size = 0;
    if (!src || len == 0) return nullptr;
    const size_t n = rle_walk(src, len, nullptr);
    if (n == 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(malloc(n));
    if (!out) return nullptr;
    rle_walk(src, len, out);
    *out_size = n;
    return out;
}

bool vat_decode_stream(const uint8_t* data, size_t len, int32_t V, int32_t F, int32_t K, bool second_order,
                       float* out) {
    if (V <= 0 || F <= 0) return true;
    if (!data) len = 0;
    const int64_t k = K == 0 ? F : K;
    const size_t row_floats = 4 * static_cast<size_t>(V);
    float* d = static_cast<float*>(malloc(sizeof(float) * row_floats));
    float* acc = second_order ? static_cast<float*>(calloc(row_floats, sizeof(float))) : nullptr;
    if (!d || (second_order && !acc)) {  // two rows of scratch: the rows stay as they are
        free(d);
        free(acc);
        return false;
    }
    size_t pos = 0;
    bool ok = true;
    for (int32_t i = 0; i < F && ok; ++i) {
        float* row = out + row_floats * static_cast<size_t>(i);
        if (static_cast<int64_t>(i) % k == 0) {
            ok = decode_keyframe(data, len, &pos, V, row);
            if (acc) memset(acc, 0, sizeof(float) * row_floats);
            continue;
        }
        ok = decode_delta(data, len, &pos, V, d);
        if (!ok) break;
        const float* prev = row - row_floats;
        if (acc) {
            for (size_t j = 0; j < row_floats; ++j) {
                acc[j] += d[j];
                row[j] = prev[j] + acc[j];
            }
        } else {
            for (size_t j = 0; j < row_floats; ++j) row[j] = prev[j] + d[j];
        }
    }
    free(d);
    free(acc);
    return ok;
}

void vat_undo_row_delta(uint8_t* bytes, int32_t V, int32_t F) {
    if (V <= 0 || F <= 1) return;
    const size_t row = 3 * static_cast<size_t>(V);
    for (int32_t r = 1; r < F; ++r) {
        uint8_t* cur = bytes + row * static_cast<size_t>(r);
        const uint8_t* prev = cur - row;
        for (size_t k = 0; k < row; ++k) cur[k] = static_cast<uint8_t>(cur[k] + prev[k]);
    }
}

void vat_dequantise(const uint8_t* bytes, int32_t V, int32_t F, const float mn[3], const float mx[3],
                    float alpha, float* out) {
    if (V <= 0 || F <= 0) return;
    // A byte has 256 values per channel: the same expression evaluated once
    // per value gives bit-identical texels for a table lookup per channel.
    float table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 256; ++b) table[c][b] = static_cast<float>(b) / 255.0f * (mx[c] - mn[c]) + mn[c];
    const size_t texels = static_cast<size_t>(V) * static_cast<size_t>(F);
    for (size_t t = 0; t < texels; ++t) {
        const uint8_t* b = bytes + 3 * t;
        float* o = out + 4 * t;
        o[0] = table[0][b[0]];
        o[1] = table[1][b[1]];
        o[2] = table[2][b[2]];
        o[3] = alpha;
    }
}
