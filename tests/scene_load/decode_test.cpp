// The small decoders on hand-made bytes: half floats, octahedral vectors,
// position boxes, transform keys, the VAT stream forms, packed buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "scene_load/demo_stream.h"
#include "scene_load/geom_decode.h"
#include "scene_load/packed_buffer.h"
#include "scene_load/track_read.h"
#include "scene_load/vat_decode.h"

namespace {

// The tests assemble byte sequences by hand, run one decoder on them and compare the output with
// values worked out on paper. Bytes appends fields in little-endian order and returns itself, so a
// whole header can be chained in one expression. The row builders keyframe and delta_x sit on top
// of it and write the VAT stream rows that vat_decode_stream reads back. Later tests feed the same
// kind of bytes through a DemoStream and also check what is printed to stderr. Buffers returned by
// the decoders belong to the test, which frees them.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    // The low byte goes first and u32 builds on this, so 0x3C00 is stored as 00 3C.
    Bytes& u16(uint16_t v) { u8(v & 0xFF); return u8(v >> 8); }
    Bytes& u32(uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    Bytes& f32(float f) { uint32_t u; memcpy(&u, &f, 4); return u32(u); }
    Bytes& raw(std::initializer_list<uint8_t> l) { b.insert(b.end(), l); return *this; }
};

TEST(HalfFloat, Table) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { uint16_t h; float f; } cases[] = {
        {0x0000, 0.0f}, {0x3C00, 1.0f}, {0xBC00, -1.0f}, {0x3800, 0.5f}, {0x7BFF, 65504.0f},
        {0x0001, 5.9604644775390625e-8f},   // smallest subnormal
        {0x03FF, 6.09755516052246094e-5f},  // largest subnormal
        {0x0400, 6.103515625e-5f},          // smallest normal
        {0x7C00, inf}, {0xFC00, -inf},
    };
    for (const Case& c : cases) EXPECT_EQ(geom_half_to_float(c.h), c.f) << std::hex << c.h;
    // NaN compares unequal to itself, and -0 compares equal to +0, so neither could be checked by
    // the table's EXPECT_EQ.
    EXPECT_TRUE(std::isnan(geom_half_to_float(0x7E00)));
    EXPECT_TRUE(std::signbit(geom_half_to_float(0x8000)));
}

TEST(Octahedral, Table) {
    // The pair is scaled to -1..1 and z is 1 - |x| - |y|. For (1, 1) z is -1, so the point is on
    // the folded half: x and y each become 1 minus the other's magnitude, which is 0, leaving the
    // lower pole.
    struct Case { int16_t a, b; float x, y, z; } cases[] = {
        {0, 0, 0, 0, 1}, {32767, 0, 1, 0, 0}, {-32767, 0, -1, 0, 0}, {0, 32767, 0, 1, 0},
        {0, -32767, 0, -1, 0},
        {32767, 32767, 0, 0, -1},  // folded corner: the lower pole
    };
    for (const Case& c : cases) {
        float v[3];
        geom_oct_decode(c.a, c.b, v);
        EXPECT_NEAR(v[0], c.x, 1e-6f);
        EXPECT_NEAR(v[1], c.y, 1e-6f);
        EXPECT_NEAR(v[2], c.z, 1e-6f);
    }
    float v[3];
    // The pair is about (0.5, -0.25), which gives z = 0.25 and a squared length of 0.375, so this
    // only passes if the decoder normalises.
    geom_oct_decode(16384, -8192, v);
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-6f);
}

TEST(Position, BoxEnds) {
    EXPECT_FLOAT_EQ(geom_dequant_pos(-32767, -2.0f, 6.0f), -2.0f);
    EXPECT_FLOAT_EQ(geom_dequant_pos(32767, -2.0f, 6.0f), 6.0f);
    // The range -32767 to 32767 is symmetric, so 0 lands exactly in the middle of the box: halfway
    // from -2 to 6 is 2.
    EXPECT_FLOAT_EQ(geom_dequant_pos(0, -2.0f, 6.0f), 2.0f);
}

