// Lighting values on skies that vary with direction, checked against values
// this file computes on its own: the sky is a sum of the nine order-2 real
// spherical harmonics with known coefficients, the image is built from it
// with this file's own longitude/latitude mapping, and the expected values
// come from closed forms (the projection returns the coefficients; the
// cosine-weighted mean scales the bands by 1, 2/3 and 1/4) or from a plain
// double-precision re-computation of the GGX lobe that uses none of the
// library's helpers. Every face, and texels away from the face centres, so a
// mirrored longitude, a flipped face axis or a wrong lobe shows.
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene_env/env_prepare.h"
#include "scene_math/env_sampling.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

const double PI = 3.14159265358979323846;

struct Dir {
    double x, y, z;
};

Dir unit(Dir d) {
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Dir cross(Dir a, Dir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The nine basis functions: constant, y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2.
void basis(Dir d, double y[9]) {
    y[0] = 0.282095;
    y[1] = 0.488603 * d.y;
    y[2] = 0.488603 * d.z;
    y[3] = 0.488603 * d.x;
    y[4] = 1.092548 * d.x * d.y;
    y[5] = 1.092548 * d.y * d.z;
    y[6] = 0.315392 * (3.0 * d.z * d.z - 1.0);
    y[7] = 1.092548 * d.x * d.z;
    y[8] = 0.546274 * (d.x * d.x - d.y * d.y);
}

// Coefficients per channel. Every odd and every azimuth-dependent term is
// present, so mirroring any axis changes some value; radiance stays in
// about 0.6 .. 3, below the indirect clamp.
const double kSky[3][9] = {
    {6.0, 0.9, -0.7, 0.5, 0.6, -0.45, 0.4, 0.35, -0.5},
    {5.0, -0.6, 0.8, -0.4, -0.3, 0.55, -0.35, 0.5, 0.45},
    {4.0, 0.5, 0.5, 0.7, 0.4, 0.3, 0.5, -0.4, 0.3},
};

double sky(Dir d, int ch) {
    double y[9];
    basis(d, y);
    double v = 0.0;
    for (int k = 0; k < 9; ++k) v += kSky[ch][k] * y[k];
    return v;
}

// Cosine-weighted mean radiance around n: band l scaled by 1, 2/3, 1/4.
double irradiance_closed_form(Dir n, int ch) {
    static const double band[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
    double y[9];
    basis(n, y);
    double v = 0.0;
    for (int k = 0; k < 9; ++k) v += band[k] * kSky[ch][k] * y[k];
    return v;
}

// Texel centre (column, row) of a w x h longitude/latitude image: row 0 at
// +Z, longitude phi = (0.5 - u) 2 pi measured from +X towards +Y.
Dir image_dir(int c, int r, int w, int h) {
    const double theta = (r + 0.5) / h * PI, phi = (0.5 - (c + 0.5) / w) * 2.0 * PI;
    return {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
}

std::vector<float> sky_image(int w, int h) {
    return hdr_map(w, h, [&](int c, int r, float v[3]) {
        for (int ch = 0; ch < 3; ++ch) v[ch] = static_cast<float>(sky(image_dir(c, r, w, h), ch));
    });
}

// OpenGL cube-face directions, written out here once more.
Dir face_dir(int face, int col, int row, int size) {
    const double s = (col + 0.5) * 2.0 / size - 1.0, t = (row + 0.5) * 2.0 / size - 1.0;
    const Dir d[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    return unit(d[face]);
}

// Base-2 radical inverse by plain halving.
double radical_inverse(uint32_t i) {
    double v = 0.0, f = 0.5;
    for (; i != 0; i >>= 1, f *= 0.5) {
        if (i & 1u) v += f;
    }
    return v;
}

void frame_of(Dir n, Dir* t, Dir* b) {
    const Dir up = std::fabs(n.z) < 0.999 ? Dir{0, 0, 1} : Dir{1, 0, 0};
    *t = unit(cross(up, n));
    *b = cross(n, *t);
}

// GGX-weighted mean of the sky around n (view = n) over `count` Hammersley
// points: 4096 stand for the integral.
double prefilter_recomputed(Dir n, double roughness, int ch, int count = 4096) {
    const double r = roughness > 0.001 ? roughness : 0.001;
    const double a = r * r;
    Dir t, b;
    frame_of(n, &t, &b);
    double sum = 0.0, wsum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double u = static_cast<double>(i) / count, v = radical_inverse(static_cast<uint32_t>(i));
        const double cos_t = std::sqrt((1.0 - v) / ((a * a - 1.0) * v + 1.0));
        const double sin_t = std::sqrt(std::fmax(1.0 - cos_t * cos_t, 0.0));
        const double phi = 2.0 * PI * u;
        const double hx = sin_t * std::cos(phi), hy = sin_t * std::sin(phi);
        const Dir hv = unit(
            {t.x * hx + b.x * hy + n.x * cos_t, t.y * hx + b.y * hy + n.y * cos_t, t.z * hx + b.z * hy + n.z * cos_t});
        const double d = dot(n, hv);
        const Dir l = unit({2 * d * hv.x - n.x, 2 * d * hv.y - n.y, 2 * d * hv.z - n.z});
        const double w = dot(n, l);
        if (w > 0) {
            sum += w * sky(l, ch);
            wsum += w;
        }
    }
    return wsum > 0 ? sum / wsum : 0.0;
}

struct SkySource {
    EnvSource s{};
    SkySource(int w, int h) {
        const std::vector<float> img = sky_image(w, h);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(env_source_build(img.data(), w, h, &s));
        testing::internal::GetCapturedStdout();
    }
    ~SkySource() { env_source_free(&s); }
};

// Texels to check on an n x n face: all of a small face, else corners, edge
// midpoints, off-centre points and the centre.
std::vector<std::pair<int, int>> probe_texels(int n) {
    std::vector<std::pair<int, int>> out;
    if (n <= 8) {
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) out.push_back({c, r});
        }
        return out;
    }
    const int pts[] = {0, 1, n / 5, n / 3, n / 2, 2 * n / 3, n - 4, n - 1};
    for (int r : pts) {
        for (int c : pts) out.push_back({c, r});
    }
    return out;
}

const char* kFace[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

}  // namespace

TEST(EnvConvention, FaceDirectionsOfTheTestAreTheOpenGLOnes) {
    // The test's own table, checked on the centres and one corner by hand.
    const Dir px = face_dir(0, 0, 0, 2), my = face_dir(3, 0, 0, 2);
    EXPECT_NEAR(px.x, 0.816497, 1e-6);
    EXPECT_NEAR(px.y, 0.408248, 1e-6);  // -t with t = -0.5
    EXPECT_NEAR(px.z, 0.408248, 1e-6);  // -s
    EXPECT_NEAR(my.x, -0.408248, 1e-6);
    EXPECT_NEAR(my.y, -0.816497, 1e-6);
    EXPECT_NEAR(my.z, 0.408248, 1e-6);  // -t
    // And the library's directions agree with it on every face, off centre.
    for (int f = 0; f < 6; ++f) {
        for (auto [c, r] : probe_texels(16)) {
            const EnvVec3 d = env_cubemap_dir_from_texel(f, c, r, 16);
            const Dir e = face_dir(f, c, r, 16);
            ASSERT_NEAR(d.x, e.x, 1e-6) << kFace[f] << " " << c << "," << r;
            ASSERT_NEAR(d.y, e.y, 1e-6) << kFace[f] << " " << c << "," << r;
            ASSERT_NEAR(d.z, e.z, 1e-6) << kFace[f] << " " << c << "," << r;
        }
    }
}

TEST(EnvConvention, ShProjectionReturnsTheSkyCoefficients) {
    SkySource src(256, 128);
    float sh[27];
    testing::internal::CaptureStdout();
    env_sh_project(&src.s, sh);
    testing::internal::GetCapturedStdout();
    for (int ch = 0; ch < 3; ++ch) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(sh[ch * 9 + k], kSky[ch][k], 2e-3) << "channel " << ch << " coefficient " << k;
        }
    }
}

