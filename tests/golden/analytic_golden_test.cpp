// Writer-made scenes whose pictures are simple enough to reason about, pinned
// like the built-in demo's: a wall of one colour under a uniform sky, the
// uniform sky itself, one point light on a wall, and a texture whose
// quadrants tell up from down and left from right. Each picture is also
// checked for what it must show whatever the driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "golden/golden_fixture.h"
#include "scene_cache/cache_switch.h"
#include "support/temp_dir.h"

namespace {

#ifdef NIVRA_REDUCED_RENDERS
// The sanitizer build loads the scenes through the asset caches in their
// shared directory: the flat colour and the texture have the same sky, whose
// lighting is then convolved once (a quarter of a minute there) and read
// back from the cache the second time.
const bool kThroughCaches = true;
#else
const bool kThroughCaches = false;
#endif

float* identity(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

// One scene of frames 0..10 seen by an identity camera (at the origin,
// looking down -Z).
DwDemo base_demo(const char* name) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 10;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, name);
    s.frame_start = 0;
    s.frame_end = 10;
    float id[16];
    s.camera.keys = {dw_key_from_matrix(0, identity(id))};
    d.strips = {{0, 1, 0, 11, 0}};
    return d;
}

// An environment of the same radiance in every direction, lighting the scene
// and drawn as its sky, without a sun.
void uniform_sky(DwDemo* d, float radiance) {
    const int w = 32, h = 16;
    std::vector<float> sky(size_t(w) * h * 3, radiance);
    DwEnv env;
    dw_avif_encode_env(sky.data(), w, h, &env.image);
    env.sun_color[0] = env.sun_color[1] = env.sun_color[2] = 0.0f;
    d->envs = {env};
    DwScene& s = d->scenes[0];
    s.has_env = true;
    s.env.env_bg = 0;
    s.env.env_light = 0;
}

// A flat box facing the camera, filling the view, at depth z.
DwObject wall(float z) {
    DwObject o = dw_object(0);
    const float scale[3] = {8.0f, 8.0f, 0.2f};
    o.track.keys = {dw_key(0, 0, 0, z, nullptr, scale)};
    return o;
}

DwDemo flat_colour(void) {
    DwDemo d = base_demo("flat");
    uniform_sky(&d, 1.0f);
    DwObject o = wall(-6.0f);
    o.materials[0].color_keys = {{0, {0.8f, 0.3f, 0.1f, 1.0f}}};
    o.materials[0].roughness = 1.0f;
    o.materials[0].specular = 0.0f;
    d.scenes[0].objects.push_back(o);
    return d;
}

DwDemo sky_only(void) {
    DwDemo d = base_demo("sky");
    uniform_sky(&d, 0.5f);
    return d;
}

DwDemo point_light(void) {
    DwDemo d = base_demo("light");
    DwObject o = wall(-6.0f);
    o.materials[0].roughness = 0.8f;
    d.scenes[0].objects.push_back(o);
    DwLight l;
    l.track.keys = {dw_key(0, 0.5f, 0.3f, -4.5f)};
    l.colors = {{6, 6, 6}};
    d.scenes[0].lights.push_back(l);
    return d;
}

// 8 x 8 texels: red top left, green top right, blue bottom left, white
// bottom right (rows top first, as the image is written).
DwDemo texture_orientation(void) {
    DwDemo d = base_demo("texture");
    uniform_sky(&d, 1.0f);
    std::vector<uint8_t> px(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &px[size_t(y * 8 + x) * 4];
            const bool top = y < 4, left = x < 4;
            p[0] = (top && left) || (!top && !left) ? 255 : 0;
            p[1] = (top && !left) || (!top && !left) ? 255 : 0;
            p[2] = !top ? 255 : 0;
            p[3] = 255;
        }
    }
    DwTexture t;
    t.name = "quadrants";
    dw_avif_encode_rgba8(px.data(), 8, 8, &t.image);
    d.textures = {t};
    DwObject o = dw_object(0);
    o.track.keys = {dw_key(0, 0, 0, -3.5f)};
    o.materials[0].tex = 0;
    o.materials[0].roughness = 1.0f;
    o.materials[0].specular = 0.0f;
    d.scenes[0].objects.push_back(o);
    return d;
}

