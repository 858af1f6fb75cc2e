// The CPU half of environment preparation: sampling helpers, decoding curve,
// enlargement, convolution source, SH, irradiance and prefiltered faces.
#include <algorithm>
#include <cstring>

#include "env_reference.h"
#include "scene_env/env_decode.h"
#include "scene_env/env_prepare.h"
#include "scene_math/env_resample.h"
#include "scene_math/env_sampling.h"
#include "scene_texture/decode_pool.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

// Follows an environment map through its CPU stages: sampling formulas, AVIF decoding,
// enlargement, reduction to a convolution source, then SH, irradiance and prefiltered faces. Small
// inputs are checked against values worked out by hand, larger ones against env_reference, and the
// kernels against one another. This helper and its inverse move values between radiance and the
// bounded x / (1 + x) scale in which enlargement errors are measured. Builders print to stdout, so
// tests capture it, either to check the text or to keep it out of the log. The forced kernel and
// the processor count are process-wide settings that a test must put back.
float compress(float x) { return x > 0 ? x / (x + 1) : 0; }
// Inverse of compress for t below 1: 0.5 gives 1 and 0.3 gives about 0.43. At t = 1 it would
// divide by zero.
float expand(float t) { return t / (1 - t); }

// Relative closeness with a floor for values near zero.
::testing::AssertionResult close_rel(float got, float want, float rel, float floor_abs) {
    // The larger of the two tolerances wins. With rel 1e-3 and a floor of 1e-5, a wanted 400
    // allows 0.4, while a wanted 0.002 falls back to the floor. A NaN on either side fails, since
    // the comparison below is then false.
    const float tol = std::fmax(rel * std::fabs(want), floor_abs);
    if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want << " (tol " << tol << ")";
}

// A map with smooth colour, a hot spot far above the clamp and a dark band.
std::vector<float> test_map(int w, int h) {
    return hdr_map(w, h, [&](int c, int r, float v[3]) {
        const float u = (c + 0.5f) / w, t = (r + 0.5f) / h;
        // The spot covers three columns and three rows: on a 96 x 48 map, columns 31 to 33 and
        // rows 11 to 13. Its 400 lies far above the 10.0 threshold that the source build counts
        // against.
        v[0] = 0.2f + 0.8f * u + (std::abs(c - w / 3) < 2 && std::abs(r - h / 4) < 2 ? 400.0f : 0.0f);
        v[1] = 0.1f + t * t;
        // The sine runs through one full period across the width, so blue stays continuous where
        // the last column meets the first. On 48 rows the dark band is rows 37 to 47.
        v[2] = r > h * 3 / 4 ? 0.01f : 0.5f + 0.4f * std::sin(6.2831853f * u);
    });
}

// Owns the buffers behind s and frees them at scope end, so it must outlive the jobs that point at
// it and must not be copied. The check is an EXPECT because a gtest ASSERT cannot be used in a
// constructor. The capture ends here because gtest allows one stdout capture at a time.
struct Source {
    EnvSource s{};
    explicit Source(const std::vector<float>& img, int w, int h) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(env_source_build(img.data(), w, h, &s));
        testing::internal::GetCapturedStdout();
    }
    ~Source() { env_source_free(&s); }
};

}  // namespace

// u is i / n, and v mirrors the bits of i behind the binary point: 5 is 101 in binary, so v =
// 0.101 = 0.5 + 0.125 = 0.625.
TEST(EnvSampling, Hammersley) {
    struct Case {
        uint32_t i, n;
        float u, v;
    } cases[] = {{0, 4, 0.0f, 0.0f}, {1, 4, 0.25f, 0.5f}, {2, 4, 0.5f, 0.25f}, {3, 4, 0.75f, 0.75f},
                 {5, 512, 5.0f / 512, 0.625f}};
    for (const Case& c : cases) {
        float u, v;
        env_hammersley(c.i, c.n, &u, &v);
        EXPECT_FLOAT_EQ(u, c.u) << c.i;
        EXPECT_FLOAT_EQ(v, c.v) << c.i;
    }
}

