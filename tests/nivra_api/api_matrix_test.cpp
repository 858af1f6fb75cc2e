// Matrix functions: products and inverses (also in place), the zero
// determinant, and the projection and view matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lua_harness.h"
#include "nivra_api/nivra_api.h"

namespace {

// Column-major: element (r, c) at 4c + r.
const float kA[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};  // scale, then translate
const float kB[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about Z
// kA * kB by hand: columns of kA applied to the columns of kB.
const float kAB[16] = {0, 3, 0, 0, -2, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};

void expect_matrix(const float* got, const float* want, float tol = 1e-6f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

}  // namespace

TEST(ApiMatrix, MultiplyIntoSeparateAndAliasedOutputs) {
    float out[16];
    nivra_mat4_multiply(out, kA, kB);
    expect_matrix(out, kAB);

    float a[16], b[16];
    memcpy(a, kA, sizeof a);
    nivra_mat4_multiply(a, a, kB);
    expect_matrix(a, kAB);
    memcpy(b, kB, sizeof b);
    nivra_mat4_multiply(b, kA, b);
    expect_matrix(b, kAB);
    // Squaring in place reads the whole input first.
    memcpy(a, kA, sizeof a);
    float sq[16];
    nivra_mat4_multiply(sq, kA, kA);
    nivra_mat4_multiply(a, a, a);
    expect_matrix(a, sq);
}

TEST(ApiMatrix, InvertSeparateAndInPlaceAgree) {
    float inv[16];
    ASSERT_EQ(nivra_mat4_invert(inv, kAB), 1);
    float product[16];
    nivra_mat4_multiply(product, kAB, inv);
    float id[16];
    nivra_mat4_identity(id);
    expect_matrix(product, id);

    float m[16];
    memcpy(m, kAB, sizeof m);
    ASSERT_EQ(nivra_mat4_invert(m, m), 1);
    expect_matrix(m, inv, 0.0f);
}

TEST(ApiMatrix, ZeroDeterminantGivesIdentityAndZero) {
    float m[16];
    memcpy(m, kA, sizeof m);
    m[4] = m[5] = m[6] = m[7] = 0.0f;  // zero column
    float out[16];
    memset(out, 0x7f, sizeof out);
    EXPECT_EQ(nivra_mat4_invert(out, m), 0);
    float id[16];
    nivra_mat4_identity(id);
    expect_matrix(out, id, 0.0f);
    EXPECT_EQ(nivra_mat4_invert(m, m), 0);
    expect_matrix(m, id, 0.0f);

    // A NaN determinant takes the division path.
    float n[16];
    memcpy(n, kA, sizeof n);
    n[0] = NAN;
    EXPECT_EQ(nivra_mat4_invert(out, n), 1);
}

TEST(ApiMatrix, PerspectiveOrthoAndLookAt) {
    float p[16];
    nivra_mat4_perspective(p, static_cast<float>(M_PI / 2), 2.0f, 1.0f, 3.0f);
    const float want_p[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    expect_matrix(p, want_p);

    float o[16];
    nivra_mat4_ortho(o, -2, 2, -1, 1, 1, 5);
    const float want_o[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, 0, 0, -1.5f, 1};
    expect_matrix(o, want_o);

    // Z-up world: a camera on +Y looking at the origin.
    const float eye[3] = {0, 5, 0}, center[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    float v[16];
    nivra_mat4_look_at(v, eye, center, up);
    // side = fwd x up = (0,-1,0) x (0,0,1) = (-1,0,0); upv = side x fwd = (0,0,1).
    const float want_v[16] = {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, -5, 1};
    expect_matrix(v, want_v);
    // The eye maps to the view-space origin.
    const float h[4] = {eye[0], eye[1], eye[2], 1.0f};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(v[r] * h[0] + v[4 + r] * h[1] + v[8 + r] * h[2] + v[12 + r] * h[3], 0.0f, 1e-6f);
    }
}

TEST(ApiMatrix, InPlaceUseFromLua) {
    EXPECT_EQ(lua_eval("local M = D.M "
                       "local a = ffi.new('float[16]', 2,0,0,0, 0,3,0,0, 0,0,4,0, 1,2,3,1) "
                       "local b = ffi.new('float[16]', 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1) "
                       "M.mul(a, a, b) "
                       "local ok = M.inv(a, a) "
                       "local t = {} for i = 0, 15 do t[#t + 1] = string.format('%g', a[i] + 0) end "
                       "return ok .. ':' .. table.concat(t, ',')"),
              "1:0,-0.5,0,0,0.333333,0,0,0,0,0,0.25,0,-0.666667,0.5,-0.75,1");
}
