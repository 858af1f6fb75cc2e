// The scalar encoders against the values the player's decoders must produce.
#include <gtest/gtest.h>

#include <blake2.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "demowriter/demo_writer.h"

namespace {

// Quaternions are ordered x, y, z, w.
const float kIdentityRot[4] = {0, 0, 0, 1};
const float kZero3[3] = {0, 0, 0}, kOne3[3] = {1, 1, 1};

// The ten words hold rotation in 0 to 3, translation in 4 to 6 and scale in 7 to 9. Rotation maps
// -1..1 onto 0..65535, so 0 falls on 32767.5 and is expected to round up to 32768.
TEST(DwTrs, IdentityQuaternionQuantisesToTheKnownWords) {
    uint16_t q[10];
    dw_quantize_trs(kIdentityRot, kZero3, kOne3, kZero3, kZero3, kOne3, kOne3, q);
    EXPECT_EQ(q[0], 32768);
    EXPECT_EQ(q[1], 32768);
    EXPECT_EQ(q[2], 32768);
    EXPECT_EQ(q[3], 65535);
    // Zero has no code of its own: 32768 decodes to 65536 / 65535 - 1 = 1 / 65535, hence the
    // tolerance.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(dw_dequantize_unit(q[i]), 0.0f, 1.0f / 65535.0f);
    EXPECT_FLOAT_EQ(dw_dequantize_unit(q[3]), 1.0f);
    float m[16];
    dw_trs_matrix(q, kZero3, kZero3, kOne3, kOne3, m);
    // Every fifth element of the 16 lies on the diagonal.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << i;
}

// The four components have length 2, not 1. Normalising them to 0.5 each would make column 0 equal
// (0, 1, 0), so the values -3 and 4 prove that the matrix uses the decoded numbers as they are.
TEST(DwTrs, SaturatedQuaternionIsNotRenormalised) {
    uint16_t q[10] = {65535, 65535, 65535, 65535, 0, 0, 0, 0, 0, 0};
    EXPECT_FLOAT_EQ(dw_dequantize_unit(65535), 1.0f);
    EXPECT_FLOAT_EQ(dw_dequantize_unit(0), -1.0f);
    float m[16];
    dw_trs_matrix(q, kZero3, kZero3, kOne3, kOne3, m);
    // x = y = z = w = 1: column 0 = (1 - 4, 2 + 2, 2 - 2) = (-3, 4, 0).
    EXPECT_FLOAT_EQ(m[0], -3.0f);
    EXPECT_FLOAT_EQ(m[1], 4.0f);
    EXPECT_FLOAT_EQ(m[2], 0.0f);
}

TEST(DwTrs, TranslationAndScaleSpanTheirRanges) {
    // The z range has no width, so its code must be 0 rather than the result of a division by
    // zero.
    const float lo[3] = {-2, 0, 10}, hi[3] = {2, 4, 10};
    const float slo[3] = {1, 1, 1}, shi[3] = {3, 3, 3};
    // Inputs with the words expected for translation and scale. The middle of a range, such as 0
    // in -2..2, lands on 32767.5 and rounds up to 32768.
    struct Case {
        float t[3], s[3];
        uint16_t qt[3], qs[3];
    } cases[] = {
        {{-2, 0, 10}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {{2, 4, 10}, {3, 3, 3}, {65535, 65535, 0}, {65535, 65535, 65535}},
        {{0, 2, 10}, {2, 2, 2}, {32768, 32768, 0}, {32768, 32768, 32768}},
        {{-9, 9, 10}, {0, 9, 2}, {0, 65535, 0}, {0, 65535, 32768}},  // clamped
    };
    for (const Case& c : cases) {
        uint16_t q[10];
        dw_quantize_trs(kIdentityRot, c.t, c.s, lo, hi, slo, shi, q);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(q[4 + i], c.qt[i]) << "t" << i;
            EXPECT_EQ(q[7 + i], c.qs[i]) << "s" << i;
        }
    }
    uint16_t q[10];
    const float t[3] = {1, 3, 10}, s[3] = {2, 1, 3};
    const float rot[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};  // 90 degrees about Z
    dw_quantize_trs(rot, t, s, lo, hi, slo, shi, q);
    float m[16];
    dw_trs_matrix(q, lo, hi, slo, shi, m);
    // Stored by columns: the x axis scaled by 2 points along +Y, the y axis along -X, z is scaled
    // by 3, and the translation fills the last four.
    const float expect[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 3, 0, 1, 3, 10, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], expect[i], 2e-4f) << i;
}

