// The vertex encoders behind dw_quantize_position, dw_oct_encode and
// dw_float_to_half, inline so that the writer's vertex loop (every vertex of
// a demo) runs without a call per component. Same arithmetic, same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dw {

inline float clampf(float v, float lo, float hi) {
    // NaN lands on lo, so a broken input still quantises to a defined word.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// Rounds half away from zero exactly as lround does, without the library
// call (this runs for every component of every vertex): a float plus 0.5 is
// exact in double, so truncating the sum rounds correctly. |v| < 2^31.
inline long round_half_away(float v) {
    double d = v;
    return d >= 0.0 ? (long)(d + 0.5) : -(long)(0.5 - d);
}

inline float sign_pos(float v) { return v < 0.0f ? -1.0f : 1.0f; }

inline int16_t quantize_position(float v, float lo, float hi) {
    if (!(hi > lo)) return 0;
    float u = ((clampf(v, lo, hi) - lo) / (hi - lo) - 0.5f) * 2.0f * 32767.0f;
    return (int16_t)round_half_away(clampf(u, -32767.0f, 32767.0f));
}

inline void oct_encode(const float n[3], int16_t out[2]) {
    float l1 = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
    if (!(l1 > 1e-20f)) {
        out[0] = out[1] = 0;
        return;
    }
    float x = n[0] / l1, y = n[1] / l1;
    if (n[2] < 0.0f) {
        float fx = (1.0f - std::fabs(y)) * sign_pos(x);
        float fy = (1.0f - std::fabs(x)) * sign_pos(y);
        x = fx;
        y = fy;
    }
    out[0] = (int16_t)round_half_away(clampf(x, -1.0f, 1.0f) * 32767.0f);
    out[1] = (int16_t)round_half_away(clampf(y, -1.0f, 1.0f) * 32767.0f);
}

inline uint16_t float_to_half(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    uint32_t sign = (x >> 16) & 0x8000u;
    uint32_t exp = (x >> 23) & 0xFFu;
    uint32_t man = x & 0x7FFFFFu;
    if (exp == 0xFF) return (uint16_t)(sign | 0x7C00u | (man ? 0x200u | (man >> 13) : 0u));
    int e = (int)exp - 127 + 15;
    if (e >= 31) return (uint16_t)(sign | 0x7C00u);
    if (e <= 0) {
        // Subnormal half: the implicit bit joins the mantissa, then one
        // rounded shift; a carry into bit 10 correctly yields the smallest normal.
        if (e < -10) return (uint16_t)sign;
        uint32_t m = man | 0x800000u;
        int shift = 14 - e;
        uint32_t rem = m & ((1u << shift) - 1u), half = 1u << (shift - 1);
        m >>= shift;
        if (rem > half || (rem == half && (m & 1u))) m++;
        return (uint16_t)(sign | m);
    }
    uint32_t h = ((uint32_t)e << 10) | (man >> 13);
    uint32_t rem = man & 0x1FFFu;
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) h++;  // may carry up to infinity
    return (uint16_t)(sign | h);
}

}  // namespace dw
