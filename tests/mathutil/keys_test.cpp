// Key-track evaluation: bracketing, holds, blends and the per-kind defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mathutil/mathutil.h"
#include "nivra_api/api_anim.h"
#include "scene_keys/anim_fixture.h"

using namespace anim_test;

namespace {

// Runs the key-track evaluators on small hand-built tracks and compares the output with values
// worked out by hand or by the helpers here. Matrix, colour, light and scalar tracks with
// whole-number key frames are covered, and so are the exported functions that take packed floats
// with fractional times. Most checks demand exact float equality, so many inputs are chosen to
// blend without rounding. Each test builds its own keys, so the order of the tests does not
// matter.
void expect_mat_eq(const float* got, const Mat& want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want.m[i]) << what << " element " << i;
}

// Weights both ends instead of adding a scaled difference. Callers compare the result for exact
// equality, and a + (b - a) * t can round differently.
Mat lerp(const Mat& a, const Mat& b, float t) {
    Mat r{};
    for (int i = 0; i < 16; ++i) r.m[i] = a.m[i] * (1.0f - t) + b.m[i] * t;
    return r;
}

}  // namespace

TEST(MatrixTrack, TwoKeysAtTheDocumentedFrames) {
    Mat a = ramp(1.0f, 1.0f);
    Mat b = ramp(101.0f, 3.0f);
    MatrixKey keys[2] = {mkey(10, a), mkey(20, b)};
    // Frames before 10 or after 20 hold the nearest key. Between them t = (frame - 10) / 10, so
    // 12.5 gives 0.25 and 15 gives 0.5.
    struct Case {
        float frame;
        Mat want;
    } cases[] = {
        {-1000.0f, a}, {9.5f, a}, {10.0f, a}, {15.0f, lerp(a, b, 0.5f)},
        {12.5f, lerp(a, b, 0.25f)}, {20.0f, b}, {25.0f, b}, {1e9f, b},
    };
    for (const Case& c : cases) {
        float out[16];
        interpolate_keys(keys, 2, c.frame, out);
        expect_mat_eq(out, c.want, "two keys");
    }
}

TEST(MatrixTrack, InteriorKeyFramesAreHitExactly) {
    // Irregular payloads: a blend with t = 0 on the following segment must
    // give back the key's own bits.
    std::vector<MatrixKey> keys;
    // Squaring k spaces the keys unevenly, at frames 0, 3, 12, 27, 48, 75 and 108, so a search
    // that assumes even spacing would pick the wrong segment.
    for (int k = 0; k < 7; ++k) keys.push_back(mkey(k * k * 3, ramp(0.1f * k + 0.037f, 1.7f / (k + 1))));
    for (int k = 0; k < 7; ++k) {
        float out[16];
        // The last key, at frame 108, has no following segment, so that pass checks the hold at
        // the end of the track instead of a blend with t = 0.
        interpolate_keys(keys.data(), int(keys.size()), float(keys[k].frame), out);
        Mat want;
        memcpy(want.m, keys[k].m, sizeof want.m);
        expect_mat_eq(out, want, "key hit");
    }
}

TEST(MatrixTrack, LongTrackFindsTheBracketingKeys) {
    // Key k at frame 3k holds 2k in every element: the track is the line
    // value = 2/3 frame, so any in-between frame has a known answer.
    std::vector<MatrixKey> keys;
    for (int k = 0; k < 1000; ++k) {
        Mat m{};
        for (float& v : m.m) v = 2.0f * k;
        keys.push_back(mkey(3 * k, m));
    }
    // Covers blends in the first segment, exact key hits, the middle of the track, the last key at
    // 2997 and a frame past it. Frame 1000.25 lies between key 333 (frame 999, value 666) and key
    // 334 (frame 1002, value 668), so about 666.83 is expected.
    for (float f : {0.5f, 1.5f, 3.0f, 4.5f, 1000.25f, 1500.0f, 2996.0f, 2997.0f, 2998.5f}) {
        float out[16];
        interpolate_keys(keys.data(), 1000, f, out);
        float want = (f < 2997.0f ? f : 2997.0f) * 2.0f / 3.0f;  // held past the last key
        // A tolerance is needed because thirds are not exact in binary and the values reach 1998,
        // where neighbouring floats are about 1e-4 apart.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], want, 1e-3f) << "frame " << f;
    }
}

