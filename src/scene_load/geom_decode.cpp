/*
 * Expands packed vertices to floats: positions from signed 16-bit steps within a box, unit
 * directions from octahedral pairs, and two half floats. With SSE2, groups of four vertices go
 * through the vector helpers and the scalar loop finishes the last zero to three; otherwise the
 * scalar loop does everything. Both loops advance the same i, src and out, so the second resumes
 * where the first stopped. Because the two paths must agree bit for bit, a change to the
 * arithmetic of one has to be repeated in the other.
 */
#include "scene_load/geom_decode.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

float geom_half_to_float(uint16_t h) {
    // Exponent and mantissa moved into float position, then rescaled by
    // 2^(127-15): exact for normal and subnormal halves alike.
    uint32_t bits = static_cast<uint32_t>(h & 0x7FFFu) << 13;
    float f;
    memcpy(&f, &bits, 4);
    // For 0x3C00 the shifted bits read as 2^-112, and the product is 1.0. Subnormal halves pass
    // through subnormal floats, so a mode that treats those as zero would lose them.
    f *= 5.192296858534828e33f;  // 2^112
    memcpy(&bits, &f, 4);
    // Exponent 31 would otherwise come out as an ordinary number from 65536 up. The mantissa is
    // kept, so a NaN stays a NaN.
    if ((h & 0x7C00u) == 0x7C00u) bits = 0x7F800000u | (static_cast<uint32_t>(h & 0x3FFu) << 13);  // inf, NaN
    // The sign goes on last because the infinity branch replaces the bits.
    bits |= static_cast<uint32_t>(h & 0x8000u) << 16;
    memcpy(&f, &bits, 4);
    return f;
}

namespace {

inline int16_t rd_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline uint16_t rd_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The pair is a point on a square. Inside the diamond |x| + |y| <= 1 it gives the upper half
// directly; outside it z is negative and the corners fold over to the lower half. (0, 0) gives (0,
// 0, 1), and (32767, 32767) has z = -1 and folds to (0, 0, -1).
inline void oct_decode(int16_t a, int16_t b, float* out) {
    const float k = 1.0f / 32767.0f;
    const float x0 = static_cast<float>(a) * k;
    const float y0 = static_cast<float>(b) * k;
    const float z = 1.0f - std::fabs(x0) - std::fabs(y0);
    const bool fold = z < 0.0f;
    const float x = fold ? (1.0f - std::fabs(y0)) * (x0 < 0.0f ? -1.0f : 1.0f) : x0;
    const float y = fold ? (1.0f - std::fabs(x0)) * (y0 < 0.0f ? -1.0f : 1.0f) : y0;
    const float len = std::sqrt(x * x + y * y + z * z);
    // Guards the division below; a vanishing vector becomes +z.
    if (len < 1e-8f) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
        return;
    }
    const float inv = 1.0f / len;
    out[0] = x * inv;
    out[1] = y * inv;
    out[2] = z * inv;
}

// The box mapping folded into one multiply-add per component.
struct PosMap {
    float scale[3], offset[3];
    // Raw -32767 maps to lo, 0 to the middle and 32767 to hi. With lo = -2 and hi = 6 the scale is
    // 4 / 32767 and the offset 2, so 32767 gives 4 + 2 = 6. Raw -32768 lands one step below lo.
    PosMap(const float lo[3], const float hi[3]) {
        for (int c = 0; c < 3; ++c) {
            scale[c] = (hi[c] - lo[c]) * (0.5f / 32767.0f);
            offset[c] = (hi[c] - lo[c]) * 0.5f + lo[c];
        }
    }
    void decode(const uint8_t* p, float* out) const {
        for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(rd_i16(p + 2 * c)) * scale[c] + offset[c];
    }
};

#if defined(__SSE2__)
// Four vertices at a time, with exactly the arithmetic of the scalar code
// above (the tests compare the two bit for bit). A geometry is decoded into
// cache-resident scratch, so the work is arithmetic, and most of it is the
// square root and division of the octahedral normalisation.

struct Vec3x4 {
    __m128 x, y, z;
};

// The 32-bit word at v of four consecutive vertices.
inline __m128i gather4u32(const uint8_t* v, size_t stride) {
    uint32_t w[4];
    for (int j = 0; j < 4; ++j) memcpy(&w[j], v + j * stride, 4);
    return _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                          static_cast<int>(w[3]));
}

// The eight 16-bit fields at the start of four consecutive vertices, as
// four-lane int32 columns: one 16-byte load per vertex and a transpose
// instead of 32 separate loads. f[k] = field k sign-extended, u[k] the same
// zero-extended.
struct Fields8 {
    __m128i f[8];
    __m128i u(int k) const { return _mm_and_si128(f[k], _mm_set1_epi32(0xFFFF)); }
};