TEST(Mode0Vertex, AllFields) {
    // position (-32767, 0, 32767), normal (0,0) -> +Z, tangent (32767,0) -> +X,
    // flags bit 7 -> handedness -1, uv halves 1.0 and +inf.
    Bytes v;
    // A vertex is 20 bytes: position at 0, normal at 6, tangent at 10, flags at 14 and uv at 16.
    // The 12 output floats have another order, with uv ahead of the tangent and the handedness
    // last.
    v.u16(static_cast<uint16_t>(-32767)).u16(0).u16(32767).u16(0).u16(0).u16(32767).u16(0);
    v.u8(0x80).u8(0).u16(0x3C00).u16(0x7C00);
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 8};
    float out[12];
    geom_decode_mode0(v.b.data(), 1, lo, hi, out);
    const float expect[12] = {0, 2, 8, 0, 0, 1, 1, std::numeric_limits<float>::infinity(), 1, 0, 0, -1};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out[i], expect[i]) << i;
    v.b[14] = 0x7F;  // other bits do not set the handedness
    geom_decode_mode0(v.b.data(), 1, lo, hi, out);
    EXPECT_EQ(out[11], 1.0f);
}

TEST(Mode0Vertex, BlocksDecodeLikeSingleVertices) {
    // Nine vertices (two blocks of four and a tail) with awkward pairs: the
    // poles, a folded corner, -32768 (just past -1), mixed signs.
    const int16_t pairs[9][2] = {{0, 0},      {32767, 0},     {-32767, 0},     {32767, 32767}, {-32768, -32768},
                                 {-32768, 5}, {12000, -30000}, {-20000, 20000}, {1, -1}};
    std::vector<uint8_t> bytes(9 * 20, 0);
    for (int i = 0; i < 9; ++i) {
        uint8_t* v = &bytes[20 * i];
        for (int k = 0; k < 2; ++k) {
            const uint16_t n = static_cast<uint16_t>(pairs[i][k]);
            // The tangents run through the table backwards, so in most vertices normal and tangent
            // hold different pairs and a mix-up of the two fields shows.
            const uint16_t t = static_cast<uint16_t>(pairs[8 - i][k]);
            v[6 + 2 * k] = n & 0xFF;
            v[7 + 2 * k] = n >> 8;
            v[10 + 2 * k] = t & 0xFF;
            v[11 + 2 * k] = t >> 8;
        }
        v[14] = i % 2 ? 0x80 : 0;
        // With 0x3C as the high byte, u is a half just above 1.0 that differs per vertex, so
        // vertices swapped within a block are caught.
        v[16] = static_cast<uint8_t>(i);
        v[17] = 0x3C;
    }
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    std::vector<float> block(9 * 12), single(9 * 12);
    geom_decode_mode0(bytes.data(), 9, lo, hi, block.data());
    for (int i = 0; i < 9; ++i) geom_decode_mode0(&bytes[20 * i], 1, lo, hi, &single[12 * i]);
    // Exact equality is intended: a vertex must not change its value depending on whether it falls
    // in a block of four or in the tail.
    for (int i = 0; i < 9 * 12; ++i) EXPECT_EQ(block[i], single[i]) << "vertex " << i / 12 << " float " << i % 12;
    for (int i = 0; i < 9; ++i) {
        float n[3];
        geom_oct_decode(pairs[i][0], pairs[i][1], n);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(single[12 * i + 3 + c], n[c]);
    }
    std::vector<float> mode1(9 * 8), mode1_single(9 * 8);
    // Mode 1 reads 16 bytes and writes 8 floats per vertex. The same bytes are reused at that
    // stride, so fields land on unrelated data and some halves may be NaN; memcmp compares the
    // bits where EXPECT_EQ would fail on NaN.
    geom_decode_mode1(bytes.data(), 9, lo, hi, mode1.data());
    for (int i = 0; i < 9; ++i) geom_decode_mode1(&bytes[16 * i], 1, lo, hi, &mode1_single[8 * i]);
    EXPECT_EQ(0, memcmp(mode1.data(), mode1_single.data(), mode1.size() * sizeof(float)));  // NaNs included
}

