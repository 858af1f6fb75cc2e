// Vertex-animation encoders: run-length control bytes, row records byte by
// byte, and round trips through a decoder written from the stream format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "demowriter/demo_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A control byte with the high bit set repeats the next byte (c & 0x7F) + 3 times, so runs span 3
// to 130. Otherwise c + 1 literal bytes follow, 1 to 128. The checked at() makes a truncated
// stream throw instead of reading past its end.
Bytes rle_expand(const Bytes& in) {
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        uint8_t c = in[i];
        if (c & 0x80) {
            out.insert(out.end(), (size_t)(c & 0x7F) + 3, in.at(i + 1));
            i += 2;
        } else {
            // The bound is inclusive because a count of c means c + 1 literals: 0x01 copies two
            // bytes, and i then moves by three, counting the control byte.
            for (size_t k = 0; k <= c; k++) out.push_back(in.at(i + 1 + k));
            i += (size_t)c + 2;
        }
    }
    return out;
}

// Checks the last of the four bytes with at(), then steps back three, so a short stream throws
// before anything is copied. The memcpy keeps reads at unaligned offsets legal.
float rd_f32(const Bytes& b, size_t at) {
    float f;
    std::memcpy(&f, &b.at(at + 3) - 3, 4);
    return f;
}

// Decodes F keyframe/delta rows into V x F x 3 floats.
std::vector<float> decode_rows(const Bytes& b, int V, int F, int K, bool second) {
    // An interval of 0 means one keyframe at row 0, since i % F is 0 just for i = 0. With F = 0
    // the loop never runs, so there is no modulo by zero.
    if (K == 0) K = F;
    std::vector<float> out((size_t)V * F * 3, 0.0f), acc((size_t)V * 3, 0.0f);
    size_t p = 0;
    for (int i = 0; i < F; i++) {
        float* row = &out[(size_t)i * V * 3];
        if (i % K == 0) {
            float lo[3], hi[3];
            for (int c = 0; c < 3; c++) lo[c] = rd_f32(b, p + 4 * c), hi[c] = rd_f32(b, p + 12 + 4 * c);
            // Keyframe header of 28 bytes: three minima, three maxima, then a width byte per
            // channel at 24 to 26. Byte 27 is skipped. Values follow channel by channel, not
            // vertex by vertex.
            const uint8_t* bits = &b.at(p + 24);
            uint8_t bb[3] = {bits[0], bits[1], bits[2]};
            p += 28;
            for (int c = 0; c < 3; c++)
                for (int v = 0; v < V; v++) {
                    // A constant channel has no values in the stream. Leaving early also avoids
                    // dividing by (1 << 0) - 1 = 0 below.
                    if (bb[c] == 0) {
                        row[3 * v + c] = lo[c];
                        continue;
                    }
                    uint32_t q = b.at(p++);
                    // Any width other than 8 takes two whole bytes, low byte first, so a 12-bit
                    // maximum is stored as FF 0F.
                    if (bb[c] != 8) q |= (uint32_t)b.at(p++) << 8;
                    row[3 * v + c] = (float)q / (float)((1u << bb[c]) - 1) * (hi[c] - lo[c]) + lo[c];
                }
            // The running change restarts from zero at each keyframe, so the first second-order
            // row after it carries the full change.
            std::fill(acc.begin(), acc.end(), 0.0f);
            continue;
        }
        // A delta row has three width bytes and one skipped byte, then a minimum and maximum for
        // just those channels whose width is not zero. A zero-width channel keeps a delta of 0.
        uint8_t bb[3] = {b.at(p), b.at(p + 1), b.at(p + 2)};
        p += 4;
        float lo[3] = {}, hi[3] = {};
        for (int c = 0; c < 3; c++)
            if (bb[c]) lo[c] = rd_f32(b, p), hi[c] = rd_f32(b, p + 4), p += 8;
        // Delta values are packed from the lowest bit up, and the bit position runs on from one
        // channel to the next. Padding to a whole byte comes at the row's end: two 1-bit values
        // take one byte.
        size_t bit = 0;
        std::vector<float> d((size_t)V * 3, 0.0f);
        for (int c = 0; c < 3; c++)
            for (int v = 0; bb[c] && v < V; v++) {
                uint32_t q = 0;
                for (int k = 0; k < bb[c]; k++, bit++) q |= (uint32_t)((b.at(p + bit / 8) >> (bit % 8)) & 1) << k;
                d[3 * v + c] = (float)q / (float)((1u << bb[c]) - 1) * (hi[c] - lo[c]) + lo[c];
            }
        p += (bit + 7) / 8;
        // Row 0 is a keyframe for any K, so a previous row exists here. It is the decoded row, so
        // errors would add up if the encoder took its deltas from the exact input.
        const float* prev = row - (size_t)V * 3;
        for (size_t k = 0; k < d.size(); k++) {
            if (second) acc[k] += d[k];
            row[k] = prev[k] + (second ? acc[k] : d[k]);
        }
    }
    EXPECT_EQ(p, b.size()) << "rows did not use the whole stream";
    return out;
}