// Each load touches bytes 0 to 15 of its vertex, which both packed layouts fill, so the last
// vertex is not read past its end.
inline Fields8 fields8(const uint8_t* v, size_t stride) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + stride));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2 * stride));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 3 * stride));
    // With vertices a to d, lo01 is a0 b0 a1 b1 and so on. Joining it with lo23 gives a0 b0 c0 d0
    // a1 b1 c1 d1, so pairs[p] carries field 2p in its low half and 2p + 1 in its high half.
    const __m128i lo01 = _mm_unpacklo_epi16(r0, r1), lo23 = _mm_unpacklo_epi16(r2, r3);
    const __m128i hi01 = _mm_unpackhi_epi16(r0, r1), hi23 = _mm_unpackhi_epi16(r2, r3);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23),
                              _mm_unpacklo_epi32(hi01, hi23), _mm_unpackhi_epi32(hi01, hi23)};
    Fields8 r;
    for (int p = 0; p < 4; ++p) {
        // Pairing a field with itself puts it in the upper 16 bits of a lane, and the arithmetic
        // shift then extends its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        r.f[2 * p] = _mm_srai_epi32(_mm_unpacklo_epi16(pairs[p], pairs[p]), 16);
        r.f[2 * p + 1] = _mm_srai_epi32(_mm_unpackhi_epi16(pairs[p], pairs[p]), 16);
    }
    return r;
}

// Takes a where the mask is set, else b. It works bit by bit, so mask lanes must be all ones or
// all zeros, as the comparisons produce.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

inline Vec3x4 oct_decode4(__m128i a, __m128i b) {
    const __m128 k = _mm_set1_ps(1.0f / 32767.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 x0 = _mm_mul_ps(_mm_cvtepi32_ps(a), k);
    const __m128 y0 = _mm_mul_ps(_mm_cvtepi32_ps(b), k);
    const __m128 ax = _mm_andnot_ps(sign, x0), ay = _mm_andnot_ps(sign, y0);
    const __m128 z = _mm_sub_ps(_mm_sub_ps(one, ax), ay);
    const __m128 fold = _mm_cmplt_ps(z, _mm_setzero_ps());
    // Multiplying by sign(x0) flips the sign bit when x0 < 0 (x0 is never -0).
    const __m128 x = select(fold, _mm_xor_ps(_mm_sub_ps(one, ay), _mm_and_ps(sign, x0)), x0);
    const __m128 y = select(fold, _mm_xor_ps(_mm_sub_ps(one, ax), _mm_and_ps(sign, y0)), y0);
    const __m128 len =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    const __m128 small = _mm_cmplt_ps(len, _mm_set1_ps(1e-8f));
    // Lanes cannot branch, so tiny lengths divide by 1 instead and the lines below overwrite their
    // result with (0, 0, 1).
    const __m128 inv = _mm_div_ps(one, select(small, one, len));
    Vec3x4 r;
    r.x = _mm_andnot_ps(small, _mm_mul_ps(x, inv));
    r.y = _mm_andnot_ps(small, _mm_mul_ps(y, inv));
    r.z = select(small, one, _mm_mul_ps(z, inv));
    return r;
}

// Computes both the rescaled value and the infinity or NaN pattern for each lane, then picks by
// exponent. The masks ignore the upper 16 bits of a lane.
inline __m128 half4(__m128i h) {
    const __m128i em = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
    const __m128 f = _mm_mul_ps(_mm_castsi128_ps(em), _mm_set1_ps(5.192296858534828e33f));
    const __m128i special = _mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), _mm_set1_epi32(0x7C00));
    const __m128i inf_nan =
        _mm_or_si128(_mm_set1_epi32(0x7F800000), _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x3FF)), 13));
    __m128i bits = _mm_or_si128(_mm_and_si128(special, inf_nan), _mm_andnot_si128(special, _mm_castps_si128(f)));
    bits = _mm_or_si128(bits, _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16));
    return _mm_castsi128_ps(bits);
}

// Multiply and add stay separate operations, matching the rounding of PosMap::decode.
inline Vec3x4 pos4(const Fields8& f, const PosMap& m) {
    Vec3x4 r;
    r.x = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(f.f[0]), _mm_set1_ps(m.scale[0])), _mm_set1_ps(m.offset[0]));
    r.y = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(f.f[1]), _mm_set1_ps(m.scale[1])), _mm_set1_ps(m.offset[1]));
    r.z = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(f.f[2]), _mm_set1_ps(m.scale[2])), _mm_set1_ps(m.offset[2]));
    return r;
}