TEST(TransformKey, QuantisedQuaternions) {
    const float z3[3] = {0, 0, 0}, o3[3] = {1, 1, 1};
    float m[16];
    // The ten values are the quaternion x, y, z, w, then translation, then scale. Zero has no
    // exact code in the quaternion range: 32768 decodes to about 0.000015, which is why the
    // identity is compared with a tolerance.
    const uint16_t identity[10] = {32768, 32768, 32768, 65535, 0, 0, 0, 65535, 65535, 65535};
    demo_trs_decode_key(identity, z3, z3, z3, o3, m);
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], id[i], 1e-4f) << i;
    // All four at 65535 decode to (1, 1, 1, 1): a non-orthonormal matrix, kept as is.
    const uint16_t ones[10] = {65535, 65535, 65535, 65535, 0, 0, 0, 65535, 65535, 65535};
    demo_trs_decode_key(ones, z3, z3, z3, o3, m);
    // With x = y = z = w = 1, the first diagonal element is 1 - 2(1 + 1) = -3 and its neighbour is
    // 2(1 + 1) = 4. Normalising first would give 0 and 1 instead.
    const float expect[16] = {-3, 4, 0, 0, 0, -3, 4, 0, 4, 0, -3, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expect[i]) << i;
    // Translation and scale follow their ranges.
    const float pmin[3] = {-1, 0, 10}, pmax[3] = {1, 2, 20};
    // Each axis uses its own range: translation codes 65535, 0, 65535 select 1, 0 and 20, and
    // scale codes 0, 65535 select 2 and 3. The quaternion is near identity, so the scales appear
    // on the diagonal.
    const uint16_t ts[10] = {32768, 32768, 32768, 65535, 65535, 0, 65535, 0, 65535, 65535};
    const float smin[3] = {2, 1, 1}, smax[3] = {4, 3, 1};
    demo_trs_decode_key(ts, pmin, pmax, smin, smax, m);
    EXPECT_FLOAT_EQ(m[12], 1);
    EXPECT_FLOAT_EQ(m[13], 0);
    EXPECT_FLOAT_EQ(m[14], 20);
    EXPECT_NEAR(m[0], 2, 1e-3f);
    EXPECT_NEAR(m[5], 3, 1e-3f);
}

TEST(Rle, ControlBytes) {
    // A control byte with the top bit set repeats the next byte (low seven bits + 3) times, so
    // 0x80 means 3 and 0xFF means 130. Otherwise (value + 1) literal bytes follow. Input that ends
    // early yields what was decoded so far.
    struct Case { std::vector<uint8_t> in; std::vector<uint8_t> out; } cases[] = {
        {{}, {}},
        {{0x80, 0x07}, {7, 7, 7}},
        {{0xFF, 0x00}, std::vector<uint8_t>(130, 0)},
        {{0x00, 0x42}, {0x42}},
        {{0x01, 1, 2, 0x81, 9}, {1, 2, 9, 9, 9, 9}},
        {{0x80}, {}},               // run without its value byte
        {{0x03, 1, 2}, {1, 2}},     // literal cut at the end of the input
    };
    for (const Case& c : cases) {
        // Starting from 99 proves the function sets the count even when it produces nothing.
        size_t n = 99;
        uint8_t* out = vat_rle_decompress(c.in.data(), c.in.size(), &n);
        ASSERT_EQ(n, c.out.size());
        if (n) {
            EXPECT_EQ(0, memcmp(out, c.out.data(), n));
        }
        free(out);
    }
    std::vector<uint8_t> lit(129, 5);
    // 0x7F is the longest literal, 128 bytes, and exactly that many follow it.
    lit[0] = 0x7F;
    size_t n = 0;
    uint8_t* out = vat_rle_decompress(lit.data(), lit.size(), &n);
    EXPECT_EQ(n, 128u);
    free(out);
}

