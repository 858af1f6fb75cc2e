// Camera and light accessors of the host API.
#include <gtest/gtest.h>

#include <cmath>

#include "anim_fixture.h"
#include "nivra_api/api_anim.h"
#include "scene_keys/driver.h"

using namespace anim_test;

// Scenes 0, 1 and 2 are a camera with no keys, one with keys and one with a driver. Before the
// first key and after the last the nearest key holds, and in between the translation blends
// linearly: frame 5 is halfway from 0 to 10, so z is -5 + 0.5 * -10 = -10.
TEST(Camera, KeyedDrivenAndEmpty) {
    DemoFixture fx;
    Scene& empty = fx.add_scene();
    Scene& keyed = fx.add_scene();
    Scene& driven = fx.add_scene();
    (void)empty;
    Mat a = translation(0, 0, -5), b = translation(0, 0, -15);
    keyed.cam_keys[0] = mkey(0, a);
    keyed.cam_keys[1] = mkey(10, b);
    keyed.cam_key_count = 2;
    driven.cam_keys[0] = mkey(0, a);  // ignored: the driver wins
    driven.cam_key_count = 1;
    driven.cam_driver = fx.driver(1, 2, 3);
    // The channel replaces the driver's base x of 1: at frame 4 it gives 4 * 2 = 8, while y and z
    // stay 2 and 3.
    DemoFixture::add_channel(driven.cam_driver, 0, "frame*2");

    struct Case {
        int si;
        float frame;
        Mat want;
        bool driver;
    } cases[] = {
        {0, 5.0f, identity(), false},
        {1, -3.0f, a, false},
        {1, 5.0f, translation(0, 0, -10), false},
        {1, 50.0f, b, false},
        {2, 4.0f, translation(8, 2, 3), true},
    };
    for (const Case& c : cases) {
        float out[16];
        nivra_cam_interpolate(c.si, c.frame, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], c.want.m[i]) << "scene " << c.si << " element " << i;
        EXPECT_EQ(nivra_cam_has_driver(c.si), c.driver);
    }
}

// Keys take precedence over the static fov, and a single key also holds before and after its own
// frame. Between keys the value is linear: frame 27.5 is three quarters of the way from 1.5 to
// 0.5, which gives 0.75.
TEST(Camera, FieldOfViewTrack) {
    DemoFixture fx;
    Scene& none = fx.add_scene();
    none.fov = 0.7f;
    Scene& one = fx.add_scene();
    one.fov = 0.7f;
    one.fov_keys[0] = ScalarKey{40, 1.2f};
    one.fov_key_count = 1;
    Scene& three = fx.add_scene();
    three.fov = 0.7f;
    three.fov_keys[0] = ScalarKey{10, 0.5f};
    three.fov_keys[1] = ScalarKey{20, 1.5f};
    three.fov_keys[2] = ScalarKey{30, 0.5f};
    three.fov_key_count = 3;
    struct Case {
        int si;
        float frame, want;
    } cases[] = {
        {0, -100.0f, 0.7f}, {0, 15.0f, 0.7f},  {1, 0.0f, 1.2f},   {1, 40.0f, 1.2f},
        {1, 99.0f, 1.2f},   {2, 0.0f, 0.5f},   {2, 10.0f, 0.5f},  {2, 15.0f, 1.0f},
        {2, 20.0f, 1.5f},   {2, 27.5f, 0.75f}, {2, 30.0f, 0.5f},  {2, 31.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nivra_cam_fov_at(c.si, c.frame), c.want) << "scene " << c.si << " @" << c.frame;
    // A frame that is not a number matches no segment and reads the static value.
    EXPECT_EQ(nivra_cam_fov_at(2, NAN), 0.7f);
}

TEST(Camera, Cuts) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    s.cut_frames[0] = 12;
    s.cut_frames[1] = 40;
    s.cut_count = 2;
    EXPECT_EQ(nivra_cam_cut_count(0), 2);
    // The valid indices are 0 and 1. Index 2 equals the count and gives 0, like the negative and
    // the far larger ones.
    struct Case {
        int idx, want;
    } cases[] = {{0, 12}, {1, 40}, {2, 0}, {-1, 0}, {64, 0}, {1 << 30, 0}};
    for (const Case& c : cases) EXPECT_EQ(nivra_cam_cut_frame(0, c.idx), c.want) << c.idx;
}

// The position comes from m[12] to m[14] of the keys. Frame 5 is a quarter of the way from 0 to
// 20, so x is 2.5, z is 4 - 1 = 3, and red falls to 0.75 while blue rises to 0.25.
TEST(Lights, InterpolateAndRadius) {
    DemoFixture fx;
    Scene& s = fx.add_scene();
    LightKey k0{}, k1{};
    k0.frame = 0;
    k1.frame = 20;
    k0.m[12] = 0; k0.m[13] = 2; k0.m[14] = 4;
    k1.m[12] = 10; k1.m[13] = 2; k1.m[14] = 0;
    k0.color[0] = 1; k0.color[1] = 0; k0.color[2] = 0;
    k1.color[0] = 0; k1.color[1] = 0; k1.color[2] = 1;
    fx.add_light(s, {k0, k1}, 0.25f);
    // This light exists, so it keeps its own radius of 2 although its position and colour read 0.
    // An index with no light behind it gives a radius of 1.
    fx.add_light(s, {}, 2.0f);  // a light without keys
    Scene& dark = fx.add_scene();
    (void)dark;

    struct Case {
        int si, li;
        float frame;
        float pos[3], col[3];
        float radius;
    } cases[] = {
        {0, 0, 5.0f, {2.5f, 2, 3}, {0.75f, 0, 0.25f}, 0.25f},
        {0, 0, -1.0f, {0, 2, 4}, {1, 0, 0}, 0.25f},
        {0, 0, 30.0f, {10, 2, 0}, {0, 0, 1}, 0.25f},
        {0, 1, 5.0f, {0, 0, 0}, {0, 0, 0}, 2.0f},
        {0, 2, 5.0f, {0, 0, 0}, {0, 0, 0}, 1.0f},
        {0, 8, 5.0f, {0, 0, 0}, {0, 0, 0}, 1.0f},
        {0, -1, 5.0f, {0, 0, 0}, {0, 0, 0}, 1.0f},
        {1, 0, 5.0f, {0, 0, 0}, {0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        // 42 appears in no expected value, so an output that the call leaves unwritten fails the
        // comparison.
        float pos[3] = {42, 42, 42}, col[3] = {42, 42, 42};
        nivra_light_interpolate(c.si, c.li, c.frame, pos, col);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(pos[j], c.pos[j]) << c.si << "/" << c.li << " @" << c.frame;
            EXPECT_EQ(col[j], c.col[j]) << c.si << "/" << c.li << " @" << c.frame;
        }
        EXPECT_EQ(nivra_light_radius(c.si, c.li), c.radius);
    }
}
