/*
 * Integrates the scale A and bias B of F0 into a shared static table and reads such a table back
 * with bilinear weights. The first env_brdf_table call runs one job per roughness row, and each
 * job writes only its own row, so the rows need no lock. The spacing of the nodes is fixed in two
 * places: table_row squares its grid coordinates and env_brdf_lookup takes square roots, so the
 * two must change together.
 */
#include "scene_math/env_brdf.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "base/job_run.h"
#include "scene_math/env_sampling.h"
#include "scene_texture/decode_pool.h"

namespace {

const float PI = 3.14159265358979323846f;

float g_table[ENV_BRDF_ROUGH * ENV_BRDF_NV * 2];
std::once_flag g_once;

// Smith masking of one direction for GGX with a = roughness^2.
float smith_g1(float c, float a2) { return 2.0f * c / (c + std::sqrt(a2 + (1.0f - a2) * c * c)); }

void table_row(void*, uint32_t j) {
    const float q = static_cast<float>(j) / (ENV_BRDF_ROUGH - 1), r = q * q;
    for (int i = 0; i < ENV_BRDF_NV; ++i) {
        // Column 21 gives u = 1/3 and is integrated at N.V = 1/9; the lookup turns 1/9 back into
        // 21.
        const float u = static_cast<float>(i) / (ENV_BRDF_NV - 1);
        float* o = g_table + (static_cast<size_t>(j) * ENV_BRDF_NV + i) * 2;
        env_brdf_integrate(r, u * u, ENV_BRDF_STEPS, &o[0], &o[1]);
    }
}

}  // namespace

void env_brdf_integrate(float roughness, float ndotv, int steps, float* out_a, float* out_b) {
    const float nv = ndotv > 0.001f ? (ndotv < 1.0f ? ndotv : 1.0f) : 0.001f;
    const float a = roughness * roughness, a2 = a * a;
    // V in the tangent frame of N = +Z.
    const float vx = std::sqrt(1.0f - nv * nv), vz = nv;
    const float g1v = smith_g1(nv, a2);
    const int nt = steps < 2 ? 2 : (steps > ENV_BRDF_STEPS_MAX ? ENV_BRDF_STEPS_MAX : steps), np = nt / 2;
    double sa = 0.0, sb = 0.0;
    for (int i = 0; i < nt; ++i) {
        const float t = (i + 0.5f) / nt, s = 1.0f - t;
        // With xi = 1 - s^3, equal steps in t are unequal steps in xi; jac = d xi / dt = 3 s^2
        // restores their weight.
        const float xi = 1.0f - s * s * s, jac = 3.0f * s * s;
        const float nh = std::sqrt((1.0f - xi) / ((a2 - 1.0f) * xi + 1.0f));
        const float sh = std::sqrt(std::fmax(1.0f - nh * nh, 0.0f));
        // At 1024 steps the last s^3 is lost in the float subtraction, so xi is 1 and, for
        // roughness above 0, nh is 0; the divisions by nh below need this skip.
        if (nh <= 0.0f) continue;
        // L is above the horizon where V.H > N.V / (2 N.H), that is for
        // azimuths with cos phi > c: the grid covers only those, so the
        // cut-off never falls between two points.
        const float c = sh * vx > 1e-12f ? (nv / (2.0f * nh) - vz * nh) / (sh * vx) : (2.0f * vz * nh * nh > nv ? -2.0f : 2.0f);
        // No azimuth of this ring puts L above the horizon. The ring adds nothing but still counts
        // in the final division.
        if (c >= 1.0f) continue;
        const float phi_max = c <= -1.0f ? PI : std::acos(c);
        // Weight of a point: G V.H / (N.H N.V) for the density D N.H / (4 V.H).
        const float k = jac * g1v / (nh * nv) * (phi_max / PI);
        float ra = 0.0f, rb = 0.0f;
        for (int j = 0; j < np; ++j) {
            const float vh = vx * sh * std::cos(phi_max * (j + 0.5f) / np) + vz * nh;
            const float nl = 2.0f * vh * nh - vz;
            if (nl <= 0.0f || vh <= 0.0f) continue;
            const float m = 1.0f - vh, m2 = m * m;
            // Schlick's Fresnel F0 + (1 - F0) fc equals F0 (1 - fc) + fc: the first part sums into
            // A, the second into B.
            const float fc = m2 * m2 * m;
            const float w = smith_g1(nl, a2) * vh;
            ra += (1.0f - fc) * w;
            rb += fc * w;
        }
        sa += static_cast<double>(k * ra);
        sb += static_cast<double>(k * rb);
    }
    const int npc = np;
    *out_a = static_cast<float>(sa / (static_cast<double>(nt) * npc));
    *out_b = static_cast<float>(sb / (static_cast<double>(nt) * npc));
}

const float* env_brdf_table(void) {
    // Callers that arrive during the first computation wait here until the table is complete.
    std::call_once(g_once, [] {
        job_run(ENV_BRDF_ROUGH, demo_workers_for_jobs(ENV_BRDF_ROUGH), table_row, nullptr);
    });
    return g_table;
}

void env_brdf_lookup(const float* table, float roughness, float ndotv, float* a, float* b) {
    auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    const float x = std::sqrt(clamp01(ndotv)) * (ENV_BRDF_NV - 1), y = std::sqrt(clamp01(roughness)) * (ENV_BRDF_ROUGH - 1);
    // The last node belongs to the cell before it: x = 63 gives x0 = 62 and fx = 1, so x0 + 1
    // stays inside the table.
    const int x0 = x < ENV_BRDF_NV - 1 ? static_cast<int>(x) : ENV_BRDF_NV - 2;
    const int y0 = y < ENV_BRDF_ROUGH - 1 ? static_cast<int>(y) : ENV_BRDF_ROUGH - 2;
    const float fx = x - x0, fy = y - y0;
    for (int c = 0; c < 2; ++c) {
        auto at = [&](int j, int i) { return table[(static_cast<size_t>(j) * ENV_BRDF_NV + i) * 2 + c]; };
        const float v = (at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx) * (1 - fy) +
                        (at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx) * fy;
        (c == 0 ? *a : *b) = v;
    }
}