TEST(EnvConvention, LookupFindsTheSkyInEveryDirection) {
    const int w = 256, h = 128;
    const std::vector<float> img = sky_image(w, h);
    // Directions all round, away from the poles and not on the seam.
    for (int i = 0; i < 40; ++i) {
        const double phi = -3.0 + 0.15 * i, theta = 0.3 + 0.06 * i;
        const Dir d = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
        float got[3];
        env_sample_equirect_bilinear(
            img.data(), w, h, EnvVec3{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)}, got);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], sky(d, ch), 2e-3) << "phi " << phi << " ch " << ch;
    }
}

TEST(EnvConvention, HemisphereSamplesAreCosineWeighted) {
    // Over the 512 points of a texel: mean direction 2/3 n, mean of the
    // squared normal component 1/2 (1/3 for a uniform hemisphere).
    for (Dir n : {Dir{0, 0, 1}, Dir{0.6, -0.48, 0.64}, Dir{-1, 0, 0}, Dir{0, 0.28, -0.96}}) {
        double mean[3] = {0, 0, 0}, nn = 0;
        for (uint32_t i = 0; i < 512; ++i) {
            float u, v;
            env_hammersley(i, 512, &u, &v);
            const EnvVec3 d = env_cosine_sample_hemisphere(
                u, v, EnvVec3{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
            mean[0] += d.x / 512.0;
            mean[1] += d.y / 512.0;
            mean[2] += d.z / 512.0;
            const double c = d.x * n.x + d.y * n.y + d.z * n.z;
            nn += c * c / 512.0;
        }
        EXPECT_NEAR(mean[0], 2.0 / 3 * n.x, 2e-3);
        EXPECT_NEAR(mean[1], 2.0 / 3 * n.y, 2e-3);
        EXPECT_NEAR(mean[2], 2.0 / 3 * n.z, 2e-3);
        EXPECT_NEAR(nn, 0.5, 2e-3);
    }
}

TEST(EnvConvention, GgxHalfVectorsFollowTheSquaredRoughness) {
    const Dir n = unit({0.3, -0.5, 0.8});
    for (float rough : {0.2f, 0.5f, 0.9f}) {
        const double a = static_cast<double>(rough) * rough;
        for (uint32_t i = 1; i < 64; i += 7) {
            float u, v;
            env_hammersley(i, 64, &u, &v);
            const EnvVec3 hv = env_importance_sample_ggx(
                u, v, EnvVec3{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)}, rough);
            const double vv = radical_inverse(i);
            const double cos_t = std::sqrt((1.0 - vv) / ((a * a - 1.0) * vv + 1.0));
            EXPECT_NEAR(hv.x * n.x + hv.y * n.y + hv.z * n.z, cos_t, 1e-5) << rough << " " << i;
        }
    }
}

// Every kernel this machine can run, each forced in turn.
struct EachPath {
    std::vector<int> paths{ENV_PATH_BASELINE};
    EachPath() {
        if (env_convolve_path_available(ENV_PATH_AVX2)) paths.push_back(ENV_PATH_AVX2);
    }
    ~EachPath() { env_convolve_force_path(ENV_PATH_AUTO); }
};

TEST(EnvConvention, IrradianceMatchesTheClosedForm) {
    SkySource src(256, 128);
    const int n = 8;
    EachPath each;
    for (int path : each.paths) {
        ASSERT_TRUE(env_convolve_force_path(path));
        for (int f = 0; f < 6; ++f) {
            std::vector<float> out(static_cast<size_t>(n) * n * 3);
            EnvJob job{ENV_JOB_IRRADIANCE, 0, f, n, 0.0f, &src.s, out.data(), 0, 0};
            env_job_run(&job);
            for (auto [c, r] : probe_texels(n)) {
                const Dir d = face_dir(f, c, r, n);
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_NEAR(out[(static_cast<size_t>(r) * n + c) * 3 + ch], irradiance_closed_form(d, ch), 4e-3)
                        << "path " << path << " " << kFace[f] << " texel " << c << "," << r << " channel " << ch;
                }
            }
        }
    }
}

