// The image-based lighting terms against integrals this file computes on its
// own: a smooth sky, and the same sky with a small sun 20000 times brighter.
// The integrals treat the image as constant over each texel and sum 4 x 4
// points per texel in double precision, so a sun of a few texels is
// integrated, not hit or missed. Printed beside each check: the order-2 SH
// irradiance and the former sampled methods on the same skies (the
// measurement behind using the cube).
#include <cmath>
#include <cstdio>
#include <vector>

#include "scene_env/env_prepare.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

const double PI = 3.14159265358979323846;
const int W = 512, H = 256;

struct D3 {
    double x, y, z;
};

D3 unit(D3 d) {
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3 dir_at(double u, double v) {
    const double theta = v * PI, phi = (0.5 - u) * 2.0 * PI;
    return {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
}

// The sun: 10 degrees from the zenith, 1.2 degrees in radius.
const D3 kSun = unit({std::sin(10.0 * PI / 180) * std::cos(0.6), std::sin(10.0 * PI / 180) * std::sin(0.6),
                      std::cos(10.0 * PI / 180)});
const double kSunRadius = 1.2 * PI / 180;

std::vector<float> sky(bool with_sun) {
    return hdr_map(W, H, [&](int c, int r, float v[3]) {
        const D3 d = dir_at((c + 0.5) / W, (r + 0.5) / H);
        const double up = d.z > 0 ? d.z : 0.0;
        v[0] = static_cast<float>(0.35 + 0.5 * up + 0.2 * d.x);
        v[1] = static_cast<float>(0.45 + 0.7 * up - 0.1 * d.y);
        v[2] = static_cast<float>(0.25 + 1.1 * up * up + (d.z < 0 ? 0.1 : 0.0));
        if (with_sun && std::acos(std::fmin(dot(d, kSun), 1.0)) < kSunRadius) {
            v[0] = 20000.0f;
            v[1] = 18000.0f;
            v[2] = 15000.0f;
        }
    });
}

// Sum over the image of L x weight(direction) x solid angle, and of the
// weight alone: 4 x 4 points per texel.
template <typename Fn>
void integrate(const std::vector<float>& img, Fn weight, double out[3], double* wsum) {
    out[0] = out[1] = out[2] = 0.0;
    *wsum = 0.0;
    const int k = 4;
    for (int r = 0; r < H; ++r) {
        for (int sr = 0; sr < k; ++sr) {
            const double v = (r + (sr + 0.5) / k) / H;
            const double dw = std::sin(v * PI) * (PI / (H * k)) * (2.0 * PI / (W * k));
            for (int c = 0; c < W; ++c) {
                const float* p = &img[(static_cast<size_t>(r) * W + c) * 3];
                for (int sc = 0; sc < k; ++sc) {
                    const double w = weight(dir_at((c + (sc + 0.5) / k) / W, v)) * dw;
                    if (w <= 0) continue;
                    for (int ch = 0; ch < 3; ++ch) out[ch] += w * p[ch];
                    *wsum += w;
                }
            }
        }
    }
}

// Cosine-weighted mean radiance around n (irradiance / pi).
void irradiance_integral(const std::vector<float>& img, D3 n, double out[3]) {
    double wsum;
    integrate(img, [&](D3 l) { return std::fmax(dot(n, l), 0.0); }, out, &wsum);
    for (int ch = 0; ch < 3; ++ch) out[ch] /= PI;
}

// The prefilter's lobe with view = n: D(h) N.L-weighted mean radiance.
void lobe_integral(const std::vector<float>& img, D3 n, double roughness, double out[3]) {
    const double a2 = std::pow(roughness, 4.0);
    double wsum;
    integrate(
        img,
        [&](D3 l) {
            const double nl = dot(n, l);
            if (nl <= 0) return 0.0;
            const D3 h = unit({n.x + l.x, n.y + l.y, n.z + l.z});
            const double c = dot(n, h), q = (a2 - 1) * c * c + 1;
            return a2 / (PI * q * q) * nl;
        },
        out, &wsum);
    for (int ch = 0; ch < 3; ++ch) out[ch] /= wsum;
}

// Order-2 SH irradiance / pi from the projection's coefficients, with the
// cosine-lobe factors pi, 2 pi / 3 and pi / 4 on the bands.
double sh_irradiance(const float sh[27], int ch, D3 n) {
    const float* c = sh + ch * 9;
    const double b[9] = {0.282095,           0.488603 * n.y,         0.488603 * n.z,
                         0.488603 * n.x,     1.092548 * n.x * n.y,   1.092548 * n.y * n.z,
                         0.315392 * (3 * n.z * n.z - 1), 1.092548 * n.x * n.z, 0.546274 * (n.x * n.x - n.y * n.y)};
    const double band[9] = {PI, 2 * PI / 3, 2 * PI / 3, 2 * PI / 3, PI / 4, PI / 4, PI / 4, PI / 4, PI / 4};
    double e = 0;
    for (int k = 0; k < 9; ++k) e += band[k] * c[k] * b[k];
    return e / PI;
}

const D3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const char* kAxisName[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

struct Built {
    EnvSource s{};
    explicit Built(const std::vector<float>& img) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(env_source_build(img.data(), W, H, &s));
        testing::internal::GetCapturedStdout();
    }
    ~Built() { env_source_free(&s); }
};

// One texel of a 1 x 1 face: exactly the face's axis.
void axis_value(const EnvSource* s, int kind, int face, float roughness, float out[3]) {
    EnvJob job{kind, 0, face, 1, roughness, s, out, 0, 0};
    env_job_run(&job);
}

double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

}  // namespace

TEST(EnvIntegral, IrradianceAtTheSixAxesWithinThreePercent) {
    for (bool with_sun : {false, true}) {
        const std::vector<float> img = sky(with_sun);
        Built b(img);
        float sh[27];
        testing::internal::CaptureStdout();
        env_sh_project(&b.s, sh);
        testing::internal::GetCapturedStdout();
        float* faces = env_irradiance_faces(&b.s);
        ASSERT_NE(faces, nullptr);
        float* big = env_irradiance_enlarge(faces, ENV_IRR_COMPUTE_SIZE);
        ASSERT_NE(big, nullptr);
        double worst_cube = 0, worst_sh = 0, worst_sampled = 0;
        for (int f = 0; f < 6; ++f) {
            double want[3];
            irradiance_integral(img, kAxes[f], want);
            float cube[3], sampled[3];
            axis_value(&b.s, ENV_JOB_IRRADIANCE, f, 0.0f, cube);
            axis_value(&b.s, ENV_JOB_IRRADIANCE_SAMPLED, f, 0.0f, sampled);
            // The uploaded face: the mean of its four centre texels.
            const int n = ENV_IRR_SIZE;
            const float* face = big + static_cast<size_t>(f) * n * n * 3;
            for (int ch = 0; ch < 3; ++ch) {
                double centre = 0;
                for (int r = n / 2 - 1; r <= n / 2; ++r) {
                    for (int c = n / 2 - 1; c <= n / 2; ++c) centre += 0.25 * face[(static_cast<size_t>(r) * n + c) * 3 + ch];
                }
                EXPECT_LT(rel_err(cube[ch], want[ch]), 0.03)
                    << (with_sun ? "sun " : "sky ") << kAxisName[f] << " ch " << ch << ": " << cube[ch] << " vs " << want[ch];
                EXPECT_LT(rel_err(centre, want[ch]), 0.03)
                    << (with_sun ? "sun " : "sky ") << kAxisName[f] << " uploaded ch " << ch << ": " << centre << " vs " << want[ch];
                worst_cube = std::fmax(worst_cube, rel_err(cube[ch], want[ch]));
                worst_sh = std::fmax(worst_sh, rel_err(sh_irradiance(sh, ch, kAxes[f]), want[ch]));
                worst_sampled = std::fmax(worst_sampled, rel_err(sampled[ch], want[ch]));
            }
        }
        printf("irradiance, %s: largest error at the six axes: cube %.2f%%, order-2 SH %.2f%%, former sampled cube %.2f%%\n",
               with_sun ? "sky with a sun" : "sky", 100 * worst_cube, 100 * worst_sh, 100 * worst_sampled);
        free(big);
        free(faces);
    }
}

TEST(EnvIntegral, PrefilterConvergesOnASmallSun) {
    const std::vector<float> img = sky(true);
    Built b(img);
    // +Z: the sun 10 degrees off the lobe's axis; +X: 80 degrees off.
    for (int level = 1; level <= ENV_PREFILTER_SMOOTH_LEVEL; ++level) {
        const float rough = env_prefilter_roughness(level);
        double worst = 0, worst_former = 0;
        for (int f : {0, 4}) {
            double want[3];
            lobe_integral(img, kAxes[f], rough, want);
            float got[3], former[3];
            axis_value(&b.s, ENV_JOB_PREFILTER, f, rough, got);
            axis_value(&b.s, ENV_JOB_PREFILTER_SAMPLED, f, rough, former);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_LT(rel_err(got[ch], want[ch]), 0.05)
                    << "roughness " << rough << " " << kAxisName[f] << " ch " << ch << ": " << got[ch] << " vs " << want[ch];
                worst = std::fmax(worst, rel_err(got[ch], want[ch]));
                worst_former = std::fmax(worst_former, rel_err(former[ch], want[ch]));
            }
        }
        printf("prefilter at roughness %.2f, sky with a sun: largest error %.2f%% (former 64 samples %.2f%%)\n", rough,
               100 * worst, 100 * worst_former);
    }
}

