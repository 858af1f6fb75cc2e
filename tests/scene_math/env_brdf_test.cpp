// The environment BRDF table against the split-sum integral computed here
// on its own in double precision: over the light direction where the lobe
// is wide, over the half vector where it is narrow; at points between the
// table's nodes, grazing ones included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "scene_math/env_brdf.h"

namespace {

const double PI = 3.14159265358979323846;

double g1(double c, double a2) { return 2 * c / (c + std::sqrt(a2 + (1 - a2) * c * c)); }

// Directional albedo of the GGX lobe split as f0 A + B, as an integral over
// the light direction: D G F / (4 N.V) on a midpoint grid of cos theta and
// azimuth (smooth enough from roughness 0.3).
void integral_over_light(double r, double nv, double* out_a, double* out_b) {
    const double a2 = std::pow(r, 4.0), vx = std::sqrt(1 - nv * nv), vz = nv;
    const int n = 300;
    double sa = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        const double cl = (i + 0.5) / n, sl = std::sqrt(1 - cl * cl);
        for (int j = 0; j < n; ++j) {
            const double phi = PI * (j + 0.5) / n;
            double hx = sl * std::cos(phi) + vx, hy = sl * std::sin(phi), hz = cl + vz;
            const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
            hx /= hl;
            hy /= hl;
            hz /= hl;
            const double vh = vx * hx + vz * hz, q = (a2 - 1) * hz * hz + 1;
            const double f = a2 / (PI * q * q) * g1(cl, a2) * g1(nv, a2) / (4 * nv);
            const double fc = std::pow(1 - vh, 5), dw = (1.0 / n) * (2 * PI / n);
            sa += f * (1 - fc) * dw;
            sb += f * fc * dw;
        }
    }
    *out_a = sa;
    *out_b = sb;
}

// The same over the half vector (smoother for smooth surfaces): polar angle
// by the GGX inverse CDF at xi = 1 - (1 - t)^3, fine midpoint grid.
void integral_over_half(double r, double nv, double* out_a, double* out_b) {
    const double a2 = std::pow(r, 4.0), vx = std::sqrt(1 - nv * nv), vz = nv;
    const int n = 400, m = 200;
    double sa = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) / n, xi = 1 - std::pow(1 - t, 3.0), jac = 3 * (1 - t) * (1 - t);
        const double nh = std::sqrt((1 - xi) / ((a2 - 1) * xi + 1)), sh = std::sqrt(std::fmax(1 - nh * nh, 0.0));
        for (int j = 0; j < m; ++j) {
            const double vh = vx * sh * std::cos(PI * (j + 0.5) / m) + vz * nh, nl = 2 * vh * nh - vz;
            if (nl <= 0 || vh <= 0) continue;
            const double w = jac * g1(nl, a2) * g1(nv, a2) * vh / (nh * nv), fc = std::pow(1 - vh, 5);
            sa += (1 - fc) * w;
            sb += fc * w;
        }
    }
    *out_a = sa / (static_cast<double>(n) * m);
    *out_b = sb / (static_cast<double>(n) * m);
}

void integral(double r, double nv, double* a, double* b) {
    nv = std::fmax(nv, 0.001);
    if (r >= 0.3) {
        integral_over_light(r, nv, a, b);
    } else {
        integral_over_half(r, nv, a, b);
    }
}

}  // namespace

TEST(EnvBrdf, TableMatchesTheIntegralWithinFiveThousandths) {
    const float* table = env_brdf_table();
    ASSERT_NE(table, nullptr);
    const double rough[] = {0.0, 0.02, 0.04, 0.07, 0.1, 0.15, 0.23, 0.37, 0.5, 0.66, 0.7, 0.85, 0.97, 1.0};
    const double nvs[] = {0.001, 0.004, 0.01, 0.02, 0.03, 0.05, 0.09, 0.17, 0.3, 0.45, 0.62, 0.8, 0.93, 1.0};
    double worst = 0;
    for (double r : rough) {
        for (double nv : nvs) {
            double want_a, want_b;
            integral(r, nv, &want_a, &want_b);
            float a, b;
            env_brdf_lookup(table, static_cast<float>(r), static_cast<float>(nv), &a, &b);
            EXPECT_NEAR(a, want_a, 0.005) << "A at roughness " << r << ", N.V " << nv;
            EXPECT_NEAR(b, want_b, 0.005) << "B at roughness " << r << ", N.V " << nv;
            worst = std::fmax(worst, std::fmax(std::fabs(a - want_a), std::fabs(b - want_b)));
        }
    }
    printf("environment BRDF table: largest difference from the integral %.4f\n", worst);
}

TEST(EnvBrdf, SmoothSurfaceIsFresnelAlone) {
    // Roughness 0: the lobe is the mirror direction, G = 1: A + B = 1 and
    // B = (1 - N.V)^5.
    for (float nv : {0.02f, 0.2f, 0.5f, 1.0f}) {
        float a, b;
        env_brdf_integrate(0.0f, nv, ENV_BRDF_STEPS, &a, &b);
        EXPECT_NEAR(a + b, 1.0f, 1e-4f) << nv;
        EXPECT_NEAR(b, std::pow(1.0f - nv, 5.0f), 1e-4f) << nv;
    }
}

TEST(EnvBrdf, GrazingRoughValueOfTheIssue) {
    // Roughness 0.7 at N.V 0.05 with f0 0.04: about 0.087, where the former
    // analytic fit gave 0.051.
    float a, b;
    env_brdf_lookup(env_brdf_table(), 0.7f, 0.05f, &a, &b);
    EXPECT_NEAR(0.04f * a + b, 0.087f, 0.003f);
}