TEST(EnvConvention, PrefilteredCubeMatchesTheLobeIntegral) {
    SkySource src(256, 128);
    EachPath each;
    for (int path : each.paths) {
        ASSERT_TRUE(env_convolve_force_path(path));
        float* all = env_prefilter_faces(&src.s);
        ASSERT_NE(all, nullptr);
        for (int m = 0; m < ENV_PREFILTER_LEVELS; ++m) {
            const int n = ENV_PREFILTER_BASE >> m;
            const double rough = env_prefilter_roughness(m);
            for (int f = 0; f < 6; ++f) {
                const float* face = all + env_prefilter_offset(m, f);
                for (auto [c, r] : probe_texels(n)) {
                    const Dir d = face_dir(f, c, r, n);
                    for (int ch = 0; ch < 3; ++ch) {
                        const double want = prefilter_recomputed(d, rough, ch);
                        // The filtered samples blur the lobe by about a texel of
                        // their level: within 0.01 of the lobe integral on this sky (0.4 .. 3).
                        ASSERT_NEAR(face[(static_cast<size_t>(r) * n + c) * 3 + ch], want, 1e-2)
                            << "path " << path << " level " << m << " " << kFace[f] << " texel " << c << "," << r
                            << " channel " << ch;
                    }
                }
            }
        }
        // Level 0 is a near-mirror: the sky itself in the texel's direction.
        for (int f = 0; f < 6; ++f) {
            const float* face = all + env_prefilter_offset(0, f);
            for (auto [c, r] : probe_texels(ENV_PREFILTER_BASE)) {
                const Dir d = face_dir(f, c, r, ENV_PREFILTER_BASE);
                EXPECT_NEAR(face[(static_cast<size_t>(r) * ENV_PREFILTER_BASE + c) * 3], sky(d, 0), 4e-3) << kFace[f];
            }
        }
        free(all);
    }
}