TEST(MatrixTrack, OppositeRotationsMixElementWise) {
    // +90 and -90 degrees about Z: halfway is the element mean, a flattened
    // matrix, not a rotation of 0 degrees.
    Mat plus = identity(), minus = identity();
    plus.m[0] = 0; plus.m[1] = 1; plus.m[4] = -1; plus.m[5] = 0;
    minus.m[0] = 0; minus.m[1] = -1; minus.m[4] = 1; minus.m[5] = 0;
    MatrixKey keys[2] = {mkey(0, plus), mkey(10, minus)};
    float out[16];
    interpolate_keys(keys, 2, 5.0f, out);
    Mat want = identity();
    // Elements 1 and 4 average 1 and -1 to 0, as identity already has them. Elements 0 and 5 are 0
    // in both keys, where a true halfway rotation would have 1.
    want.m[0] = 0; want.m[5] = 0;
    expect_mat_eq(out, want, "mean");
}

TEST(MatrixTrack, SearchFromAHintAgreesWithTheBisection) {
    // Irregular spacing with two keys on one frame; every hint, near or far,
    // in range or not, gives the bisection's bits, and the segment returned
    // brackets the frame.
    const int frames[] = {-4, 0, 1, 5, 5, 6, 13, 14, 30, 31, 32, 60};
    const int n = int(sizeof frames / sizeof frames[0]);
    std::vector<MatrixKey> keys;
    for (int k = 0; k < n; ++k) keys.push_back(mkey(frames[k], ramp(0.3f * k - 1.0f, 0.7f + 0.11f * k)));
    // The 0.37 step lands mostly between whole frames. Because it is below 1, the floor of f still
    // visits every whole frame from -6 to 62, so each key is also hit exactly.
    for (float f = -6.0f; f < 63.0f; f += 0.37f) {
        for (float frame : {f, std::floor(f)}) {
            float want[16];
            interpolate_keys(keys.data(), n, frame, want);
            // Valid segments are 0 to n - 2, so this range includes negative hints and hints past
            // the end.
            for (int hint = -3; hint <= n + 2; ++hint) {
                float got[16];
                const int seg = interpolate_keys_near(keys.data(), n, frame, hint, got);
                // Compares bytes, which is stricter than ==: 0.0 and -0.0 would count as
                // different.
                EXPECT_EQ(memcmp(got, want, sizeof want), 0) << frame << " hint " << hint;
                // On or outside the end keys the value is held and no segment is in use, which is
                // reported as -1.
                if (frame <= float(frames[0]) || frame >= float(frames[n - 1])) {
                    EXPECT_EQ(seg, -1) << frame;
                } else {
                    // These two are ASSERTs because seg indexes frames just below; a bad value
                    // must end the test before that read.
                    ASSERT_GE(seg, 0) << frame;
                    ASSERT_LE(seg, n - 2) << frame;
                    EXPECT_LE(float(frames[seg]), frame);
                    // The strict upper bound settles the doubled key. At frame 5 segment 3 spans 5
                    // to 5 and fails, so the answer must be segment 4, from 5 to 6.
                    EXPECT_LT(frame, float(frames[seg + 1]));
                }
            }
        }
    }
    float out[16];
    EXPECT_EQ(interpolate_keys_near(nullptr, 0, 3.0f, 2, out), -1);
    expect_mat_eq(out, identity(), "empty");
    (void)interpolate_keys_near(keys.data(), n, NAN, 5, out);  // stays inside the track
}

TEST(MatrixTrack, EmptyTrackDefaults) {
    float out[16];
    // The filler differs from both expected defaults, so an evaluator that left the output
    // untouched would fail.
    for (float& v : out) v = 42.0f;
    interpolate_keys(nullptr, 0, 3.0f, out);
    expect_mat_eq(out, identity(), "internal empty");

    for (float& v : out) v = 42.0f;
    nivra_interpolate_keys(nullptr, 0, 3.0f, out);
    // The exported function gives all zeros for an empty track, while the internal one gives
    // identity. Sharing one default between them would break this test.
    expect_mat_eq(out, Mat{}, "exported empty");
}

