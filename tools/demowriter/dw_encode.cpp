// Scalar encoders: transform quantisation, int16 positions, octahedral unit
// vectors, half floats, and the content hash.
#include "demowriter/dw_encode.h"
#include "demowriter/dw_quant.h"

#include <blake2.h>  // BLAKE2b for the content hashes

#include <cmath>
#include <cstring>

// Converts floats to the compact integer codes of the demo format and back, and hashes content. A
// transform becomes ten 16-bit words: four for the quaternion over -1..1, then three for
// translation and three for scale, each spread over a range given by the caller. The matrix
// builder undoes this and must be given the same ranges, or the result is shifted and stretched.
// Several functions only forward to shared inline code in the dw namespace.
uint16_t dw_quantize_unit(float v) {
    float u = (dw::clampf(v, -1.0f, 1.0f) + 1.0f) * 0.5f * 65535.0f;
    return (uint16_t)dw::round_half_away(u);
}

// Codes 0 and 65535 give exactly -1 and 1, but zero has no code: 0.0 would fall at 32767.5, so it
// comes back about 0.000015 off.
float dw_dequantize_unit(uint16_t q) { return (float)q * (2.0f / 65535.0f) - 1.0f; }

uint16_t dw_quantize_range(float v, float lo, float hi) {
    // Written as a negation so that a NaN bound is caught along with an empty range. Code 0
    // decodes to the lower bound, which is exact for a track whose value never changes.
    if (!(hi > lo)) return 0;
    float u = (dw::clampf(v, lo, hi) - lo) / (hi - lo) * 65535.0f;
    return (uint16_t)dw::round_half_away(dw::clampf(u, 0.0f, 65535.0f));
}

void dw_quantize_trs(const float rot[4], const float t[3], const float s[3],
                     const float pos_min[3], const float pos_max[3],
                     const float scale_min[3], const float scale_max[3], uint16_t q[10]) {
    for (int i = 0; i < 4; i++) q[i] = dw_quantize_unit(rot[i]);
    for (int i = 0; i < 3; i++) q[4 + i] = dw_quantize_range(t[i], pos_min[i], pos_max[i]);
    for (int i = 0; i < 3; i++) q[7 + i] = dw_quantize_range(s[i], scale_min[i], scale_max[i]);
}

void dw_trs_matrix(const uint16_t q[10], const float pos_min[3], const float pos_max[3],
                   const float scale_min[3], const float scale_max[3], float m[16]) {
    // The quaternion is used as decoded, without normalising, so the matrix shows the quantisation
    // error and any non-unit words as they are.
    float x = dw_dequantize_unit(q[0]), y = dw_dequantize_unit(q[1]);
    float z = dw_dequantize_unit(q[2]), w = dw_dequantize_unit(q[3]);
    float t[3], s[3];
    for (int i = 0; i < 3; i++) {
        t[i] = (float)q[4 + i] / 65535.0f * (pos_max[i] - pos_min[i]) + pos_min[i];
        s[i] = (float)q[7 + i] / 65535.0f * (scale_max[i] - scale_min[i]) + scale_min[i];
    }
    // Each inner row is one column of the rotation matrix. A quarter turn about z (z = w = 0.7071)
    // makes the first (0, 1, 0): x turns into y.
    const float c[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
    };
    for (int col = 0; col < 3; col++) {
        // Scaling whole columns applies the scale before the rotation, in the object's own axes.
        for (int r = 0; r < 3; r++) m[4 * col + r] = c[col][r] * s[col];
        m[4 * col + 3] = 0.0f;
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
}

int16_t dw_quantize_position(float v, float lo, float hi) { return dw::quantize_position(v, lo, hi); }

void dw_oct_encode(const float n[3], int16_t out[2]) { dw::oct_encode(n, out); }

void dw_oct_decode(int16_t a, int16_t b, float out[3]) {
    float x = (float)a / 32767.0f, y = (float)b / 32767.0f;
    float z = 1.0f - std::fabs(x) - std::fabs(y);
    // A negative z marks the lower hemisphere, folded into the corners of the square. Codes
    // (32767, 32767) give x = y = 1 and z = -1, which unfold to (0, 0, -1). Both new values are
    // computed before either is stored, as each needs the other's old one.
    if (z < 0.0f) {
        float fx = (1.0f - std::fabs(y)) * dw::sign_pos(x);
        float fy = (1.0f - std::fabs(x)) * dw::sign_pos(y);
        x = fx;
        y = fy;
    }
    float len = std::sqrt(x * x + y * y + z * z);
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

uint16_t dw_float_to_half(float f) { return dw::float_to_half(f); }

float dw_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000u) << 16;
    uint32_t exp = (h >> 10) & 0x1Fu;
    uint32_t man = h & 0x3FFu;
    uint32_t x;
    if (exp == 0x1F) {
        // Infinity and NaN share this exponent; keeping the mantissa bits keeps a NaN a NaN.
        x = sign | 0x7F800000u | (man << 13);
    } else if (exp != 0) {
        // 112 is the difference of the exponent biases, 127 - 15. For 0x3C00 the exponent 15
        // becomes 127, which is 1.0.
        x = sign | ((exp + 112u) << 23) | (man << 13);
    } else if (man == 0) {
        x = sign;
    } else {
        // Subnormal halves have no implicit leading bit, so the value is simply man * 2^-24,
        // computed arithmetically and returned without the bit copy below.
        float v = std::ldexp((float)man, -24);
        return sign ? -v : v;
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

void dw_blake2b128(const void* data, size_t size, uint8_t out[DW_HASH_LEN]) {
    // Gives the hash a readable address when data is null. It holds a single byte, so null may
    // only come with size 0.
    static const uint8_t empty = 0;
    // libb2 orders the arguments (out, in, key, outlen, inlen, keylen).
    blake2b(out, data ? data : &empty, nullptr, DW_HASH_LEN, size, 0);
}