// Row builders for the keyframe/delta form.
void keyframe(Bytes* b, const float mn[3], const float mx[3], const uint8_t bits[3],
              const std::vector<std::vector<uint16_t>>& values) {
    // A keyframe row starts with 28 bytes: three minima, three maxima, three bit widths and one
    // padding byte.
    for (int c = 0; c < 3; ++c) b->f32(mn[c]);
    for (int c = 0; c < 3; ++c) b->f32(mx[c]);
    b->u8(bits[0]).u8(bits[1]).u8(bits[2]).u8(0);
    for (int c = 0; c < 3; ++c) {
        // A channel of width 0 stores no values; every vertex takes its minimum.
        if (!bits[c]) continue;
        // Channels follow one another, each with the values of all vertices. Width 8 takes one
        // byte per value, and any other width written here takes two, so 12-bit values are not
        // packed.
        for (uint16_t v : values[c]) (bits[c] == 8) ? b->u8(static_cast<uint8_t>(v)) : b->u16(v);
    }
}

// Delta row with one channel (x) of `bits` bits per value, range [mn, mx].
void delta_x(Bytes* b, uint8_t bits, float mn, float mx, const std::vector<uint32_t>& values) {
    b->u8(bits).u8(0).u8(0).u8(0);
    // A channel without bits has no range either, so the row ends after its four width bytes.
    if (!bits) return;
    b->f32(mn).f32(mx);
    uint64_t acc = 0;
    int have = 0;
    for (uint32_t v : values) {
        // Each value goes above the bits still waiting, lowest bit first. Fewer than 8 bits wait
        // at this point, so the accumulator cannot overflow with 32-bit values.
        acc |= static_cast<uint64_t>(v) << have;
        have += bits;
        while (have >= 8) { b->u8(acc & 0xFF); acc >>= 8; have -= 8; }
    }
    // The last partial byte is padded with zero bits, so the next row begins on a byte boundary.
    if (have) b->u8(acc & 0xFF);
}

TEST(VatStream, KeyframeChannels) {
    // V = 2: x constant at min, y 8-bit, z 12-bit (two bytes, divided by 4095).
    Bytes b;
    const float mn[3] = {3, 0, -1}, mx[3] = {9, 255, 1};
    const uint8_t bits[3] = {0, 8, 12};
    keyframe(&b, mn, mx, bits, {{}, {0, 255}, {0, 4095}});
    // The fill of 7 shows that the fourth float of each texel is really written as 0 and not left
    // alone.
    std::vector<float> out(2 * 1 * 4, 7.0f);
    EXPECT_TRUE(vat_decode_stream(b.b.data(), b.b.size(), 2, 1, 0, false, out.data()));
    const float expect[8] = {3, 0, -1, 0, 3, 255, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expect[i]) << i;
}

TEST(VatStream, DeltasFirstAndSecondOrder) {
    // V = 1, F = 4, K = 0: row 0 keyframe x = 0, rows 1..3 a constant delta of 1 on x
    // (bits 4: value 15 over [0, 1]), y and z without change.
    Bytes b;
    const float zero[3] = {0, 0, 0};
    const uint8_t none[3] = {0, 0, 0};
    keyframe(&b, zero, zero, none, {{}, {}, {}});
    for (int i = 0; i < 3; ++i) delta_x(&b, 4, 0.0f, 1.0f, {15});
    std::vector<float> first(16, 0), second(16, 0);
    EXPECT_TRUE(vat_decode_stream(b.b.data(), b.b.size(), 1, 4, 0, false, first.data()));
    EXPECT_TRUE(vat_decode_stream(b.b.data(), b.b.size(), 1, 4, 0, true, second.data()));
    // In first order each delta is added to the value. In second order it is added to a running
    // step: the steps become 1, 2, 3 and the values 0, 1, 3, 6.
    const float lin[4] = {0, 1, 2, 3}, quad[4] = {0, 1, 3, 6};
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(first[4 * r], lin[r]) << r;
        EXPECT_FLOAT_EQ(second[4 * r], quad[r]) << r;
        EXPECT_EQ(first[4 * r + 1], 0.0f);
        EXPECT_EQ(first[4 * r + 3], 0.0f);
    }
}