TEST(KeyTracks, AllKeysOnOneFrame) {
    // Three keys on frame 5: light tracks show the last key there, matrix
    // and colour tracks the first; past the frame all show the last.
    Mat ms[3] = {ramp(1, 1), ramp(2, 1), ramp(3, 1)};
    MatrixKey mk[3];
    ColorKey ck[3];
    LightKey lk[3];
    for (int i = 0; i < 3; ++i) {
        mk[i] = mkey(5, ms[i]);
        ck[i] = ColorKey{5, {float(i), float(i), float(i), float(i)}};
        lk[i] = LightKey{};
        lk[i].frame = 5;
        memcpy(lk[i].m, ms[i].m, sizeof lk[i].m);
        lk[i].color[0] = lk[i].color[1] = lk[i].color[2] = float(i);
    }
    struct Case {
        float frame;
        // matrix_key is also the expected colour key, as both kinds resolve a shared frame the
        // same way.
        int matrix_key, light_key;
    } cases[] = {{4.0f, 0, 0}, {5.0f, 0, 2}, {6.0f, 2, 2}};
    for (const Case& c : cases) {
        float m[16], rgba[4], pos[3], col[3];
        interpolate_keys(mk, 3, c.frame, m);
        interpolate_color_keys(ck, 3, c.frame, rgba);
        interpolate_light(lk, 3, c.frame, pos, col);
        expect_mat_eq(m, ms[c.matrix_key], "matrix");
        EXPECT_EQ(rgba[0], float(c.matrix_key)) << c.frame;
        // A light's position comes from elements 12 to 14 of its matrix, so pos[0] is compared
        // with element 12.
        EXPECT_EQ(pos[0], ms[c.light_key].m[12]) << c.frame;
        EXPECT_EQ(col[0], float(c.light_key)) << c.frame;
    }
}

TEST(ColorTrack, BlendsHoldsAndDefaults) {
    // The segments are 10 and 20 frames long, so t must use the length of the segment in play:
    // frame 20 is halfway from 10 to 30.
    ColorKey keys[3] = {{0, {0, 0, 0, 1}}, {10, {1, 0.5f, 0, 1}}, {30, {1, 1, 1, 0}}};
    struct Case {
        // Limits how many of the three keys are used. One key is held at any frame, and zero keys
        // give opaque white.
        int count;
        float frame;
        float want[4];
    } cases[] = {
        {3, -5.0f, {0, 0, 0, 1}},        {3, 5.0f, {0.5f, 0.25f, 0, 1}},
        {3, 10.0f, {1, 0.5f, 0, 1}},     {3, 20.0f, {1, 0.75f, 0.5f, 0.5f}},
        {3, 30.0f, {1, 1, 1, 0}},        {3, 99.0f, {1, 1, 1, 0}},
        {1, 99.0f, {0, 0, 0, 1}},        {0, 5.0f, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        float out[4];
        interpolate_color_keys(keys, c.count, c.frame, out);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(out[j], c.want[j]) << c.count << "@" << c.frame;
    }
}

TEST(LightTrack, BlendsOnlyPositionAndColour) {
    LightKey keys[2] = {};
    keys[0].frame = 0;
    keys[1].frame = 10;
    for (int i = 0; i < 16; ++i) {
        // Every element has a different value, so reading the wrong index shows up. Halfway,
        // element 12 is (112 + 212) / 2 = 162.
        keys[0].m[i] = 100.0f + i;  // only 12..14 may reach the output
        keys[1].m[i] = 200.0f + i;
    }
    keys[0].color[0] = 0.0f; keys[0].color[1] = 1.0f; keys[0].color[2] = 2.0f;
    keys[1].color[0] = 1.0f; keys[1].color[1] = 3.0f; keys[1].color[2] = 2.0f;
    float pos[3], col[3];
    interpolate_light(keys, 2, 5.0f, pos, col);
    EXPECT_EQ(pos[0], 162.0f);
    EXPECT_EQ(pos[1], 163.0f);
    EXPECT_EQ(pos[2], 164.0f);
    EXPECT_EQ(col[0], 0.5f);
    EXPECT_EQ(col[1], 2.0f);
    EXPECT_EQ(col[2], 2.0f);
    interpolate_light(keys, 2, -1.0f, pos, col);
    EXPECT_EQ(pos[0], 112.0f);
    interpolate_light(keys, 2, 11.0f, pos, col);
    EXPECT_EQ(pos[2], 214.0f);
    interpolate_light(keys, 0, 1.0f, pos, col);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pos[j] + col[j], 0.0f);
}