// Positions use a symmetric signed range: the box ends give -32767 and 32767 and the centre gives
// 0. A box without width also gives 0, and values outside are clamped.
TEST(DwPosition, BoxEndsAndCentre) {
    struct {
        float v, lo, hi;
        int16_t s;
    } cases[] = {
        {-1, -1, 3, -32767}, {3, -1, 3, 32767}, {1, -1, 3, 0},
        {5, 5, 5, 0},         {-9, -1, 3, -32767}, {9, -1, 3, 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(dw_quantize_position(c.v, c.lo, c.hi), c.s) << c.v;
}

TEST(DwOctahedral, KnownPairs) {
    struct {
        int16_t a, b;
        float n[3];
    } cases[] = {
        {0, 0, {0, 0, 1}}, {32767, 0, {1, 0, 0}}, {-32767, 0, {-1, 0, 0}},
        {0, 32767, {0, 1, 0}}, {0, -32767, {0, -1, 0}},
    };
    // Each pair is checked in both directions, so an encoder and decoder that share the same
    // mistake cannot hide it.
    for (const auto& c : cases) {
        float n[3];
        dw_oct_decode(c.a, c.b, n);
        int16_t e[2];
        dw_oct_encode(c.n, e);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.n[i], 1e-6f) << c.a << "," << c.b;
        EXPECT_EQ(e[0], c.a);
        EXPECT_EQ(e[1], c.b);
    }
    // The lower pole lands on a folded corner and comes back as -Z.
    const float down[3] = {0, 0, -1};
    int16_t e[2];
    dw_oct_encode(down, e);
    float n[3];
    dw_oct_decode(e[0], e[1], n);
    EXPECT_NEAR(n[2], -1.0f, 1e-6f);
    const float zero[3] = {0, 0, 0};
    // A zero vector has no direction and must not divide by its zero length; it gets the code of
    // +Z.
    dw_oct_encode(zero, e);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0);
}

// Walks 64 longitudes and 33 latitudes, both poles included, and keeps the largest angle between a
// direction and its decoded form.
TEST(DwOctahedral, RoundTripOverTheSphere) {
    float worst = 0.0f;
    for (int i = 0; i < 64; i++)
        for (int j = 0; j <= 32; j++) {
            float phi = (float)i / 64.0f * 6.2831853f, th = (float)j / 32.0f * 3.1415926f;
            float v[3] = {std::sin(th) * std::cos(phi), std::sin(th) * std::sin(phi), std::cos(th)};
            int16_t e[2];
            dw_oct_encode(v, e);
            float n[3];
            dw_oct_decode(e[0], e[1], n);
            // Angle from the cross product: acos near 1 is too coarse in float.
            double cx = (double)v[1] * n[2] - (double)v[2] * n[1];
            double cy = (double)v[2] * n[0] - (double)v[0] * n[2];
            double cz = (double)v[0] * n[1] - (double)v[1] * n[0];
            // Rounding can lift the sine slightly above 1, where asin would return NaN; the min
            // prevents that.
            worst = std::max(worst, (float)std::asin(std::min(1.0, std::sqrt(cx * cx + cy * cy + cz * cz))));
        }
    EXPECT_LT(worst, 2e-4f);  // radians
}