TEST(EnvIntegral, RoughestLevelReadIsStillSmooth) {
    // Roughness 1 reads level ENV_PREFILTER_SMOOTH_LEVEL: 8 x 8 faces. Read
    // halfway between two texels (the bilinear mean) it stays within 3% of
    // the lobe integral in that direction, across the +Z face where the sun's
    // lobe varies most; the 1 x 1 level, one flat value per face, does not.
    const std::vector<float> img = sky(true);
    Built b(img);
    float* all = env_prefilter_faces(&b.s);
    ASSERT_NE(all, nullptr);
    const int m = ENV_PREFILTER_SMOOTH_LEVEL, n = ENV_PREFILTER_BASE >> m;
    EXPECT_EQ(n, 8);
    EXPECT_FLOAT_EQ(env_prefilter_roughness(m), 1.0f);
    const float* face = all + env_prefilter_offset(m, 4);
    const float flat = all[env_prefilter_offset(ENV_PREFILTER_LEVELS - 1, 4) + 1];
    const int r = n / 2 - 1;
    double worst = 0, worst_flat = 0;
    for (int c = 0; c + 1 < n; ++c) {
        const double s = (c + 1) * 2.0 / n - 1, t = (r + 0.5) * 2.0 / n - 1;
        double want[3];
        lobe_integral(img, unit({s, -t, 1}), 1.0, want);
        const double mean = 0.5 * (face[(static_cast<size_t>(r) * n + c) * 3 + 1] + face[(static_cast<size_t>(r) * n + c + 1) * 3 + 1]);
        worst = std::fmax(worst, rel_err(mean, want[1]));
        worst_flat = std::fmax(worst_flat, rel_err(flat, want[1]));
    }
    free(all);
    printf("roughness 1 between texels of the +Z face: level %d off by at most %.2f%%, the 1 x 1 level by %.2f%%\n", m,
           100 * worst, 100 * worst_flat);
    EXPECT_LT(worst, 0.03);
    EXPECT_GT(worst_flat, 0.1);
}
