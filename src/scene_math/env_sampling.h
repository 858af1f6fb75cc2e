// Sampling helpers of the image-based lighting precomputation: low-discrepancy
// points, hemisphere and GGX lobe samples, cube-face texel directions and the
// bilinear equirectangular lookup. All are pure functions.
//
// Equirectangular mapping (Z up): u = -atan2(y, x) / (2 pi) + 0.5,
// v = acos(z) / pi; row 0 is the zenith, u wraps, v clamps.
#pragma once

#include <cstdint>

struct EnvVec3 {
    float x, y, z;
};

// (i / n, radical inverse of i in base 2). n > 0.
void env_hammersley(uint32_t i, uint32_t n, float* u, float* v);
// Tangent and bitangent completing the unit normal n to a right-handed frame.
void env_build_basis(EnvVec3 n, EnvVec3* t, EnvVec3* b);
// Cosine-weighted direction around n for the sample point (u, v).
EnvVec3 env_cosine_sample_hemisphere(float u, float v, EnvVec3 n);
// GGX half vector around n for the sample point (u, v); a = roughness^2.
EnvVec3 env_importance_sample_ggx(float u, float v, EnvVec3 n, float roughness);
// Unit direction through the centre of texel (column, row) of a size x size
// cube face (OpenGL face order +X, -X, +Y, -Y, +Z, -Z).
EnvVec3 env_cubemap_dir_from_texel(int face, int column, int row, int size);
// Bilinear RGB of a w x h image (3 floats per texel, rows from the top) in
// direction d; writes out[3]. Columns wrap, rows clamp.
void env_sample_equirect_bilinear(const float* image, int w, int h, EnvVec3 d, float out[3]);
// Lanczos-3 kernel: 1 at 0, 0 for |d| >= 3, else sinc(d) sinc(d / 3).
float env_lanczos3(float d);