// At size 1 the texel centre is s = t = 0, which leaves the bare face axis. For +Z at size 2,
// column 1 and row 0 give s = 0.5 and t = -0.5, so (0.5, 0.5, 1) is divided by its length 1.2247.
TEST(EnvSampling, CubeFaceCentresAndCorners) {
    struct Case {
        int face, col, row, size;
        EnvVec3 d;
    } cases[] = {
        {0, 0, 0, 1, {1, 0, 0}},  {1, 0, 0, 1, {-1, 0, 0}}, {2, 0, 0, 1, {0, 1, 0}},
        {3, 0, 0, 1, {0, -1, 0}}, {4, 0, 0, 1, {0, 0, 1}},  {5, 0, 0, 1, {0, 0, -1}},
        // Top-left texel of +X at size 2: s = t = -0.5 -> (1, 0.5, 0.5) normalised.
        {0, 0, 0, 2, {0.816497f, 0.408248f, 0.408248f}},
        {4, 1, 0, 2, {0.408248f, 0.408248f, 0.816497f}},
    };
    for (const Case& c : cases) {
        const EnvVec3 d = env_cubemap_dir_from_texel(c.face, c.col, c.row, c.size);
        EXPECT_NEAR(d.x, c.d.x, 1e-5) << c.face;
        EXPECT_NEAR(d.y, c.d.y, 1e-5) << c.face;
        EXPECT_NEAR(d.z, c.d.z, 1e-5) << c.face;
    }
}

TEST(EnvSampling, BasisIsOrthonormalAtThePoles) {
    // Both Z poles are included because a frame built from a cross product with a fixed Z axis
    // collapses to zero length there.
    for (EnvVec3 n : {EnvVec3{0, 0, 1}, EnvVec3{0, 0, -1}, EnvVec3{1, 0, 0}, EnvVec3{0.6f, 0, 0.8f}}) {
        EnvVec3 t, b;
        env_build_basis(n, &t, &b);
        EXPECT_NEAR(t.x * n.x + t.y * n.y + t.z * n.z, 0, 1e-6);
        EXPECT_NEAR(b.x * n.x + b.y * n.y + b.z * n.z, 0, 1e-6);
        EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1, 1e-6);
        // Level 0 of the prefilter is a near-mirror: half vectors hug N.
        const EnvVec3 h = env_importance_sample_ggx(0.3f, 0.7f, n, 0.001f);
        EXPECT_GT(h.x * n.x + h.y * n.y + h.z * n.z, 0.99999f);
    }
}

TEST(EnvSampling, EquirectLookupWrapsColumnsAndClampsRows) {
    // 4 x 2: row 0 = 1, 2, 3, 4; row 1 = 10, 20, 30, 40 (all channels).
    std::vector<float> img(4 * 2 * 3);
    const float vals[8] = {1, 2, 3, 4, 10, 20, 30, 40};
    for (int i = 0; i < 8; ++i) img[i * 3] = img[i * 3 + 1] = img[i * 3 + 2] = vals[i];
    float out[3];
    // Straight up: row position -0.5 clamps to row 0; u = 0.5 -> x = 1.5.
    env_sample_equirect_bilinear(img.data(), 4, 2, {-1e-7f, 0, 1}, out);
    // Row 1 is ten times brighter than row 0, so even a small share of it would lift the result
    // above 2.5.
    EXPECT_NEAR(out[0], 2.5f, 1e-4);
    // Direction (-1, 0, 0): u = 0 -> x = -0.5 blends the last and the first column.
    env_sample_equirect_bilinear(img.data(), 4, 2, {-1, -1e-9f, 0}, out);
    // This direction lies on the horizon, so the row position is 0.5 * 2 - 0.5 = 0.5 and both rows
    // weigh half. The four texels average to 55 / 4 = 13.75.
    EXPECT_NEAR(out[0], (4 + 1 + 40 + 10) / 4.0f, 1e-3);
}

TEST(EnvDecode, CodeCurve) {
    struct Case {
        uint16_t q;
        float x;
    } cases[] = {{0, 0.0f}, {65535, 65535.0f}, {32768, 1.0000305f}, {13107, 0.25f}};
    // The relative part of the tolerance vanishes for code 0, so a small absolute part is added.
    for (const Case& c : cases) EXPECT_NEAR(env_decode_code(c.q), c.x, c.x * 1e-4f + 1e-6f) << c.q;
}