TEST(DwVatRle, ControlBytes) {
    struct Case {
        Bytes in, out;
    };
    Bytes zeros130(130, 0), zeros131(131, 0), distinct128, distinct129;
    // Steps of 7 modulo 256 never repeat within 129 values, so no run can form. The 129th value
    // alone lands in distinct129, and the first 128 are put in front of it below.
    for (int i = 0; i < 129; i++) (i < 128 ? distinct128 : distinct129).push_back((uint8_t)(i * 7));
    distinct129.insert(distinct129.begin(), distinct128.begin(), distinct128.end());
    Bytes lit128 = {0x7F};
    lit128.insert(lit128.end(), distinct128.begin(), distinct128.end());
    Bytes lit129 = lit128;
    lit129.insert(lit129.end(), {0x00, distinct129.back()});
    // The cases sit at the limits: two equal bytes stay literal, three become a run, 130 fill one
    // run and 131 spill a single literal. The last case leaves a run of four (0x81) for literals
    // on either side.
    Case cases[] = {
        {{}, {}},
        {{7, 7, 7}, {0x80, 0x07}},
        {zeros130, {0xFF, 0x00}},
        {zeros131, {0xFF, 0x00, 0x00, 0x00}},
        {{9}, {0x00, 9}},
        {{4, 4}, {0x01, 4, 4}},
        {distinct128, lit128},
        {distinct129, lit129},
        {{1, 2, 5, 5, 5, 5, 3}, {0x01, 1, 2, 0x81, 5, 0x00, 3}},
    };
    for (const Case& c : cases) {
        Bytes got = dw_vat_rle_compress(c.in.data(), c.in.size());
        EXPECT_EQ(got, c.out) << "input of " << c.in.size() << " bytes";
        EXPECT_EQ(rle_expand(got), c.in);
    }
}

TEST(DwVatRows, SecondOrderConstantAccelerationIsOneBitRows) {
    // Two vertices moving as x = i^2: the change of the change is a constant 2.
    const int V = 2, F = 4;
    std::vector<float> v((size_t)V * F * 3, 0.0f);
    for (int i = 0; i < F; i++)
        for (int k = 0; k < V; k++) v[(size_t)(i * V + k) * 3] = (float)(i * i);
    Bytes rows;
    // Each delta row takes 13 bytes: 4 for the header, 8 for the x range and 1 for two 1-bit
    // values.
    ASSERT_TRUE(dw_vat_encode_rows(v.data(), V, F, 0, true, 16, 16, &rows));
    // Keyframe: all channels constant -> 28 bytes with widths 0 and no values.
    ASSERT_EQ(rows.size(), 28u + 3 * 13u);
    EXPECT_EQ(rows[24], 0);
    EXPECT_EQ(rows[25], 0);
    EXPECT_EQ(rows[26], 0);
    // Positions 0, 1, 4, 9 change by 1, 3, 5. Starting from a running change of 0, the
    // second-order values are 1, 2, 2. Both vertices agree, so minimum equals maximum, yet the
    // width is 1 because width 0 would decode as no change.
    const float expect_d[3] = {1, 2, 2};
    for (int r = 0; r < 3; r++) {
        size_t p = 28 + 13 * (size_t)r;
        EXPECT_EQ(rows[p], 1) << "x width, row " << r + 1;
        EXPECT_EQ(rows[p + 1], 0);
        EXPECT_EQ(rows[p + 2], 0);
        EXPECT_EQ(rd_f32(rows, p + 4), expect_d[r]);
        EXPECT_EQ(rd_f32(rows, p + 8), expect_d[r]);
    }
    std::vector<float> got = decode_rows(rows, V, F, 0, true);
    for (size_t k = 0; k < v.size(); k++) EXPECT_FLOAT_EQ(got[k], v[k]) << k;
    // First order the same motion needs the growing deltas 1, 3, 5.
    ASSERT_TRUE(dw_vat_encode_rows(v.data(), V, F, 0, false, 16, 16, &rows));
    for (int r = 0; r < 3; r++) EXPECT_EQ(rd_f32(rows, 28 + 13 * (size_t)r + 4), 2.0f * r + 1.0f);
}

