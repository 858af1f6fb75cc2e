// The per-draw transform and colour accessors: a null output pointer (a
// script bug) is ignored whatever the indices, and the model matrix of every
// kind of draw (static, keyed, with offset, camera-following) is the general
// evaluation's.
#include <gtest/gtest.h>

#include <algorithm>

#include "anim_fixture.h"
#include "nivra_api/api_anim.h"
#include "scene_keys/scene_eval.h"

using namespace anim_test;

TEST(MeshOutputs, NullOutputsAreIgnored) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    fx.add_mesh(s);
    SceneMesh& keyed = fx.add_mesh(s);
    fx.set_keys(keyed, {mkey(1, translation(1, 2, 3)), mkey(10, translation(4, 5, 6))});
    SceneMesh& offset = fx.add_mesh(s);
    offset.has_offset_matrix = 1;
    memcpy(offset.offset_matrix, scaling(2, 2, 2).m, sizeof offset.offset_matrix);
    fx.add_mesh(s).follows_camera = 1;
    fx.set_colors(keyed, {{1, {0.5f, 0.25f, 0.125f, 1.0f}}});
    struct Case {
        bool bind;
        int si, mi;
    } cases[] = {{true, 0, 0}, {true, 0, 1}, {true, 0, 2}, {true, 0, 3}, {true, 0, 4},
                 {true, 1, 0}, {true, -1, 0}, {false, 0, 0}};
    for (const Case& c : cases) {
        nivra_api_set_demo(c.bind ? fx.demo() : nullptr);
        nivra_mesh_model(c.si, c.mi, 5.0f, nullptr);
        nivra_mesh_position(c.si, c.mi, 5.0f, nullptr);
        nivra_mesh_color(c.si, c.mi, 5.0f, nullptr);
    }
    // Still alive, and the same calls with somewhere to write do write.
    nivra_api_set_demo(fx.demo());
    float m[16] = {}, p[3] = {}, col[4] = {};
    nivra_mesh_model(0, 1, 10.0f, m);
    nivra_mesh_position(0, 1, 10.0f, p);
    nivra_mesh_color(0, 1, 10.0f, col);
    EXPECT_EQ(m[12], 4.0f);
    EXPECT_EQ(p[1], 5.0f);
    EXPECT_EQ(col[1], 0.25f);
}

TEST(MeshOutputs, ModelMatrixOfEveryKindOfDraw) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    s.cam_keys[0] = mkey(1, translation(0, 0, -5));
    s.cam_key_count = 1;
    fx.add_mesh(s);  // static
    SceneMesh& keyed = fx.add_mesh(s);  // keyed
    fx.set_keys(keyed, {mkey(1, translation(1, 2, 3)), mkey(11, translation(11, 2, 3))});
    SceneMesh& one = fx.add_mesh(s);  // a single key
    fx.set_keys(one, {mkey(4, scaling(3, 3, 3))});
    SceneMesh& offset = fx.add_mesh(s);  // keyed, with an offset matrix
    fx.set_keys(offset, {mkey(1, translation(1, 0, 0))});
    offset.has_offset_matrix = 1;
    memcpy(offset.offset_matrix, scaling(2, 3, 4).m, sizeof offset.offset_matrix);
    fx.add_mesh(s).follows_camera = 1;  // the camera's transform
    const Mat want[5] = {identity(), translation(5, 2, 3), scaling(3, 3, 3),
                         mul(translation(1, 0, 0), scaling(2, 3, 4)), translation(0, 0, -5)};
    for (int mi = 0; mi < 5; ++mi) {
        float got[16], general[16];
        nivra_mesh_model(0, mi, 5.0f, got);
        mesh_compute_model(&s, &s.meshes[mi], 5.0f, general);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(got[i], general[i]) << "draw " << mi << " element " << i;
            EXPECT_FLOAT_EQ(got[i], want[mi].m[i]) << "draw " << mi << " element " << i;
        }
        // A search started anywhere (no hint, the right segment, beyond the
        // keys, a wrong one) blends the same.
        for (int hint : {-1, 0, 1, 7, -5}) {
            float near[16];
            mesh_compute_model_near(&s, &s.meshes[mi], 5.0f, hint, near);
            EXPECT_EQ(memcmp(near, general, sizeof near), 0) << "draw " << mi << " hint " << hint;
        }
    }
}

// The scene's positions in one call are the positions one by one; the count
// asked for is clamped to the scene, and what lies past it is left alone.
TEST(MeshOutputs, PositionsOfTheSceneInOneCall) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    s.cam_keys[0] = mkey(1, translation(0, 0, -5));
    s.cam_key_count = 1;
    fx.add_mesh(s);
    fx.set_keys(fx.add_mesh(s), {mkey(1, translation(1, 2, 3)), mkey(11, translation(11, 2, 3))});
    SceneMesh& offset = fx.add_mesh(s);
    fx.set_keys(offset, {mkey(1, translation(1, 0, 0))});
    offset.has_offset_matrix = 1;
    memcpy(offset.offset_matrix, scaling(2, 3, 4).m, sizeof offset.offset_matrix);
    fx.add_mesh(s).follows_camera = 1;
    const int n = 4;
    for (int asked : {n, 2, n + 3}) {
        float got[3 * (n + 3)];
        for (float& v : got) v = -7.0f;
        const int written = std::min(asked, n);
        EXPECT_EQ(nivra_scene_mesh_positions(0, 5.0f, got, asked), written);
        for (int mi = 0; mi < written; ++mi) {
            float one[3];
            nivra_mesh_position(0, mi, 5.0f, one);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got[3 * mi + k], one[k]) << "draw " << mi;
        }
        for (int i = 3 * written; i < 3 * (n + 3); ++i) EXPECT_EQ(got[i], -7.0f) << asked << " asked, float " << i;
    }
    float out[3 * n];
    EXPECT_EQ(nivra_scene_mesh_positions(1, 5.0f, out, n), 0);
    EXPECT_EQ(nivra_scene_mesh_positions(-1, 5.0f, out, n), 0);
    EXPECT_EQ(nivra_scene_mesh_positions(0, 5.0f, nullptr, n), 0);
    EXPECT_EQ(nivra_scene_mesh_positions(0, 5.0f, out, -2), 0);
}