TEST(VatStream, KeyframeIntervalRestartsAccumulator) {
    // K = 2: rows 0 and 2 keyframes (x = 10 and x = 20), rows 1 and 3 deltas of +1.
    Bytes b;
    const uint8_t none[3] = {0, 0, 0};
    const float k0[3] = {10, 0, 0}, k2[3] = {20, 0, 0};
    keyframe(&b, k0, k0, none, {{}, {}, {}});
    // Minimum and maximum are both 1, so the delta is 1 whatever the stored code is.
    delta_x(&b, 8, 1.0f, 1.0f, {0});
    keyframe(&b, k2, k2, none, {{}, {}, {}});
    delta_x(&b, 8, 1.0f, 1.0f, {0});
    std::vector<float> out(16, 0);
    EXPECT_TRUE(vat_decode_stream(b.b.data(), b.b.size(), 1, 4, 2, true, out.data()));
    // Decoding is second order here, so row 3 shows whether the step was cleared: carrying over
    // the 1 from row 1 would make it 2 and give 22 instead of 21.
    const float expect[4] = {10, 11, 20, 21};
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(out[4 * r], expect[r]) << r;
}

TEST(VatStream, BitStreamAcrossBytes) {
    // V = 3 values of 3 bits packed LSB first: 5, 2, 7 -> bits 101 010 111.
    Bytes b;
    const float zero[3] = {0, 0, 0};
    const uint8_t none[3] = {0, 0, 0};
    keyframe(&b, zero, zero, none, {{}, {}, {}});
    // The nine bits become the bytes 0xD5 and 0x01, and the value 7 is split with two bits in the
    // first and one in the second. The range 0 to 7 has seven steps, so each decoded delta equals
    // its code.
    delta_x(&b, 3, 0.0f, 7.0f, {5, 2, 7});
    std::vector<float> out(3 * 2 * 4, 0);
    EXPECT_TRUE(vat_decode_stream(b.b.data(), b.b.size(), 3, 2, 0, false, out.data()));
    // Row 1 begins at float 12, after three vertices of four floats.
    EXPECT_FLOAT_EQ(out[12 + 0], 5);
    EXPECT_FLOAT_EQ(out[12 + 4], 2);
    EXPECT_FLOAT_EQ(out[12 + 8], 7);
}

TEST(VatStream, ShortOrOddInputStaysInBounds) {
    Bytes b;
    const float zero[3] = {0, 0, 0};
    const uint8_t none[3] = {0, 0, 0};
    keyframe(&b, zero, zero, none, {{}, {}, {}});
    Bytes wide = b;
    wide.u8(40).u8(0).u8(0).u8(0).f32(0).f32(1);  // a 40-bit delta: not decoded
    std::vector<float> out(2 * 3 * 4, 0);
    EXPECT_FALSE(vat_decode_stream(wide.b.data(), wide.b.size(), 2, 3, 0, false, out.data()));
    // Ten bytes end inside the 28-byte keyframe header.
    EXPECT_FALSE(vat_decode_stream(b.b.data(), 10, 2, 3, 0, false, out.data()));
    EXPECT_FALSE(vat_decode_stream(nullptr, 0, 2, 3, 0, false, out.data()));
}

TEST(VatQuantised, RowDeltaAndBounds) {
    // V = 1, F = 2: row 1's bytes are the sum (mod 256) of the stored rows 0 and 1.
    uint8_t bytes[6] = {200, 0, 255, 100, 1, 0};
    vat_undo_row_delta(bytes, 1, 2);
    // The first byte is 200 + 100 = 300, which wraps to 44. Row 0 is stored whole and stays
    // unchanged.
    const uint8_t expect[6] = {200, 0, 255, 44, 1, 255};
    EXPECT_EQ(0, memcmp(bytes, expect, 6));
    const uint8_t full[3] = {255, 255, 255};
    const float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
    float out[4];
    vat_dequantise(full, 1, 1, mn, mx, 1.0f, out);
    // The fourth float comes from the 1.0f argument, unlike the stream form, which writes 0 there.
    for (float v : out) EXPECT_EQ(v, 1.0f);
}