TEST(DwHalf, KnownEncodings) {
    const float inf = std::numeric_limits<float>::infinity();
    // The limits are ties. 65520 lies midway between 65504 and 65536 and goes to infinity; 0x1p-25
    // lies midway between 0 and the smallest subnormal and goes to 0, while 0x1.8p-25 is past the
    // middle. 0x1.FFCp-15 is 1023.5 subnormal steps, so it rounds to 1024, which is the first
    // normal code 0x0400.
    struct {
        float f;
        uint16_t h;
    } cases[] = {
        {0.0f, 0x0000},        {-0.0f, 0x8000},          {1.0f, 0x3C00},
        {-2.0f, 0xC000},       {0.5f, 0x3800},           {65504.0f, 0x7BFF},
        {inf, 0x7C00},         {-inf, 0xFC00},           {65520.0f, 0x7C00},  // rounds up to inf
        {1e6f, 0x7C00},        {0x1p-14f, 0x0400},       {0x1p-24f, 0x0001},  // smallest subnormal
        {0x1p-25f, 0x0000},    {0x1.8p-25f, 0x0001},     {0x3FFp-24f, 0x03FF},  // largest subnormal
        {0x1p-30f, 0x0000},    {1.0f + 0x1p-11f, 0x3C00}, {1.0f + 0x3p-11f, 0x3C02},  // ties to even
        {0.333333f, 0x3555},   {0x1.FFCp-15f, 0x0400},   // carry from subnormal into normal
    };
    for (const auto& c : cases) EXPECT_EQ(dw_float_to_half(c.f), c.h) << c.f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN needs all exponent bits set and a non-zero mantissa; with a zero mantissa it would
    // turn into infinity. The exact payload is left open.
    uint16_t h = dw_float_to_half(nan);
    EXPECT_EQ(h & 0x7C00, 0x7C00);
    EXPECT_NE(h & 0x03FF, 0);
    EXPECT_TRUE(std::isnan(dw_half_to_float(h)));
    EXPECT_EQ(dw_float_to_half(-nan) & 0x8000, 0x8000);
}

TEST(DwHalf, DecodesEveryFiniteCodeBackToItself) {
    for (uint32_t h = 0; h < 0x10000; h++) {
        // Codes with a full exponent are infinities and NaNs. NaN payloads need not survive, so
        // these are skipped; negative zero is still covered.
        if ((h & 0x7C00) == 0x7C00) continue;
        float f = dw_half_to_float((uint16_t)h);
        ASSERT_EQ(dw_float_to_half(f), h) << std::hex << h;
    }
    EXPECT_EQ(dw_half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(dw_half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(dw_half_to_float(0x0001), 0x1p-24f);
}

// Compares against the BLAKE2 library, whose argument order is output, input, key, output length,
// input length, key length.
TEST(DwHash, IsUnkeyedBlake2b128) {
    const char* text = "abc";
    uint8_t ours[16], ref[16], longer[32];
    dw_blake2b128(text, 3, ours);
    blake2b(ref, text, nullptr, 16, 3, 0);
    EXPECT_EQ(std::memcmp(ours, ref, 16), 0);
    blake2b(longer, text, nullptr, 32, 3, 0);
    // BLAKE2 mixes the output length into its initial state, so a 32-byte digest cut to 16 bytes
    // is a different hash.
    EXPECT_NE(std::memcmp(ours, longer, 16), 0);  // the digest length is part of the hash
    uint8_t empty[16];
    // Empty input passed as a null pointer must give the regular hash of zero bytes.
    dw_blake2b128(nullptr, 0, empty);
    blake2b(ref, "", nullptr, 16, 0, 0);
    EXPECT_EQ(std::memcmp(empty, ref, 16), 0);
}

}  // namespace

namespace {

// A key built from a matrix decodes, through the quantised words, back to it.
TEST(DwTrs, KeyFromMatrixRoundTrips) {
    // The matrices are stored by columns. The half turn has a quaternion with w = 0, so a method
    // that divides by w fails there. The mirror has a negative determinant, which a rotation alone
    // cannot express, so a scale must carry the sign.
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    struct Case {
        const char* what;
        float m[16];
    } cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"rotation about z, moved", {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 3, -2, 1, 1}},
        {"half turn about x, scaled", {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -2, 0, 0, 0, 5, 1}},
        {"rotation about y, non-uniform scale", {c * 2, 0, -s * 2, 0, 0, 3, 0, 0, s, 0, c, 0, 1, 1, 1, 1}},
        {"mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        DwTrsKey key = dw_key_from_matrix(3, k.m);
        EXPECT_EQ(key.frame, 3);
        uint16_t q[10];
        // A range of one value per component keeps translation and scale exact.
        dw_quantize_trs(key.rot, key.t, key.s, key.t, key.t, key.s, key.s, q);
        float m[16];
        dw_trs_matrix(q, key.t, key.t, key.s, key.s, m);
        // The tolerance leaves room for the rounding of the rotation words, which the scale of up
        // to 3 enlarges.
        for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], k.m[i], 4e-4f) << k.what << " element " << i;
    }
}

}  // namespace
