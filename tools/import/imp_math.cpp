// Matrix inverse, camera views and quaternion interpolation.
#include "imp_math.h"

// Inverts affine matrices, derives rigid camera views and blends rotations, all on plain double
// arrays with no shared state. The view code first rebuilds an orthonormal frame from the camera's
// axes, then hands it to the inverse, so the camera's own scale never reaches the result. The
// blend stands apart and renormalises what it returns.
ImpMat imp_affine_inverse(const ImpMat& a) {
    const double* m = a.m;
    double c00 = m[5] * m[10] - m[9] * m[6], c01 = m[8] * m[6] - m[4] * m[10], c02 = m[4] * m[9] - m[8] * m[5];
    double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // The limit is absolute: a uniform scale of 0.001 has determinant 1e-9 and still inverts. The
    // fallback drops the translation too.
    if (std::fabs(det) < 1e-300) return imp_identity();
    double id = 1.0 / det;
    ImpMat r = imp_identity();
    // Inverse of the 3x3 block (column-major: element (row, col) = m[4 col + row]).
    r.m[0] = c00 * id;
    r.m[4] = c01 * id;
    r.m[8] = c02 * id;
    r.m[1] = (m[9] * m[2] - m[1] * m[10]) * id;
    r.m[5] = (m[0] * m[10] - m[8] * m[2]) * id;
    r.m[9] = (m[8] * m[1] - m[0] * m[9]) * id;
    r.m[2] = (m[1] * m[6] - m[5] * m[2]) * id;
    r.m[6] = (m[4] * m[2] - m[0] * m[6]) * id;
    r.m[10] = (m[0] * m[5] - m[4] * m[1]) * id;
    for (int row = 0; row < 3; ++row)
        r.m[12 + row] = -(r.m[row] * m[12] + r.m[4 + row] * m[13] + r.m[8 + row] * m[14]);
    return r;
}

ImpMat imp_view_from_camera(const ImpMat& c) {
    // Gram-Schmidt on the camera's axes: -Z (view direction) is kept exact,
    // then Y (up), and X completes a right-handed frame.
    double z[3] = {c.m[8], c.m[9], c.m[10]}, y[3] = {c.m[4], c.m[5], c.m[6]};
    imp_normalize3(z);
    double d = y[0] * z[0] + y[1] * z[1] + y[2] * z[2];
    // Removes the part of Y along Z, so only Y gives way when the two are not perpendicular.
    for (int i = 0; i < 3; ++i) y[i] -= d * z[i];
    imp_normalize3(y);
    double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
    ImpMat r = imp_identity();
    for (int i = 0; i < 3; ++i) {
        r.m[i] = x[i];
        r.m[4 + i] = y[i];
        r.m[8 + i] = z[i];
        r.m[12 + i] = c.m[12 + i];
    }
    return imp_affine_inverse(r);
}

void imp_quat_slerp(const double a[4], const double b0[4], double t, double out[4]) {
    double b[4] = {b0[0], b0[1], b0[2], b0[3]};
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // b and -b are the same rotation; flipping the sign takes the shorter arc.
    if (dot < 0.0) {
        dot = -dot;
        for (double& v : b) v = -v;
    }
    double wa = 1.0 - t, wb = t;
    // Close to 1 the sine in the divisor nears zero, so the linear weights stay; this also keeps
    // acos within its domain.
    if (dot < 0.9995) {
        double th = std::acos(dot), s = std::sin(th);
        wa = std::sin((1.0 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    double l = 0.0;
    for (int i = 0; i < 4; ++i) {
        out[i] = wa * a[i] + wb * b[i];
        l += out[i] * out[i];
    }
    l = std::sqrt(l);
    if (l > 0.0)
        for (int i = 0; i < 4; ++i) out[i] /= l;
}