// Packed buffers through the stream.
struct PackedCase {
    const char* label;
    Bytes input;
    uint64_t count;
    size_t stride;
    bool ok;
    std::vector<uint8_t> expect;
};

TEST(PackedBuffer, RawBuffers) {
    std::vector<PackedCase> cases;
    // The header is three 32-bit words: 0 for raw or 1 for coded data, the unpacked size in bytes
    // and the stored size, which is 0 in these raw cases. The payload follows.
    cases.push_back({"exact", Bytes().u32(0).u32(4).u32(0).raw({1, 2, 3, 4}), 1, 4, true, {1, 2, 3, 4}});
    // A payload shorter than count times stride is padded with zeros, and a longer one is cut.
    // Both still succeed, while a payload that runs past the end of the input returns null.
    cases.push_back({"short payload", Bytes().u32(0).u32(2).u32(0).raw({1, 2}), 1, 4, true, {1, 2, 0, 0}});
    cases.push_back({"long payload", Bytes().u32(0).u32(6).u32(0).raw({1, 2, 3, 4, 5, 6}), 1, 4, true, {1, 2, 3, 4}});
    cases.push_back({"truncated", Bytes().u32(0).u32(8).u32(0).raw({1, 2}), 2, 4, false, {}});
    // This count asks for 80 billion bytes from an input with no payload, so it must be refused.
    cases.push_back({"count past the file", Bytes().u32(0).u32(0).u32(0), 4000000000ull, 20, false, {}});
    for (PackedCase& c : cases) {
        DemoStream s;
        demo_stream_init(&s, c.input.b.data(), c.input.b.size(), "t");
        DemoMeshCtx ctx = {};
        testing::internal::CaptureStderr();
        uint8_t* out = demo_read_packed_buffer(&s, &ctx, c.count, c.stride, false);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out != nullptr, c.ok) << c.label;
        if (out) {
            EXPECT_EQ(0, memcmp(out, c.expect.data(), c.expect.size())) << c.label;
            // Surplus payload bytes must be skipped as well, or the next field would be read from
            // the middle of this buffer.
            EXPECT_EQ(s.pos, s.size) << c.label;  // the whole payload is consumed
            EXPECT_EQ(ctx.buffer_index, 1) << c.label;
        }
        free(out);
    }
}

TEST(PackedBuffer, MismatchMessage) {
    Bytes in = Bytes().u32(0).u32(2).u32(0).raw({1, 2});
    DemoStream s;
    demo_stream_init(&s, in.b.data(), in.b.size(), "t");
    DemoMeshCtx ctx = {};
    testing::internal::CaptureStderr();
    free(demo_read_packed_buffer(&s, &ctx, 1, 4, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "packed buffer size mismatch: raw=2 expected=4\n");
}

TEST(PackedBuffer, CodedFailureKeepsGoing) {
    // The word 12 is 3 indices of 4 bytes, and 3 is the stored size. The payload is no valid index
    // encoding, so the codec reports an error.
    Bytes in = Bytes().u32(1).u32(12).u32(3).raw({0xFF, 0xFF, 0xFF});
    DemoStream s;
    demo_stream_init(&s, in.b.data(), in.b.size(), "t");
    DemoMeshCtx ctx = {};
    testing::internal::CaptureStderr();
    uint8_t* out = demo_read_packed_buffer(&s, &ctx, 3, 4, true);
    const std::string err = testing::internal::GetCapturedStderr();
    // A codec failure still returns a buffer and leaves the stream usable, because the stored size
    // tells the reader where the next field starts. The buffer's contents are not checked.
    ASSERT_NE(out, nullptr);
    // Only the text before the return code is fixed; the code itself comes from the codec.
    EXPECT_EQ(err.rfind("meshopt_decode idx failed: rc=", 0), 0u) << err;
    EXPECT_NE(err.find("count=3 stride=4 stored=3"), std::string::npos) << err;
    EXPECT_FALSE(s.failed);
    free(out);
    // Index counts that are not whole triangles never reach the codec.
    Bytes odd = Bytes().u32(1).u32(8).u32(3).raw({0xFF, 0xFF, 0xFF});
    demo_stream_init(&s, odd.b.data(), odd.b.size(), "t");
    testing::internal::CaptureStderr();
    out = demo_read_packed_buffer(&s, &ctx, 2, 4, true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("idx failed: rc=-1"), std::string::npos);
    free(out);
}

TEST(Stream, TruncationLineNamesFileOffsetAndField) {
    const uint8_t bytes[3] = {1, 2, 3};
    DemoStream s;
    demo_stream_init(&s, bytes, 3, "x.demo");
    demo_read_u16(&s, "first");
    testing::internal::CaptureStderr();
    // Two of the three bytes are consumed, so a 4-byte read fails with one byte left. The message
    // gives offset 2, where the failed field starts.
    EXPECT_EQ(demo_read_u32(&s, "the count"), 0u);
    // One byte with the value 3 is still there, but a failed stream must not return it.
    EXPECT_EQ(demo_read_u8(&s, "later"), 0u);  // failed streams stay quiet and read zeros
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "demo_load: 'x.demo' is truncated or corrupt at byte 2 (reading the count)\n");
    EXPECT_TRUE(s.failed);
}

