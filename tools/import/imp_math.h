// Small double-precision matrix and quaternion helpers for the importer.
// Matrices are 16 doubles, column-major (element 4c + r), as the player's.
#pragma once

#include <cmath>

struct ImpMat {
    double m[16];
};

inline ImpMat imp_identity() {
    ImpMat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
    return r;
}

inline ImpMat imp_mul(const ImpMat& a, const ImpMat& b) {
    ImpMat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a.m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = s;
        }
    return r;
}

// translation x rotation (unit quaternion x, y, z, w) x scale.
inline ImpMat imp_trs(const double t[3], const double q[4], const double s[3]) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    ImpMat r = imp_identity();
    r.m[0] = (1 - 2 * (y * y + z * z)) * s[0];
    r.m[1] = 2 * (x * y + z * w) * s[0];
    r.m[2] = 2 * (x * z - y * w) * s[0];
    r.m[4] = 2 * (x * y - z * w) * s[1];
    r.m[5] = (1 - 2 * (x * x + z * z)) * s[1];
    r.m[6] = 2 * (y * z + x * w) * s[1];
    r.m[8] = 2 * (x * z + y * w) * s[2];
    r.m[9] = 2 * (y * z - x * w) * s[2];
    r.m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    r.m[12] = t[0], r.m[13] = t[1], r.m[14] = t[2];
    return r;
}

// glTF worlds are Y-up, the player's Z-up: a quarter turn about +X maps
// (x, y, z) to (x, -z, y), which is exactly the inverse of what Blender's
// exporter does on the way out.
inline ImpMat imp_y_up_to_z_up() {
    ImpMat r{};
    r.m[0] = 1.0;   // x -> x
    r.m[6] = 1.0;   // y -> z
    r.m[9] = -1.0;  // z -> -y
    r.m[15] = 1.0;
    return r;
}

inline void imp_transform_point(const ImpMat& a, const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = a.m[r] * p[0] + a.m[4 + r] * p[1] + a.m[8 + r] * p[2] + a.m[12 + r];
}

inline void imp_transform_dir(const ImpMat& a, const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = a.m[r] * p[0] + a.m[4 + r] * p[1] + a.m[8 + r] * p[2];
}

inline void imp_normalize3(double v[3]) {
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-30)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

// Inverse of an affine matrix (upper 3x3 inverted by cofactors); the identity
// when it is singular.
ImpMat imp_affine_inverse(const ImpMat& a);

// A camera's view matrix from its camera-to-world matrix: scale and shear are
// dropped (the rotation is re-orthonormalised) so that the view is rigid.
ImpMat imp_view_from_camera(const ImpMat& cam_to_world);

// Normalised linear blend (the glTF rule for rotations is slerp; this is the
// exact slerp, falling back to nlerp for nearly equal quaternions).
void imp_quat_slerp(const double a[4], const double b[4], double t, double out[4]);