TEST(DwVatRows, KeyframeWidthsAndLayout) {
    // One row, two vertices, x spans [0, 1]; y constant 5; z spans [-1, 1].
    const float v[6] = {0, 5, -1, 1, 5, 1};
    struct Case {
        int bits;
        Bytes values;  // the x values then the z values
    } cases[] = {
        {8, {0x00, 0xFF, 0x00, 0xFF}},
        {12, {0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0xFF, 0x0F}},
        {16, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes rows;
        ASSERT_TRUE(dw_vat_encode_rows(v, 2, 1, 1, false, c.bits, 16, &rows));
        ASSERT_EQ(rows.size(), 28 + c.values.size()) << c.bits;
        // The constant y channel still stores its bounds, 5 and 5, although it has width 0 and
        // adds no values.
        const float lo[3] = {0, 5, -1}, hi[3] = {1, 5, 1};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(rd_f32(rows, 4 * (size_t)k), lo[k]);
            EXPECT_EQ(rd_f32(rows, 12 + 4 * (size_t)k), hi[k]);
        }
        EXPECT_EQ(rows[24], c.bits);
        EXPECT_EQ(rows[25], 0) << "constant channel";
        EXPECT_EQ(rows[26], c.bits);
        EXPECT_EQ(Bytes(rows.begin() + 28, rows.end()), c.values) << c.bits;
    }
}

TEST(DwVatRows, RoundTripsWithoutDrift) {
    const int V = 7, F = 40;
    std::vector<float> v((size_t)V * F * 3);
    for (int i = 0; i < F; i++)
        for (int k = 0; k < V; k++)
            for (int c = 0; c < 3; c++)
                v[(size_t)(i * V + k) * 3 + c] = std::sin(0.3f * i + k + c) * (1.0f + c) + 0.01f * i * i;
    struct Case {
        int K;
        bool second;
        int key_bits, delta_bits;
        float tol;
    } cases[] = {
        {0, false, 16, 16, 1e-3f}, {0, true, 16, 16, 1e-3f}, {4, false, 12, 10, 2e-2f},
        {4, true, 16, 12, 5e-3f},  {1, false, 8, 8, 3e-2f},
    };
    for (const Case& c : cases) {
        Bytes rows;
        ASSERT_TRUE(dw_vat_encode_rows(v.data(), V, F, c.K, c.second, c.key_bits, c.delta_bits, &rows));
        Bytes rle = dw_vat_rle_compress(rows.data(), rows.size());
        std::vector<float> got = decode_rows(rle_expand(rle), V, F, c.K, c.second);
        float worst = 0.0f;
        // The worst error is taken over all rows, so drift that shows up late in the sequence
        // still fails the tolerance.
        for (size_t k = 0; k < v.size(); k++) worst = std::max(worst, std::fabs(got[k] - v[k]));
        EXPECT_LT(worst, c.tol) << "K=" << c.K << " second=" << c.second;
    }
}

TEST(DwVatRows, RefusesWidthsOutOfRange) {
    const float v[3] = {0, 0, 0};
    Bytes rows;
    EXPECT_FALSE(dw_vat_encode_rows(v, 1, 1, 0, false, 0, 16, &rows));
    EXPECT_FALSE(dw_vat_encode_rows(v, 1, 1, 0, false, 17, 16, &rows));
    EXPECT_FALSE(dw_vat_encode_rows(v, 1, 1, 0, false, 8, 25, &rows));
    EXPECT_FALSE(dw_vat_encode_rows(v, -1, 1, 0, false, 8, 8, &rows));
    // Zero frames is valid input: the call succeeds and leaves no bytes, unlike the negative
    // vertex count above.
    EXPECT_TRUE(dw_vat_encode_rows(v, 1, 0, 0, false, 8, 8, &rows));
    EXPECT_TRUE(rows.empty());
}

TEST(DwVatQuantised, MaxBytesAndRowDeltas) {
    // Normals at 1 with bounds [0, 1] are all 255; row 1 stores its change.
    const float ones[6] = {1, 1, 1, 1, 1, 1};
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    Bytes q;
    dw_vat_quantize_bytes(ones, 1, 2, lo, hi, &q);
    EXPECT_EQ(q, (Bytes{255, 255, 255, 0, 0, 0}));
    const float v[9] = {10 / 255.0f, 0, 1, 5 / 255.0f, 1, 1, 200 / 255.0f, 0.5f, 0};
    // The vector still holds six bytes from the first call, so a size of 9 shows that the output
    // is replaced, not appended to.
    dw_vat_quantize_bytes(v, 1, 3, lo, hi, &q);
    ASSERT_EQ(q.size(), 9u);
    EXPECT_EQ(q[0], 10);
    EXPECT_EQ(q[3], 251) << "5 - 10 modulo 256";
    EXPECT_EQ((uint8_t)(q[0] + q[3]), 5);
    EXPECT_EQ((uint8_t)(q[0] + q[3] + q[6]), 200);
    // The y bytes are 0, 255 and 128, as 0.5 * 255 = 127.5 rounds up. The stored changes are 0,
    // 255 and 129, which sum to 384, or 128 modulo 256.
    EXPECT_EQ((uint8_t)(q[1] + q[4] + q[7]), 128);
}

}  // namespace
