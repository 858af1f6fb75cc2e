// Every exported accessor of this module, called with no demo bound or with an
// index out of range, returns its fixed default and writes it to its outputs.
#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "nivra_api/api_anim.h"

using namespace anim_test;

namespace {

// One row drives the scene, mesh and light checks together, and the test works out from the demo's
// counts which of them apply. Every row of the table is bad for meshes and lights; the scene
// checks run only for the rows with no demo or a bad si.
struct BadIndex {
    const char* what;
    bool bind_demo;
    int si, mi, li;
};

// The demo built below has 2 scenes; scene 0 has 3 meshes and 2 lights.
const BadIndex kBad[] = {
    {"no demo", false, 0, 0, 0},
    {"scene -1", true, -1, 0, 0},
    {"scene == count", true, 2, 0, 0},
    {"scene beyond capacity", true, 16, 0, 0},
    {"scene huge", true, 1 << 30, 0, 0},
    {"mesh -1", true, 0, -1, -1},
    {"mesh == count", true, 0, 3, 2},
    {"mesh beyond capacity", true, 0, 4096, 8},
    {"mesh in an empty scene", true, 1, 0, 0},
};

// 42 differs from each default tested here, so an output that is not written shows up.
void fill(float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = 42.0f;
}

}  // namespace

// The tracks, lights and driver hold values unlike the defaults, such as 0.25 against an env
// strength of 1, so reading real data for a bad index would fail.
TEST(AccessorDefaults, BadIndicesAndNoDemo) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    fx.add_scene();
    for (int i = 0; i < 3; ++i) {
        SceneMesh& m = fx.add_mesh(s);
        fx.set_keys(m, {mkey(0, translation(1, 2, 3))});
        fx.set_colors(m, {ColorKey{0, {0.5f, 0.5f, 0.5f, 0.5f}}});
        // Frame 55, which the visibility checks use, lies inside 50 to 60, so a good index reads
        // as visible there and a bad one must not.
        fx.set_vis(m, s, {{50, 60}});
        m.radius = 1.0f;
        fx.add_scalar(m.scalars, m.scalar_count, "x", {{0, 3.0f}});
    }
    fx.add_scalar(s.scalars, s.scalar_count, "env_bg_strength", {{0, 0.25f}});
    fx.add_scalar(s.scalars, s.scalar_count, "env_light_strength", {{0, 0.25f}});
    LightKey lk{};
    lk.m[12] = 5;
    lk.color[0] = 1;
    fx.add_light(s, {lk}, 3.0f);
    fx.add_light(s, {lk}, 3.0f);
    s.cam_driver = fx.driver(1, 2, 3);
    s.fov_keys[0] = ScalarKey{0, 0.3f};
    s.fov_key_count = 1;
    s.cut_frames[0] = 9;
    s.cut_count = 1;
    // Six planes of four floats each. A mesh at x = 1 with radius 1 is at 1 - 100 = -99 from plane
    // 0, below -1, so it is culled. The other five planes have a zero normal and a distance of 1,
    // so they cull nothing.
    float everything_out[24] = {0, 0, 0, -100};  // culls anything with x < 100 - R
    for (int p = 1; p < 6; ++p) everything_out[4 * p + 3] = 1.0f;
    everything_out[0] = 1.0f;

    for (const BadIndex& b : kBad) {
        SCOPED_TRACE(b.what);
        nivra_api_set_demo(b.bind_demo ? fx.demo() : nullptr);
        bool scene_bad = !b.bind_demo || b.si < 0 || b.si >= 2;
        // Scene 1 has no meshes, so there even index 0 is bad. A bad scene makes its mesh index
        // bad whatever the number.
        bool mesh_bad = scene_bad || b.mi < 0 || b.mi >= (b.si == 0 ? 3 : 0);
        bool light_bad = scene_bad || b.li < 0 || b.li >= (b.si == 0 ? 2 : 0);
        float m[16], v3[3], v3b[3], v4[4];

        if (scene_bad) {
            fill(m, 16);
            nivra_cam_interpolate(b.si, 1.0f, m);
            // Indices 0, 5, 10 and 15 are the diagonal, so this expects the identity.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
            EXPECT_FALSE(nivra_cam_has_driver(b.si));
            EXPECT_EQ(nivra_cam_fov_at(b.si, 1.0f), 1.0f);
            EXPECT_EQ(nivra_cam_cut_count(b.si), 0);
            EXPECT_EQ(nivra_cam_cut_frame(b.si, 0), 0);
            EXPECT_EQ(nivra_scene_visible_count(b.si, 55.0f), 0);
            // The named lookup hands back the caller's own fallback of -7, while the two env
            // accessors after it take none and give 1.
            EXPECT_EQ(nivra_scene_scalar(b.si, "env_bg_strength", -7.0f, 1.0f), -7.0f);
            EXPECT_EQ(nivra_scene_env_bg_strength_at(b.si, 1.0f), 1.0f);
            EXPECT_EQ(nivra_scene_env_light_strength_at(b.si, 1.0f), 1.0f);
        }
        if (mesh_bad) {
            fill(m, 16);
            nivra_mesh_model(b.si, b.mi, 1.0f, m);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
            fill(v3, 3);
            nivra_mesh_position(b.si, b.mi, 1.0f, v3);
            for (float v : v3) EXPECT_EQ(v, 0.0f);
            fill(v4, 4);
            nivra_mesh_color(b.si, b.mi, 1.0f, v4);
            for (float v : v4) EXPECT_EQ(v, 1.0f);
            EXPECT_FALSE(nivra_mesh_visible(b.si, b.mi, 55.0f));
            // A bad index is reported as not culled, though these same planes do cull the demo's
            // real meshes.
            EXPECT_FALSE(nivra_mesh_frustum_cull(b.si, b.mi, 1.0f, everything_out));
            fill(v3, 3);
            fill(v3b, 3);
            nivra_mesh_triplanar_bbox(b.si, b.mi, v3, v3b);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(v3[j], 0.0f);
                EXPECT_EQ(v3b[j], 1.0f);
            }
            EXPECT_EQ(nivra_mesh_scalar(b.si, b.mi, "x", -7.0f, 1.0f), -7.0f);
        }
        if (light_bad) {
            fill(v3, 3);
            fill(v3b, 3);
            nivra_light_interpolate(b.si, b.li, 1.0f, v3, v3b);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(v3[j], 0.0f);
                EXPECT_EQ(v3b[j], 0.0f);
            }
            EXPECT_EQ(nivra_light_radius(b.si, b.li), 1.0f);
        }
    }

    // The same calls with good indices give the demo's values, so the table
    // above is not passing by accident.
    nivra_api_set_demo(fx.demo());
    float m[16], v3[3], v3b[3], v4[4];
    nivra_mesh_model(0, 2, 1.0f, m);
    EXPECT_EQ(m[12], 1.0f);
    nivra_mesh_color(0, 2, 1.0f, v4);
    EXPECT_EQ(v4[0], 0.5f);
    EXPECT_TRUE(nivra_mesh_visible(0, 2, 55.0f));
    EXPECT_TRUE(nivra_mesh_frustum_cull(0, 2, 1.0f, everything_out));
    // The mesh's track holds 3, so getting -7 here would mean the name was not found.
    EXPECT_EQ(nivra_mesh_scalar(0, 2, "x", -7.0f, 1.0f), 3.0f);
    EXPECT_EQ(nivra_scene_visible_count(0, 55.0f), 3);
    EXPECT_EQ(nivra_scene_env_bg_strength_at(0, 1.0f), 0.25f);
    EXPECT_TRUE(nivra_cam_has_driver(0));
    EXPECT_EQ(nivra_cam_fov_at(0, 1.0f), 0.3f);
    EXPECT_EQ(nivra_cam_cut_frame(0, 0), 9);
    // Light 1 has a single key at frame 0, whose m[12] is 5.
    nivra_light_interpolate(0, 1, 0.0f, v3, v3b);
    EXPECT_EQ(v3[0], 5.0f);
    EXPECT_EQ(nivra_light_radius(0, 1), 3.0f);
    // The driver has no channels, so its base location gives x = 1.
    nivra_cam_interpolate(0, 0.0f, m);
    EXPECT_EQ(m[12], 1.0f);
}