TEST(EnvDecode, DecodesTheStoredCurve) {
    const int w = 8, h = 4;
    const std::vector<float> map = hdr_map(w, h, [](int c, int r, float v[3]) {
        v[0] = 0.05f * c;
        v[1] = r == 0 ? 1e9f : 2.0f;  // saturates at the largest code
        v[2] = 0.5f;
    });
    const std::vector<uint8_t> blob = avif_env(w, h, map);
    int dw = 0, dh = 0, depth = 0;
    testing::internal::CaptureStdout();
    float* img = env_decode_avif(blob.data(), blob.size(), &dw, &dh, &depth);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Env: AVIF+reinhard 8x4 (12-bit)\n");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(depth, 12);
    EXPECT_FLOAT_EQ(img[1], 65535.0f);
    // 12-bit quantisation of x / (1 + x).
    for (int c = 0; c < w; ++c) EXPECT_NEAR(compress(img[(w + c) * 3]), compress(0.05f * c), 1.0f / 4095);
    free(img);
}

TEST(EnvDecode, RejectsWhatIsNotAvif) {
    const uint8_t junk[32] = {0, 0, 0, 0, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'};
    struct Case {
        const uint8_t* bytes;
        size_t len;
        const char* err;
    } cases[] = {
        {reinterpret_cast<const uint8_t*>("GIF89a........"), 14, "env blob is not AVIF\n"},
        {junk, 11, "env blob is not AVIF\n"},
        {junk, sizeof junk, "avifDecoder parse/decode failed\n"},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0, d = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(env_decode_avif(c.bytes, c.len, &w, &h, &d), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

TEST(EnvEnlarge, ExpandsWithoutInfinity) {
    EXPECT_EQ(env_expand_reinhard(-0.25f), 0.0f);
    // An input of 1 would divide by zero in t / (1 - t); the result is expected to stay finite,
    // near 65534.
    EXPECT_NEAR(env_expand_reinhard(1.0f), 65534.0f, 0.5f);
    EXPECT_NEAR(env_expand_reinhard(0.5f), 1.0f, 1e-6f);
}

TEST(EnvEnlarge, RingingFallbackReplacesTheWholeTexel) {
    const int w = 16, h = 8;
    // Red jumps from black to extremely bright (ringing above 1 next to the
    // edge); green steps gently, so its filtered value differs from bilinear.
    const std::vector<float> map = hdr_map(w, h, [&](int c, int, float v[3]) {
        // 1e6 compresses to 0.999999, so even a slight overshoot of the filter beside the edge
        // goes above 1 and triggers the fallback.
        v[0] = c < w / 2 ? 0.0f : 1e6f;
        v[1] = expand(c < w / 2 ? 0.3f : 0.5f);
        v[2] = 1.0f;
    });
    std::vector<float> comp(map.size());
    for (size_t i = 0; i < map.size(); ++i) comp[i] = compress(map[i]);
    std::vector<float> lanczos(static_cast<size_t>(ENV_TARGET_WIDTH) * ENV_TARGET_HEIGHT * 3);
    std::vector<float> tmp(static_cast<size_t>(h) * ENV_TARGET_WIDTH * 3);
    // The plain Lanczos result is computed separately to learn which texels leave the range 0 to
    // 1; the enlargement output alone does not tell which rule produced a texel.
    env_lanczos3_resample(comp.data(), w, h, lanczos.data(), ENV_TARGET_WIDTH, ENV_TARGET_HEIGHT, tmp.data());
    std::vector<float> out(lanczos.size());
    std::vector<float> work(env_enlarge_tmp_floats(w, h));
    env_enlarge_equirect(map.data(), w, h, out.data(), work.data());

    int replaced = 0, kept = 0;
    const int r = 1000;
    for (int c = 0; c < ENV_TARGET_WIDTH; ++c) {
        const float* l = &lanczos[(static_cast<size_t>(r) * ENV_TARGET_WIDTH + c) * 3];
        const float* o = &out[(static_cast<size_t>(r) * ENV_TARGET_WIDTH + c) * 3];
        if (l[0] > 1.0f || l[0] < 0.0f) {
            // Bilinear along the row (rows are identical): x = (c + 0.5) w / 4096 - 0.5.
            const float x = (c + 0.5f) * w / static_cast<float>(ENV_TARGET_WIDTH) - 0.5f;
            const int x0 = static_cast<int>(std::floor(x));
            const float fx = x - std::floor(x);
            // Adding w before the modulo keeps the index valid left of the first column. For c =
            // 0, x is 0.5 / 256 - 0.5 = -0.498, so x0 is -1, c0 becomes 15, c1 is 0 and fx is
            // 0.502.
            const int c0 = (x0 + w) % w, c1 = (x0 + 1) % w;
            const float g = comp[c0 * 3 + 1] * (1 - fx) + comp[c1 * 3 + 1] * fx;
            // Red is what left the range, yet green must be bilinear too: the fallback replaces
            // all three channels together, never the ringing one alone.
            EXPECT_NEAR(compress(o[1]), g, 1e-5) << c;
            EXPECT_NEAR(compress(o[2]), 0.5f, 1e-5) << c;
            ++replaced;
        } else if (l[1] >= 0 && l[1] <= 1 && l[2] >= 0 && l[2] <= 1) {
            EXPECT_NEAR(compress(o[1]), l[1], 1e-5) << c;
            ++kept;
        }
    }
    // Both branches have to occur, or the comparisons inside the loop would pass without having
    // run.
    EXPECT_GT(replaced, 0);
    EXPECT_GT(kept, 0);
}

TEST(EnvEnlarge, SeamWrapsAndPolesDoNot) {
    const int w = 64, h = 32;
    // Only the first column and the first row are lit.
    const std::vector<float> map = hdr_map(w, h, [](int c, int r, float v[3]) {
        v[0] = v[1] = v[2] = (c == 0 || r == 0) ? 1.0f : 0.0f;
    });
    std::vector<float> out(static_cast<size_t>(ENV_TARGET_WIDTH) * ENV_TARGET_HEIGHT * 3);
    std::vector<float> work(env_enlarge_tmp_floats(w, h));
    env_enlarge_equirect(map.data(), w, h, out.data(), work.data());
    auto at = [&](int col, int row) { return out[(static_cast<size_t>(row) * ENV_TARGET_WIDTH + col) * 3]; };
    const int mid = ENV_TARGET_HEIGHT / 2;
    // The last of the 4096 columns samples at 4095.5 / 64 - 0.5 = 63.49, about halfway between
    // source column 63, which is dark, and column 0. The middle row is far from row 0, so the
    // light comes across the seam.
    EXPECT_GT(at(ENV_TARGET_WIDTH - 1, mid), 0.05f) << "the last column blends with the first";
    EXPECT_GT(at(0, mid), 0.3f);
    // Half the width away from column 0, row 0 is the one possible source of light, so brightness
    // here would mean that rows wrap like columns.
    EXPECT_LT(at(ENV_TARGET_WIDTH / 2, ENV_TARGET_HEIGHT - 1), 1e-3f) << "the last row never sees row 0";
    EXPECT_GT(at(ENV_TARGET_WIDTH / 2, 0), 0.5f);
}

TEST(EnvEnlarge, MatchesTheLiteralReference) {
    const int w = 96, h = 48;
    const std::vector<float> map = test_map(w, h);
    std::vector<float> fast(static_cast<size_t>(ENV_TARGET_WIDTH) * ENV_TARGET_HEIGHT * 3), ref(fast.size());
    std::vector<float> work(env_enlarge_tmp_floats(w, h));
    env_enlarge_equirect(map.data(), w, h, fast.data(), work.data());
    env_reference::enlarge_equirect(map.data(), w, h, ref.data());
    int bad = 0;
    // A step of 7 shares no factor with the 3 channels, so the samples move through red, green and
    // blue in turn.
    for (size_t i = 0; i < fast.size(); i += 7) {
        // Every mismatch is counted, but the first four alone are printed; the check after the
        // loop reports the total.
        if (!close_rel(fast[i], ref[i], 1e-3f, 1e-5f) && ++bad < 5) ADD_FAILURE() << i << ": " << fast[i] << " vs " << ref[i];
    }
    EXPECT_EQ(bad, 0);
}

TEST(EnvSource, ReductionAndClamp) {
    // These cases fit a factor of width / 512 rounded down, at least 1 and no more than the
    // height. 1100 x 3 gives 2 and drops the odd row, leaving 550 x 1; 1024 x 1 would give 2 but
    // is held to 1. The reduction line appears above width 512 even when the factor is 1, as for
    // 600 x 300.
    struct Case {
        int w, h, cw, ch;
        const char* reduction;  // "" when none is printed
    } cases[] = {
        {256, 256, 256, 256, ""},
        {512, 256, 512, 256, ""},
        {1024, 512, 512, 256, "  Env convolution from 512x256 (downsampled from 1024x512)\n"},
        {2048, 1024, 512, 256, "  Env convolution from 512x256 (downsampled from 2048x1024)\n"},
        {600, 300, 600, 300, "  Env convolution from 600x300 (downsampled from 600x300)\n"},
        {1100, 3, 550, 1, "  Env convolution from 550x1 (downsampled from 1100x3)\n"},
        {1024, 1, 1024, 1, "  Env convolution from 1024x1 (downsampled from 1024x1)\n"},
    };
    for (const Case& c : cases) {
        const std::vector<float> map = hdr_map(c.w, c.h, [](int col, int, float v[3]) {
            // Values stay within 0 to 3, so no block mean passes 10 and the count must be 0. The
            // total counts channels, hence width * height * 3.
            v[0] = v[1] = v[2] = static_cast<float>(col % 4);
        });
        EnvSource s;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(env_source_build(map.data(), c.w, c.h, &s));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.width, c.cw);
        EXPECT_EQ(s.height, c.ch);
        const std::string clamp_line = "  Env indirect: no clamp, 0/" + std::to_string(c.cw * c.ch * 3) +
                                       " samples above 10.0 (0.00%)\n";
        EXPECT_EQ(out, std::string(c.reduction) + clamp_line) << c.w << "x" << c.h;
        env_source_free(&s);
    }
}

TEST(EnvSource, BlockMeanAndClampCounts) {
    // 1024 x 2: k = 2, one row of 512 block means; values 9 and 13 average to 11.
    const std::vector<float> map = hdr_map(1024, 2, [](int c, int r, float v[3]) {
        v[0] = (c < 2) ? (r == 0 ? 9.0f : 13.0f) : 1.0f;
        v[1] = c == 2 && r == 1 ? 10.0f * 4 : 0.0f;  // block mean exactly 10: not clipped
        v[2] = c >= 1020 ? 100.0f : 2.0f;
    });
    EnvSource s;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(env_source_build(map.data(), 1024, 2, &s));
    const std::string out = testing::internal::GetCapturedStdout();
    // Three samples count: red of block 0 at 11, and blue of blocks 510 and 511 at 100. The
    // threshold is strict, so green at exactly 10 is left out. 3 / 1536 is 0.195 %, printed as
    // 0.20.
    EXPECT_NE(out.find("  Env indirect: no clamp, 3/1536 samples above 10.0 (0.20%)\n"), std::string::npos) << out;
    EXPECT_EQ(s.clipped, 3);
    // Counted, no longer clamped: the lighting keeps the full range.
    EXPECT_FLOAT_EQ(s.rgb[0], 11.0f);
    EXPECT_FLOAT_EQ(s.rgb[3 + 1], 10.0f);
    env_source_free(&s);
}

TEST(EnvLighting, UniformEnvironment) {
    const float c = 0.75f;
    const std::vector<float> map = hdr_map(512, 256, [&](int, int, float v[3]) { v[0] = v[1] = v[2] = c; });
    Source src(map, 512, 256);
    float sh[27];
    testing::internal::CaptureStdout();
    env_sh_project(&src.s, sh);
    // Just the start of the line is compared, because the L1 numbers after it are rounding noise
    // around zero.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("  SH2 projection: L0=(2.659,2.659,2.659) L1_z=(", 0), 0u);
    for (int ch = 0; ch < 3; ++ch) {
        // A constant sky projects to c times 4 pi * 0.282095 = 3.5449 in the first coefficient,
        // here 2.659, and to zero in the other eight.
        EXPECT_NEAR(sh[ch * 9], 3.5449f * c, 2e-3f);
        for (int b = 1; b < 9; ++b) EXPECT_NEAR(sh[ch * 9 + b], 0.0f, 1e-4f) << ch << " " << b;
    }
    // Irradiance: every face (computed at a small size, same per-texel rule).
    std::vector<float> faces(6 * 8 * 8 * 3);
    EnvJob jobs[6];
    // Row begin and count both 0 ask for the whole face. Each job writes its own 8 * 8 * 3 = 192
    // floats, so the workers never share an output range.
    for (int f = 0; f < 6; ++f) jobs[f] = EnvJob{ENV_JOB_IRRADIANCE, 0, f, 8, 0.0f, &src.s, &faces[f * 8 * 8 * 3], 0, 0};
    env_pool_run(jobs, 6);
    for (float v : faces) EXPECT_NEAR(v, c, 1e-5f);
    float* pre = env_prefilter_faces(&src.s);
    ASSERT_NE(pre, nullptr);
    // The offset one level past the last serves as the total number of floats.
    for (size_t i = 0; i < env_prefilter_offset(ENV_PREFILTER_LEVELS, 0); ++i) ASSERT_NEAR(pre[i], c, 1e-5f) << i;
    free(pre);
    EXPECT_EQ(env_prefilter_offset(7, 1) - env_prefilter_offset(7, 0), 3u) << "level 7 is 1 x 1";
}

// The kernels this machine can run: always the baseline one, and the AVX2
// one on processors that have it.
std::vector<int> convolve_paths() {
    std::vector<int> paths = {ENV_PATH_BASELINE};
    if (env_convolve_path_available(ENV_PATH_AVX2)) paths.push_back(ENV_PATH_AVX2);
    return paths;
}

// The destructor returns the choice to automatic even when an ASSERT leaves the test early. It
// does not restore a previously forced kernel, so these objects should not be nested.
struct ForcedPath {
    explicit ForcedPath(int path) { EXPECT_TRUE(env_convolve_force_path(path)); }
    ~ForcedPath() { env_convolve_force_path(ENV_PATH_AUTO); }
};

TEST(EnvLighting, FastPathsMatchTheReference) {
    const int w = 128, h = 64;
    const std::vector<float> map = test_map(w, h);
    Source src(map, w, h);
    float sh[27], sh_ref[27];
    testing::internal::CaptureStdout();
    env_sh_project(&src.s, sh);
    testing::internal::GetCapturedStdout();
    env_reference::sh_project(src.s.rgb, src.s.width, src.s.height, sh_ref);
    for (int i = 0; i < 27; ++i) EXPECT_TRUE(close_rel(sh[i], sh_ref[i], 1e-5f, 1e-5f)) << i;

    // Irradiance faces at size 12 and every prefilter level, all six faces,
    // on each kernel.
    struct Case {
        int kind, mip, size;
    } cases[] = {{ENV_JOB_IRRADIANCE_SAMPLED, 0, 12}, {ENV_JOB_PREFILTER_SAMPLED, 0, 24},
                 {ENV_JOB_PREFILTER_SAMPLED, 1, 16},  {ENV_JOB_PREFILTER_SAMPLED, 3, 16},
                 {ENV_JOB_PREFILTER_SAMPLED, 5, 8},   {ENV_JOB_PREFILTER_SAMPLED, 7, 1}};
    for (int path : convolve_paths()) {
        ForcedPath forced(path);
        ASSERT_EQ(env_convolve_path(), path);
        for (const Case& c : cases) {
            for (int f = 0; f < 6; ++f) {
                std::vector<float> fast(static_cast<size_t>(c.size) * c.size * 3), ref(fast.size());
                // Roughness runs from 0 at mip 0 to 1 at mip 7. The face size is set apart from
                // the mip, so it need not equal that level's real size.
                EnvJob job{c.kind, c.mip, f, c.size, c.mip / 7.0f, &src.s, fast.data(), 0, 0};
                env_job_run(&job);
                // The reference gets the same job with its output redirected, so both sides see
                // identical parameters.
                job.out = ref.data();
                env_reference::job_run(&job);
                for (size_t i = 0; i < fast.size(); ++i) {
                    ASSERT_TRUE(close_rel(fast[i], ref[i], 1e-3f, 1e-6f))
                        << "path " << path << " kind " << c.kind << " mip " << c.mip << " face " << f << " at " << i;
                }
            }
        }
    }
}

TEST(EnvLighting, KernelsAgreeAndRepeatThemselves) {
    if (!env_convolve_path_available(ENV_PATH_AVX2)) {
        GTEST_SKIP() << "this processor has no AVX2/FMA: only the baseline kernel runs";
    }
    const int w = 256, h = 128;
    const std::vector<float> map = test_map(w, h);
    Source src(map, w, h);
    struct Case {
        int kind, mip, size;
    } cases[] = {{ENV_JOB_IRRADIANCE, 0, 16},         {ENV_JOB_PREFILTER, 0, 32},
                 {ENV_JOB_PREFILTER, 2, 16},          {ENV_JOB_PREFILTER, 4, 8},
                 {ENV_JOB_PREFILTER, 6, 2},           {ENV_JOB_IRRADIANCE_SAMPLED, 0, 16},
                 {ENV_JOB_PREFILTER_SAMPLED, 0, 32},  {ENV_JOB_PREFILTER_SAMPLED, 4, 8}};
    for (const Case& c : cases) {
        for (int f = 0; f < 6; ++f) {
            std::vector<float> out[3];
            // AVX2 runs twice: its two results must be exactly equal, while it may differ from the
            // baseline by a small relative error.
            const int paths[3] = {ENV_PATH_BASELINE, ENV_PATH_AVX2, ENV_PATH_AVX2};
            for (int k = 0; k < 3; ++k) {
                ForcedPath forced(paths[k]);
                // The map holds no negative values, so a texel that one kernel leaves at -1 stands
                // out against the other's result.
                out[k].assign(static_cast<size_t>(c.size) * c.size * 3, -1.0f);
                EnvJob job{c.kind, c.mip, f, c.size, c.mip / 7.0f, &src.s, out[k].data(), 0, 0};
                env_job_run(&job);
            }
            ASSERT_EQ(out[1], out[2]) << "the same kernel gives the same values every time";
            for (size_t i = 0; i < out[0].size(); ++i) {
                ASSERT_TRUE(close_rel(out[1][i], out[0][i], 2e-4f, 1e-6f))
                    << "kind " << c.kind << " mip " << c.mip << " face " << f << " at " << i;
            }
        }
    }
}

TEST(EnvLighting, ForcingAPathTheMachineLacksChangesNothing) {
    EXPECT_TRUE(env_convolve_path_available(ENV_PATH_BASELINE));
    EXPECT_FALSE(env_convolve_force_path(7));
    // A refused request must leave the automatic choice in place. This holds only if earlier tests
    // have released the kernel they forced.
    EXPECT_EQ(env_convolve_path(), env_convolve_path_available(ENV_PATH_AVX2) ? ENV_PATH_AVX2 : ENV_PATH_BASELINE);
}

TEST(EnvLighting, RowBandsGiveTheWholeFace) {
    const std::vector<float> map = test_map(96, 48);
    Source src(map, 96, 48);
    // The band is rows first up to first + count, cut at the face size: 10 with 50 on 12 rows
    // writes rows 10 and 11, and a start of 12 writes nothing.
    struct Case {
        int kind, size, first, count;
    } cases[] = {{ENV_JOB_IRRADIANCE, 16, 0, 5},         {ENV_JOB_IRRADIANCE, 16, 5, 11},
                 {ENV_JOB_PREFILTER, 12, 3, 4},          {ENV_JOB_PREFILTER, 12, 10, 50},
                 {ENV_JOB_PREFILTER, 12, 12, 1},         {ENV_JOB_IRRADIANCE_SAMPLED, 16, 5, 11},
                 {ENV_JOB_PREFILTER_SAMPLED, 12, 3, 4}};
    for (const Case& c : cases) {
        const size_t n = static_cast<size_t>(c.size) * c.size * 3;
        std::vector<float> whole(n), band(n, -7.0f);
        EnvJob job{c.kind, 0, 3, c.size, 0.4f, &src.s, whole.data(), 0, 0};
        env_job_run(&job);
        // The output still points at the start of the face, not of the band; rows land at their
        // absolute position, which is what the index below assumes.
        job.out = band.data();
        job.row_begin = c.first;
        job.row_count = c.count;
        env_job_run(&job);
        const int end = std::min(c.first + c.count, c.size);
        for (int r = 0; r < c.size; ++r) {
            for (int i = 0; i < c.size * 3; ++i) {
                const size_t at = static_cast<size_t>(r) * c.size * 3 + i;
                if (r >= c.first && r < end) {
                    ASSERT_EQ(band[at], whole[at]) << "row " << r;
                } else {
                    ASSERT_EQ(band[at], -7.0f) << "row " << r << " lies outside the band";
                }
            }
        }
    }
    // The whole runs, split into bands over the workers, equal one job per face.
    float* faces = env_irradiance_faces(&src.s);
    ASSERT_NE(faces, nullptr);
    const size_t face_floats = static_cast<size_t>(ENV_IRR_COMPUTE_SIZE) * ENV_IRR_COMPUTE_SIZE * 3;
    std::vector<float> one(face_floats);
    for (int f : {0, 3, 5}) {
        EnvJob job{ENV_JOB_IRRADIANCE, 0, f, ENV_IRR_COMPUTE_SIZE, 0.0f, &src.s, one.data(), 0, 0};
        env_job_run(&job);
        // Bytes are compared, not tolerances: how the rows are divided among workers must not
        // change a single bit.
        ASSERT_EQ(0, memcmp(one.data(), faces + f * face_floats, face_floats * sizeof(float))) << "face " << f;
    }
    free(faces);
    float* pre = env_prefilter_faces(&src.s);
    ASSERT_NE(pre, nullptr);
    for (int m : {0, 1, 4}) {
        const int size = ENV_PREFILTER_BASE >> m;
        std::vector<float> face(static_cast<size_t>(size) * size * 3);
        EnvJob job{ENV_JOB_PREFILTER, m, 2, size, env_prefilter_roughness(m), &src.s, face.data(), 0, 0};
        env_job_run(&job);
        ASSERT_EQ(0, memcmp(face.data(), pre + env_prefilter_offset(m, 2), face.size() * sizeof(float))) << m;
    }
    free(pre);
}

// Expected workers are the processor count held between 2 and 16, so 1 gives 2 and 32 gives 16.
TEST(EnvLighting, PoolRunsEveryJobOnce) {
    const std::vector<float> map = hdr_map(16, 8, [](int c, int r, float v[3]) { v[0] = v[1] = v[2] = 1.0f + c + r; });
    Source src(map, 16, 8);
    struct Case {
        int processors, workers;
    } cases[] = {{1, 2}, {3, 3}, {32, 16}};
    for (const Case& c : cases) {
        demo_set_processor_count_override(c.processors);
        std::vector<float> out(48 * 4 * 3, -1.0f);
        std::vector<EnvJob> jobs(48);
        for (int i = 0; i < 48; ++i) jobs[i] = EnvJob{ENV_JOB_PREFILTER, 0, i % 6, 2, 0.5f, &src.s, &out[i * 12], 0, 0};
        EXPECT_EQ(env_pool_run(jobs.data(), 48), c.workers) << c.processors;
        // The darkest map texel is 1, so a weighted mean cannot fall below it, and a skipped job
        // would leave its 12 floats at -1.
        for (float v : out) EXPECT_GE(v, 1.0f);
    }
    // The override outlives the test, so it is cleared here for whatever runs next in the process.
    demo_set_processor_count_override(0);
}