TEST(ScalarTrack, Rules) {
    ScalarKey two[2] = {{10, 1.0f}, {20, 3.0f}};
    // Rises, falls, rises again and then stays flat, so neighbouring segments give different
    // answers. Frame 6 is halfway from 4 down to 0, giving 2.
    ScalarKey many[5] = {{0, 0.0f}, {4, 4.0f}, {8, 0.0f}, {12, 8.0f}, {16, 8.0f}};
    struct Case {
        const ScalarKey* keys;
        int count;
        float frame;
        float want;
    } cases[] = {
        {two, 2, 15.0f, 2.0f},   {two, 2, 10.0f, 1.0f},  {two, 2, 5.0f, 1.0f},
        {two, 2, 20.0f, 3.0f},   {two, 2, 25.0f, 3.0f},  {two, 2, 12.5f, 1.5f},
        {two, 1, 99.0f, 1.0f},   {two, 0, 15.0f, 0.0f},  {many, 5, 2.0f, 2.0f},
        {many, 5, 6.0f, 2.0f},   {many, 5, 8.0f, 0.0f},  {many, 5, 10.0f, 4.0f},
        {many, 5, 14.0f, 8.0f},  {many, 5, -3.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interpolate_scalar_keys(c.keys, c.count, c.frame), c.want) << c.count << " keys @" << c.frame;
}

TEST(FloatTimeHelpers, PackedTracks) {
    // 17 floats per key: time 0.5 and 2.5.
    std::vector<float> mk(34);
    mk[0] = 0.5f;
    mk[17] = 2.5f;
    for (int i = 0; i < 16; ++i) {
        mk[1 + i] = float(i);
        mk[18 + i] = float(i) + 8.0f;
    }
    struct Case {
        float frame;
        // The keys differ by 8 in every element, so add = 8t between them. Frame 1.0 gives t =
        // (1.0 - 0.5) / 2 = 0.25 and add = 2.
        float add;  // expected element i = i + add
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 2.0f}, {1.5f, 4.0f}, {2.5f, 8.0f}, {9.0f, 8.0f}};
    for (const Case& c : cases) {
        float out[16];
        nivra_interpolate_keys(mk.data(), 2, c.frame, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], float(i) + c.add) << c.frame;
    }

    // Five floats per key, the time and then RGBA. Frame 2 is halfway between times 1 and 3, and
    // the first key is all zeros, so each result is half the second key's channel.
    float ck[10] = {1.0f, 0, 0, 0, 0, 3.0f, 1, 0.5f, 0.25f, 1};
    float rgba[4];
    nivra_interpolate_color_keys(ck, 2, 2.0f, rgba);
    EXPECT_EQ(rgba[0], 0.5f);
    EXPECT_EQ(rgba[1], 0.25f);
    EXPECT_EQ(rgba[2], 0.125f);
    EXPECT_EQ(rgba[3], 0.5f);
    // An empty exported colour track gives opaque white like the internal one, unlike the matrix
    // pair, whose defaults differ.
    nivra_interpolate_color_keys(ck, 0, 2.0f, rgba);
    for (float v : rgba) EXPECT_EQ(v, 1.0f);
}

TEST(KeyTracks, NotANumberFrameStaysInsideTheTrack) {
    // Not a defined input, but it must not read outside the keys.
    std::vector<MatrixKey> keys;
    for (int k = 0; k < 9; ++k) keys.push_back(mkey(k, ramp(float(k), 0)));
    float out[16];
    // Every ordered comparison with NaN is false, so tests for being before the first key or past
    // the last one cannot be relied on to catch it.
    interpolate_keys(keys.data(), 9, NAN, out);
    ScalarKey sk[3] = {{0, 0}, {1, 1}, {2, 2}};
    (void)interpolate_scalar_keys(sk, 3, NAN);
    // No output value is checked, as none is defined for NaN; the calls only have to return.
    SUCCEED();
}
