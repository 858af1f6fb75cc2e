/*
 * Supplies the directions and lookups for filtering an environment map. env_hammersley gives point
 * pairs of the kind the two hemisphere samplers take as u and v; they build a local direction and
 * turn it into the frame that env_build_basis sets up around n. env_cubemap_dir_from_texel gives
 * the direction of a cube texel, and env_sample_equirect_bilinear reads a Z-up panorama along a
 * direction. The functions share no mutable state, so threads may call them freely.
 */
#include "scene_math/env_sampling.h"

#include <cmath>

namespace {

const float PI = 3.14159265358979323846f;

EnvVec3 cross(EnvVec3 a, EnvVec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit vector, or +Z when the input is too short to give a direction.
EnvVec3 normalise_or_up(EnvVec3 a) {
    const float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (len <= 1e-8f) return {0.0f, 0.0f, 1.0f};
    return {a.x / len, a.y / len, a.z / len};
}

int wrap_index(int i, int n) {
    const int m = i % n;
    return m < 0 ? m + n : m;
}

int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

void env_hammersley(uint32_t i, uint32_t n, float* u, float* v) {
    uint32_t bits = i;
    // The swaps reverse the 32 bits and the last factor, 2^-32, makes them a fraction: i = 1 gives
    // 0.5, i = 2 gives 0.25, i = 3 gives 0.75.
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    *u = static_cast<float>(i) / static_cast<float>(n);
    *v = static_cast<float>(bits) * 2.3283064365386963e-10f;
}

void env_build_basis(EnvVec3 n, EnvVec3* t, EnvVec3* b) {
    // Near the poles n is almost parallel to Z and the cross product would lose its direction, so
    // X takes over as the helper axis.
    const EnvVec3 up = std::fabs(n.z) < 0.999f ? EnvVec3{0.0f, 0.0f, 1.0f} : EnvVec3{1.0f, 0.0f, 0.0f};
    const EnvVec3 c = cross(up, n);
    const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    *t = len <= 1e-8f ? EnvVec3{0.0f, 0.0f, 1.0f} : EnvVec3{c.x / len, c.y / len, c.z / len};
    *b = cross(n, *t);
}

EnvVec3 env_cosine_sample_hemisphere(float u, float v, EnvVec3 n) {
    EnvVec3 t, b;
    env_build_basis(n, &t, &b);
    const float phi = 2.0f * PI * u;
    // A disc point of radius sqrt(v) lifted onto the hemisphere gives a density proportional to
    // the cosine with n; v = 0 is n itself.
    const float r = std::sqrt(v);
    const float cx = r * std::cos(phi), cy = r * std::sin(phi), cz = std::sqrt(1.0f - v);
    return normalise_or_up({t.x * cx + b.x * cy + n.x * cz, t.y * cx + b.y * cy + n.y * cz,
                            t.z * cx + b.z * cy + n.z * cz});
}

EnvVec3 env_importance_sample_ggx(float u, float v, EnvVec3 n, float roughness) {
    EnvVec3 t, b;
    env_build_basis(n, &t, &b);
    const float a = roughness * roughness;
    // Inverse CDF of the GGX lobe: v = 0 gives cos_t = 1, and roughness 1 reduces it to sqrt(1 -
    // v). The result is a half vector, so a caller that wants a light direction must still reflect
    // the view about it.
    const float cos_t = std::sqrt((1.0f - v) / ((a * a - 1.0f) * v + 1.0f));
    // Rounding can push cos_t slightly above 1; fmax keeps the square root from returning NaN.
    const float sin_t = std::sqrt(std::fmax(1.0f - cos_t * cos_t, 0.0f));
    const float phi = 2.0f * PI * u;
    const float hx = sin_t * std::cos(phi), hy = sin_t * std::sin(phi);
    return normalise_or_up({t.x * hx + b.x * hy + n.x * cos_t, t.y * hx + b.y * hy + n.y * cos_t,
                            t.z * hx + b.z * hy + n.z * cos_t});
}

EnvVec3 env_cubemap_dir_from_texel(int face, int column, int row, int size) {
    // Texel centres map into (-1, 1): with size 4, column 0 gives -0.75 and column 3 gives 0.75.
    const float s = (static_cast<float>(column) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
    const float t = (static_cast<float>(row) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
    EnvVec3 d;
    switch (face) {
        case 0: d = {1.0f, -t, -s}; break;
        case 1: d = {-1.0f, -t, s}; break;
        case 2: d = {s, 1.0f, t}; break;
        case 3: d = {s, -1.0f, -t}; break;
        case 4: d = {s, -t, 1.0f}; break;
        default: d = {-s, -t, -1.0f}; break;
    }
    return normalise_or_up(d);
}

void env_sample_equirect_bilinear(const float* image, int w, int h, EnvVec3 d, float out[3]) {
    // A unit vector can exceed 1 by rounding, and acos would then return NaN.
    const float z = d.z < -1.0f ? -1.0f : (d.z > 1.0f ? 1.0f : d.z);
    // +X falls in the middle of the image, and the column drops as the azimuth grows towards +Y.
    // The 0.5 taken off puts whole numbers at texel centres.
    const float x = (-std::atan2(d.y, d.x) / (2.0f * PI) + 0.5f) * static_cast<float>(w) - 0.5f;
    const float y = std::acos(z) / PI * static_cast<float>(h) - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    // Columns wrap across the seam at -X, while rows stop at the poles.
    const int c0 = wrap_index(x0, w), c1 = wrap_index(x0 + 1, w);
    const int r0 = clamp_index(y0, h), r1 = clamp_index(y0 + 1, h);
    const float* p00 = image + (static_cast<size_t>(r0) * w + c0) * 3;
    const float* p10 = image + (static_cast<size_t>(r0) * w + c1) * 3;
    const float* p01 = image + (static_cast<size_t>(r1) * w + c0) * 3;
    const float* p11 = image + (static_cast<size_t>(r1) * w + c1) * 3;
    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < 3; ++c) out[c] = p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11;
}

float env_lanczos3(float d) {
    // The formula below would be 0 / 0 here; its limit is 1.
    if (d == 0.0f) return 1.0f;
    if (std::fabs(d) >= 3.0f) return 0.0f;
    const float a = PI * d, b = PI * d / 3.0f;
    return (std::sin(a) / a) * (std::sin(b) / b);
}