// Writes four vertices of 4 x rows floats: lane j of the vectors in one
// group of four becomes floats 4g .. 4g+3 of vertex j (a 4x4 transpose).
inline void store_rows(__m128* c, int groups, float* out, size_t stride) {
    for (int g = 0; g < groups; ++g) {
        // Copies are needed because the transpose macro overwrites its arguments.
        __m128 r0 = c[4 * g], r1 = c[4 * g + 1], r2 = c[4 * g + 2], r3 = c[4 * g + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out + 4 * g, r0);
        _mm_storeu_ps(out + stride + 4 * g, r1);
        _mm_storeu_ps(out + 2 * stride + 4 * g, r2);
        _mm_storeu_ps(out + 3 * stride + 4 * g, r3);
    }
}
#endif

}  // namespace

void geom_oct_decode(int16_t a, int16_t b, float out[3]) { oct_decode(a, b, out); }

// Packed bytes 0-5 are the position, 6-9 and 10-13 the two octahedral pairs, 14 the flag byte and
// 16-19 the halves. The output order differs: the halves go to floats 6 and 7, ahead of the second
// direction at 8 to 10 and the sign at 11.
void geom_decode_mode0(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out) {
    const PosMap pos(lo, hi);
    size_t i = 0;
#if defined(__SSE2__)
    const size_t S = GEOM_MODE0_STRIDE, F = GEOM_MODE0_FLOATS;
    // Ten vertices take two rounds here and leave two for the scalar loop.
    for (; i + 4 <= count; i += 4, src += 4 * S, out += 4 * F) {
        const Fields8 f = fields8(src, S);
        const Vec3x4 p = pos4(f, pos);
        const Vec3x4 n = oct_decode4(f.f[3], f.f[4]);
        const Vec3x4 t = oct_decode4(f.f[5], f.f[6]);
        // Field 7 is little-endian, so its bit 0x80 is the top bit of byte 14, the one the scalar
        // loop tests.
        const __m128i flags = _mm_and_si128(f.f[7], _mm_set1_epi32(0x80));
        const __m128 w = select(_mm_castsi128_ps(_mm_cmpeq_epi32(flags, _mm_setzero_si128())), _mm_set1_ps(1.0f),
                                _mm_set1_ps(-1.0f));
        // These four bytes lie beyond the 16 that fields8 loads, hence the separate gather.
        const __m128i uv = gather4u32(src + 16, S);
        __m128 cols[12] = {p.x, p.y, p.z, n.x, n.y, n.z, half4(_mm_and_si128(uv, _mm_set1_epi32(0xFFFF))),
                           half4(_mm_srli_epi32(uv, 16)), t.x, t.y, t.z, w};
        store_rows(cols, 3, out, F);
    }
#endif
    for (; i < count; ++i, src += GEOM_MODE0_STRIDE, out += GEOM_MODE0_FLOATS) {
        pos.decode(src, out);
        oct_decode(rd_i16(src + 6), rd_i16(src + 8), out + 3);
        out[6] = geom_half_to_float(rd_u16(src + 16));
        out[7] = geom_half_to_float(rd_u16(src + 18));
        oct_decode(rd_i16(src + 10), rd_i16(src + 12), out + 8);
        out[11] = (src[14] & 0x80u) ? -1.0f : 1.0f;
    }
}

// Without a second direction or flag, the halves sit at bytes 12 to 15, inside the fields8 load,
// and a vertex fills two groups of four floats.
void geom_decode_mode1(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out) {
    const PosMap pos(lo, hi);
    size_t i = 0;
#if defined(__SSE2__)
    const size_t S = GEOM_MODE1_STRIDE, F = GEOM_MODE1_FLOATS;
    for (; i + 4 <= count; i += 4, src += 4 * S, out += 4 * F) {
        const Fields8 f = fields8(src, S);
        const Vec3x4 p = pos4(f, pos);
        const Vec3x4 n = oct_decode4(f.f[3], f.f[4]);
        __m128 cols[8] = {p.x, p.y, p.z, n.x, n.y, n.z, half4(f.u(6)), half4(f.u(7))};
        store_rows(cols, 2, out, F);
    }
#endif
    for (; i < count; ++i, src += GEOM_MODE1_STRIDE, out += GEOM_MODE1_FLOATS) {
        pos.decode(src, out);
        oct_decode(rd_i16(src + 6), rd_i16(src + 8), out + 3);
        out[6] = geom_half_to_float(rd_u16(src + 12));
        out[7] = geom_half_to_float(rd_u16(src + 14));
    }
}
