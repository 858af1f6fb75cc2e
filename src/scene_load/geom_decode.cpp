#include "scene_load/geom_decode.h"

#include <cmath>
#include <cstring>

float geom_half_to_float(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const uint32_t exp = (h >> 10) & 0x1Fu;
    const uint32_t mant = h & 0x3FFu;
    uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000u | (mant << 13);  // infinity or NaN (payload kept)
    } else if (exp != 0) {
        bits = sign | ((exp + 112u) << 23) | (mant << 13);
    } else if (mant == 0) {
        bits = sign;
    } else {
        // Subnormal half: mant * 2^-24, exact in float.
        float f = static_cast<float>(mant) * 5.9604644775390625e-8f;
        memcpy(&bits, &f, 4);
        bits |= sign;
    }
    float out;
    memcpy(&out, &bits, 4);
    return out;
}

void geom_oct_decode(int16_t a, int16_t b, float out[3]) {
    float x = static_cast<float>(a) / 32767.0f;
    float y = static_cast<float>(b) / 32767.0f;
    const float z = 1.0f - std::fabs(x) - std::fabs(y);
    if (z < 0.0f) {
        const float nx = (1.0f - std::fabs(y)) * (x < 0.0f ? -1.0f : 1.0f);
        const float ny = (1.0f - std::fabs(x)) * (y < 0.0f ? -1.0f : 1.0f);
        x = nx;
        y = ny;
    }
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len < 1e-8f) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
        return;
    }
    out[0] = x / len;
    out[1] = y / len;
    out[2] = z / len;
}

namespace {

inline int16_t rd_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline uint16_t rd_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void decode_position(const uint8_t* p, const float lo[3], const float hi[3], float* out) {
    for (int c = 0; c < 3; ++c) out[c] = geom_dequant_pos(rd_i16(p + 2 * c), lo[c], hi[c]);
}

}  // namespace

void geom_decode_mode0(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out) {
    for (size_t i = 0; i < count; ++i, src += GEOM_MODE0_STRIDE, out += GEOM_MODE0_FLOATS) {
        decode_position(src, lo, hi, out);
        geom_oct_decode(rd_i16(src + 6), rd_i16(src + 8), out + 3);
        out[6] = geom_half_to_float(rd_u16(src + 16));
        out[7] = geom_half_to_float(rd_u16(src + 18));
        geom_oct_decode(rd_i16(src + 10), rd_i16(src + 12), out + 8);
        out[11] = (src[14] & 0x80u) ? -1.0f : 1.0f;
    }
}

void geom_decode_mode1(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out) {
    for (size_t i = 0; i < count; ++i, src += GEOM_MODE1_STRIDE, out += GEOM_MODE1_FLOATS) {
        decode_position(src, lo, hi, out);
        geom_oct_decode(rd_i16(src + 6), rd_i16(src + 8), out + 3);
        out[6] = geom_half_to_float(rd_u16(src + 12));
        out[7] = geom_half_to_float(rd_u16(src + 14));
    }
}