// Pixel (x, y) of a picture, top row first.
const uint8_t* at(const GoldenImage& img, int x, int y) { return &img.rgb[(size_t(y) * img.w + x) * 3]; }

// Every pixel within `codes` of the first (the tonemap's dither moves a code).
void expect_uniform(const GoldenImage& img, int codes) {
    const uint8_t* first = at(img, 0, 0);
    int worst = 0;
    for (size_t i = 0; i < img.rgb.size(); ++i) worst = std::max(worst, std::abs(int(img.rgb[i]) - int(first[i % 3])));
    EXPECT_LE(worst, codes);
}

void check_flat(const GoldenImage& img) {
    expect_uniform(img, 3);
    const uint8_t* p = at(img, 0, 0);
    EXPECT_GT(p[0], p[1]);  // the wall's colour is red over green over blue
    EXPECT_GT(p[1], p[2]);
}

void check_sky(const GoldenImage& img) {
    expect_uniform(img, 3);
    const uint8_t* p = at(img, 0, 0);
    EXPECT_NEAR(p[0], p[1], 2);  // grey
    EXPECT_NEAR(p[1], p[2], 2);
}

// The pool of light sits around the light's projection, right of and above
// the centre, and fades towards the corners.
void check_light(const GoldenImage& img) {
    const int cx = img.w / 2 + 18, cy = img.h / 2 - 11;
    const int centre = at(img, cx, cy)[0];
    for (int corner : {int(at(img, 0, 0)[0]), int(at(img, img.w - 1, img.h - 1)[0])}) EXPECT_GT(centre, corner + 40);
}

// The texture's quadrants in their places: the camera sees the face of the
// box that the image lies on upright.
void check_texture(const GoldenImage& img) {
    const int l = img.w / 2 - 42, r = img.w / 2 + 42, t = img.h / 2 - 42, b = img.h / 2 + 42;
    const struct {
        int x, y;
        bool red, green, blue;
    } quads[] = {{l, t, true, false, false}, {r, t, false, true, false}, {l, b, false, false, true}, {r, b, true, true, true}};
    for (const auto& q : quads) {
        const uint8_t* p = at(img, q.x, q.y);
        SCOPED_TRACE(std::to_string(q.x) + "," + std::to_string(q.y));
        EXPECT_EQ(p[0] > 128, q.red);
        EXPECT_EQ(p[1] > 128, q.green);
        EXPECT_EQ(p[2] > 128, q.blue);
    }
}

}  // namespace

TEST(AnalyticGolden, WriterMadeScenesMatchTheirGoldenImages) {
    ASSERT_TRUE(golden_start());
    const std::string dir = test_make_temp_dir("golden");
    ASSERT_NE(dir, "");
    const struct {
        const char* name;
        DwDemo (*make)(void);
        void (*check)(const GoldenImage&);
    } scenes[] = {
        {"analytic_flat_colour", flat_colour, check_flat},
        {"analytic_uniform_sky", sky_only, check_sky},
        {"analytic_point_light", point_light, check_light},
        {"analytic_texture_orientation", texture_orientation, check_texture},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        const std::string path = dir + "/" + s.name + ".demo";
        ASSERT_TRUE(dw_write_file(s.make(), path.c_str()));
        scene_cache_set_enabled(kThroughCaches);
        Demo* demo = golden_load(path);
        scene_cache_set_enabled(false);
        ASSERT_NE(demo, nullptr);
        const GoldenImage img = golden_render(5.0f);
        golden_unload(demo);
        ASSERT_EQ(img.w, kGoldenW);
        s.check(img);
        EXPECT_EQ(golden_check(s.name, img), "");
    }
    test_remove_temp_dir(dir);
}