TEST(VisBits, IntervalsClipToTheSceneRange) {
    // Bit 0 stands for the scene's first frame, so 10 to 20 in a scene starting at 1 sets bits 9
    // to 19. A reversed interval such as 3 to 2 sets nothing, but the bitmap is still allocated.
    struct Case {
        std::vector<VisRange> vis;
        int32_t start, end;
        std::vector<int> visible;  // frames (relative to start) whose bit is set
    } cases[] = {
        {{{10, 20}}, 1, 100, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {{{5, 15}, {10, 30}}, 0, 40, {}},  // checked by count below
        {{{-100, 2}}, 0, 9, {0, 1, 2}},
        {{{8, 1000}}, 0, 9, {8, 9}},
        {{{3, 2}}, 0, 9, {}},
    };
    for (Case& c : cases) {
        SceneMesh m = {};
        // The mesh only borrows the case's ranges; the bitmap is the one allocation here that has
        // to be freed.
        m.vis = c.vis.data();
        m.vis_count = static_cast<int32_t>(c.vis.size());
        mesh_build_vis_bits(&m, c.start, c.end);
        ASSERT_NE(m.vis_bits, nullptr);
        EXPECT_EQ(m.vis_first, c.start);
        EXPECT_EQ(m.vis_bit_count, c.end - c.start + 1);
        std::vector<int> set;
        for (int i = 0; i < m.vis_bit_count; ++i)
            if (m.vis_bits[i / 8] & (1u << (i % 8))) set.push_back(i);
        // The overlapping case is recognised by its two intervals. It covers frames 5 to 30, which
        // is 26 bits, with the shared frames 10 to 15 counted once.
        if (c.vis.size() == 2)
            EXPECT_EQ(set.size(), 26u);  // union of 5..15 and 10..30
        else
            EXPECT_EQ(set, c.visible);
        free(m.vis_bits);
    }
    SceneMesh none = {};
    mesh_build_vis_bits(&none, 0, 10);
    // Without intervals no bitmap is built. This differs from an all-zero bitmap, which hides the
    // mesh on every frame.
    EXPECT_EQ(none.vis_bits, nullptr);
}

TEST(VisBits, HugeRangeIsCapped) {
    // This span holds 2^32 frames, more than a 32-bit count can express, so the length has to be
    // limited before it is stored.
    VisRange all = {INT32_MIN, INT32_MAX};
    SceneMesh m = {};
    m.vis = &all;
    m.vis_count = 1;
    mesh_build_vis_bits(&m, INT32_MIN, INT32_MAX);
    EXPECT_EQ(m.vis_bit_count, VIS_MAX_FRAMES);
    // A full last byte shows that the interval was filled right up to the cap and not just
    // allocated.
    EXPECT_EQ(m.vis_bits[VIS_MAX_FRAMES / 8 - 1], 0xFF);
    free(m.vis_bits);
}

}  // namespace
