// 4x4 matrix functions for the scripts: float[16], column-major (element
// 4c + r), OpenGL conventions. Every function reads all of its inputs before
// it writes, so out may be the same array as an input. A null pointer (nil
// from a script) makes a call do nothing (invert returns 0): a script bug
// must not take the host down.
#include <cmath>
#include <cstring>

#include "mathutil/mathutil.h"
#include "nivra_api/nivra_api.h"

// Computes identity, product, inverse, projection and view matrices into an array the caller
// supplies. Identity and product are passed on to mathutil, while the inverse, both projections
// and the view matrix are worked out here. Nothing is kept between calls, so they can be made in
// any order. The inverse alone reports success or failure.
NIVRA_API void nivra_mat4_identity(float* out) {
    if (out) mat4_identity(out);
}

NIVRA_API void nivra_mat4_multiply(float* out, const float* a, const float* b) {
    if (out && a && b) mat4_mul(out, a, b);
}

NIVRA_API int nivra_mat4_invert(float* out, const float* m) {
    if (!out || !m) return 0;
    // The cofactors go into a local array because each one reads entries of m that an in-place
    // result would already have overwritten.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Row 0 of the adjugate times column 0 of m gives the determinant from cofactors already at
    // hand. For a diagonal of 2, 4, 5, 1, inv[0] is 20 and det is 40, so out[0] becomes 20 / 40 =
    // 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) {
        // When out is m, this replaces the caller's matrix with the identity, so a caller that
        // needs the original after a 0 must keep a copy.
        nivra_mat4_identity(out);
        return 0;
    }
    const float inv_det = 1.0f / det;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * inv_det;
    return 1;
}

// fov is the full vertical angle in radians and aspect is width over height. With n = 1 and f = 3,
// out[10] is -2 and out[14] is -3: a point at z = -1 gets depth -1 / 1 = -1, one at z = -3 gets 3
// / 3 = 1.
NIVRA_API void nivra_mat4_perspective(float* out, float fov, float aspect, float n, float f) {
    if (!out) return;
    const float t = tanf(fov / 2.0f);
    memset(out, 0, 16 * sizeof(float));
    out[0] = 1.0f / t / aspect;
    out[5] = 1.0f / t;
    out[10] = (f + n) / (n - f);
    // Makes clip w equal to -z, so the divide by w shrinks what lies farther down the negative z
    // axis.
    out[11] = -1.0f;
    out[14] = 2.0f * f * n / (n - f);
}

// Maps the box to -1..1 on each axis, so the two bounds of each pair must differ. With l = 0 and r
// = 800, out[0] is 0.0025 and out[12] is -1: x = 0 lands on -1 and x = 800 on 1.
NIVRA_API void nivra_mat4_ortho(float* out, float l, float r, float b, float t, float n, float f) {
    if (!out) return;
    memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / (r - l);
    out[5] = 2.0f / (t - b);
    out[10] = -2.0f / (f - n);
    out[12] = -(r + l) / (r - l);
    out[13] = -(t + b) / (t - b);
    out[14] = -(f + n) / (f - n);
    out[15] = 1.0f;
}

namespace {
// Needs a vector of non-zero length, since the length is the divisor.
void normalize3(float* v) {
    const float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void cross3(float* out, const float* a, const float* b) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// Needs eye and center apart and up not parallel to the view direction, or a vector to be
// normalized has no length. up itself need be neither of unit length nor perpendicular.
NIVRA_API void nivra_mat4_look_at(float* out, const float* eye, const float* center,
                                  const float* up) {
    if (!out || !eye || !center || !up) return;
    float fwd[3] = {center[0] - eye[0], center[1] - eye[1], center[2] - eye[2]};
    normalize3(fwd);
    float side[3];
    cross3(side, fwd, up);
    normalize3(side);
    float upv[3];
    // side and fwd are perpendicular unit vectors, so their cross product already has unit length.
    cross3(upv, side, fwd);
    // tz has no minus because the third row is -fwd. With eye (0, 0, 5) looking at the origin, fwd
    // is (0, 0, -1) and tz is -5, which puts the origin five units ahead.
    const float tx = -dot3(side, eye), ty = -dot3(upv, eye), tz = dot3(fwd, eye);
    // The axes are stored as rows: for perpendicular unit axes the transpose is the inverse
    // rotation, which takes world space to view space.
    out[0] = side[0];
    out[4] = side[1];
    out[8] = side[2];
    out[1] = upv[0];
    out[5] = upv[1];
    out[9] = upv[2];
    out[2] = -fwd[0];
    out[6] = -fwd[1];
    out[10] = -fwd[2];
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = tx;
    out[13] = ty;
    out[14] = tz;
    out[15] = 1.0f;
}
