// The mesh shading model evaluated on the CPU, term by term, for comparing
// renders with what the formulas say.
#pragma once

#include <algorithm>
#include <cmath>

#include "scene_math/env_brdf.h"

namespace shader_test {

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 v3(double x, double y, double z) { return V3{x, y, z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator/(V3 a, V3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
inline V3 splat(double s) { return {s, s, s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 normalize(V3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }
inline V3 reflect(V3 i, V3 n) { return i - n * (2.0 * dot(n, i)); }
inline V3 vmax(V3 a, V3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

const double REF_PI = 3.14159265358979;

struct Material {
    V3 base;
    double metallic = 0, roughness = 0.5;  // roughness after bias and clamp
    double specular_level = 0.5, f0_scale = 1.0;
};

inline V3 f0_of(const Material& m) {
    const double f0d = 0.08 * m.specular_level * m.f0_scale;
    return splat(f0d) * (1 - m.metallic) + m.base * m.metallic;
}

inline double clamp_roughness(double r, double bias) { return std::clamp(r + bias, 0.045, 1.0); }

// Scale A and bias B of the environment BRDF: the table's bilinear lookup
// (the table itself is held to the integral by the lighting tests).
inline void env_brdf(double r, double ndotv, double& a_out, double& b_out) {
    float a, b;
    env_brdf_lookup(env_brdf_table(), static_cast<float>(r), static_cast<float>(ndotv), &a, &b);
    a_out = a;
    b_out = b;
}

// Image-based lighting with given irradiance and prefiltered radiance (both
// already times the strength); diffuse_scale carries occlusion and sun.
inline V3 ibl(const Material& m, V3 n, V3 v, V3 irradiance, V3 prefiltered, double diffuse_scale = 1.0) {
    const V3 f0 = f0_of(m);
    const double ndotv = std::max(dot(n, v), 0.001);
    const V3 f = f0 + (vmax(splat(1 - m.roughness), f0) - f0) * std::pow(1 - ndotv, 5.0);
    double a, b;
    env_brdf(m.roughness, ndotv, a, b);
    const V3 kd = (splat(1) - f) * (1 - m.metallic);
    const V3 diffuse = irradiance * (m.base * (1 - m.metallic));
    const V3 fss_ess = f0 * a + splat(b);
    const double ems = 1 - (a + b);
    const V3 favg = f0 + (splat(1) - f0) * (1.0 / 21.0);
    const V3 fms_ems = (fss_ess * favg * ems) / (splat(1) - favg * ems + splat(0.0001));
    const V3 specular = prefiltered * fss_ess + fms_ems * irradiance;
    return kd * diffuse * diffuse_scale + specular;
}

// One point light at world position lp with colour lc seen from camera cam.
inline V3 point_light(const Material& m, V3 n, V3 pos, V3 cam, V3 lp, V3 lc) {
    const V3 v = normalize(cam - pos);
    V3 l = lp - pos;
    const double d2 = dot(l, l);
    l = l * (1.0 / std::sqrt(d2));
    const double att = 1.0 / (4 * REF_PI * d2 + 0.0001);
    const V3 h = normalize(l + v);
    const double ndotl = std::max(dot(n, l), 0.0), ndoth = std::max(dot(n, h), 0.0);
    const double ndotv = std::max(dot(n, v), 0.0001), hdotv = std::max(dot(h, v), 0.0);
    const double alpha = m.roughness * m.roughness, alpha2 = alpha * alpha;
    const double dd = ndoth * ndoth * (alpha2 - 1) + 1;
    const double d = alpha2 / (REF_PI * dd * dd + 0.0001);
    const double k = alpha / 2;
    const double g = ndotl / (ndotl * (1 - k) + k + 0.0001) * ndotv / (ndotv * (1 - k) + k + 0.0001);
    const V3 f0 = f0_of(m);
    const V3 f = f0 + (splat(1) - f0) * std::pow(1 - hdotv, 5.0);
    const V3 specular = f * (d * g / (4 * ndotv * ndotl + 0.0001));
    // The diffuse colour already carries (1 - metallic); the lobe weighs it once more.
    const V3 diff = (splat(1) - f) * (m.base * ((1 - m.metallic) * (1 - m.metallic) / REF_PI));
    return (diff + specular) * lc * (att * ndotl);
}

// The light-less, environment-less fallback.
inline V3 fallback(V3 base, V3 n) {
    const V3 ld = normalize(v3(1, -2, 3));
    return base * (0.15 + 0.85 * std::max(dot(n, ld), 0.0));
}

// Order-2 SH irradiance of one channel's coefficients, before the division
// by pi.
inline double sh_irradiance(const double l[9], V3 n) {
    // Irradiance from radiance coefficients: band l scaled by the clamped
    // cosine's A_l = pi, 2 pi / 3, pi / 4, on the basis of the projection.
    const double y[9] = {0.282095,           0.488603 * n.y,        0.488603 * n.z,
                         0.488603 * n.x,     1.092548 * n.x * n.y,  1.092548 * n.y * n.z,
                         0.315392 * (3 * n.z * n.z - 1), 1.092548 * n.x * n.z, 0.546274 * (n.x * n.x - n.y * n.y)};
    const double band[9] = {REF_PI, 2 * REF_PI / 3, 2 * REF_PI / 3, 2 * REF_PI / 3, REF_PI / 4,
                            REF_PI / 4, REF_PI / 4, REF_PI / 4, REF_PI / 4};
    double e = 0;
    for (int k = 0; k < 9; ++k) e += band[k] * l[k] * y[k];
    return std::max(e, 0.0);
}

}  // namespace shader_test
