// What a scene takes from Blender's world and colour management: the sun's
// and the bounce light's opt-in tracks, the view transform's tracks, and an environment map turned
// about Z as the world's Mapping node turns it.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <vector>

#include "import_fixture.h"
#include "imp_world.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

const float kAbsent = -7.0f;

float track(const Scene& sc, const char* name) { return scene_scalar_eval(&sc, name, kAbsent, 0.0f); }

// Every scene with a sun asks the player to light surfaces with it; a scene
// without one does not.
TEST(ImportWorld, ASceneWithASunOptsInToItsLight) {
    std::string with_sun, without;
    ASSERT_EQ(import_builder(camera_and_lights(), &with_sun).status, 0);
    ASSERT_EQ(import_builder(textured_box(), &without).status, 0);
    LoadedDemo a, b;
    ASSERT_TRUE(load_demo_file(with_sun, &a));
    ASSERT_TRUE(load_demo_file(without, &b));
    EXPECT_EQ(track(a.demo->scenes[0], "sun_light"), 1.0f);
    EXPECT_EQ(track(b.demo->scenes[0], "sun_light"), kAbsent);
}

// Every scene asks to be lit by the light its surfaces bounce, as Blender's
// renderers light it; a track of that name the timeline gives is kept.
TEST(ImportWorld, EverySceneOptsInToBounceLight) {
    std::string lit, plain;
    ASSERT_EQ(import_builder(camera_and_lights(), &lit).status, 0);
    ASSERT_EQ(import_builder(textured_box(), &plain).status, 0);
    LoadedDemo a, b;
    ASSERT_TRUE(load_demo_file(lit, &a));
    ASSERT_TRUE(load_demo_file(plain, &b));
    EXPECT_EQ(track(a.demo->scenes[0], "bounce_light"), 1.0f);
    EXPECT_EQ(track(b.demo->scenes[0], "bounce_light"), 1.0f);

    const std::string dir = import_temp_dir();
    camera_and_lights().write_gltf(dir + "/a.gltf");
    write_text(dir + "/t.json", R"({"scenes": [
      {"name": "off", "gltf": "a.gltf", "frame_start": 0, "frame_end": 9,
       "tracks": {"bounce_light": [[0, 0.0]]}}]})");
    ASSERT_EQ(run_import(dir + "/t.json -o " + dir + "/out.demo").status, 0);
    LoadedDemo c;
    ASSERT_TRUE(load_demo_file(dir + "/out.demo", &c));
    EXPECT_EQ(track(c.demo->scenes[0], "bounce_light"), 0.0f);
}

// The timeline's "view" becomes four constant tracks; an animated exposure
// the timeline gives as a track of its own wins over the constant; a scene
// without "view" carries none.
TEST(ImportWorld, TheViewTransformBecomesSceneTracks) {
    const std::string dir = import_temp_dir();
    camera_and_lights().write_gltf(dir + "/a.gltf");
    write_text(dir + "/t.json", R"({"scenes": [
      {"name": "filmic", "gltf": "a.gltf", "frame_start": 0, "frame_end": 9,
       "view": {"transform": "Filmic", "look": "Filmic - Medium High Contrast", "exposure": 1.5, "gamma": 1.2}},
      {"name": "standard", "gltf": "a.gltf", "frame_start": 0, "frame_end": 9,
       "view": {"transform": "Standard"}, "tracks": {"view_exposure": [[0, -1.0], [9, 2.0]]}},
      {"name": "plain", "gltf": "a.gltf", "frame_start": 0, "frame_end": 9}]})");
    ASSERT_EQ(run_import(dir + "/t.json -o " + dir + "/out.demo").status, 0);
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/out.demo", &ld));
    const Scene* s = ld.demo->scenes;
    EXPECT_EQ(track(s[0], "view_transform"), 2.0f);
    EXPECT_EQ(track(s[0], "view_look"), 3.0f);
    EXPECT_FLOAT_EQ(track(s[0], "view_exposure"), 1.5f);
    EXPECT_FLOAT_EQ(track(s[0], "view_gamma"), 1.2f);
    EXPECT_EQ(track(s[1], "view_transform"), 1.0f);
    EXPECT_EQ(track(s[1], "view_look"), 0.0f);
    EXPECT_FLOAT_EQ(scene_scalar_eval(&s[1], "view_exposure", kAbsent, 9.0f), 2.0f);
    EXPECT_FLOAT_EQ(track(s[1], "view_gamma"), 1.0f);
    for (const char* name : {"view_transform", "view_look", "view_exposure", "view_gamma"})
        EXPECT_EQ(track(s[2], name), kAbsent) << name;
}

// The lookup direction turned by a about Z before the texture (Blender's
// Mapping node, type Point) reads the map at azimuth phi + a; the turned map
// shows the same at phi. Checked on a map that varies smoothly along u, at
// whole and fractional column shifts, both ways round and past a full turn.
TEST(ImportWorld, ATurnedMapShowsWhatTheTurnedLookupShowed) {
    const int w = 64, h = 4;
    auto value = [](double u) { return float(2.0 + std::sin(2.0 * M_PI * u) + 0.5 * std::cos(4.0 * M_PI * u)); };
    const double pi = M_PI;
    for (double turn : {0.0, 2.0 * pi / 64.0, 2.0 * pi * 5.5 / 64.0, -0.7, 2.0 * pi + 0.3, 2.0 * pi * 1e12 + 0.3}) {
        SCOPED_TRACE(turn);
        std::vector<float> map(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) map[(size_t(y) * w + x) * 3 + k] = value((x + 0.5) / w) * float(k + 1);
        imp_env_turn(map.data(), w, h, turn);
        for (int x = 0; x < w; ++x) {
            // Column x is azimuth phi with u = 0.5 - phi / (2 pi).
            const double u = (x + 0.5) / w;
            const double phi = (0.5 - u) * 2.0 * pi;
            const double u_turned = 0.5 - (phi + turn) / (2.0 * pi);
            const double want = value(u_turned - std::floor(u_turned));
            // Linear blending between columns of a smooth map.
            EXPECT_NEAR(map[(size_t(h - 1) * w + x) * 3 + 2], 3.0 * want, 3.0 * 0.01) << "column " << x;
        }
    }
}

// Two scenes sharing one sky with different turns get a map each; with the
// same turn, one.
TEST(ImportWorld, EachTurnOfASkyIsAMapOfItsOwn) {
    const std::string dir = import_temp_dir();
    camera_and_lights().write_gltf(dir + "/a.gltf");
    std::vector<float> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = 0.1f * float(i % 13);
    ASSERT_NE(stbi_write_hdr((dir + "/sky.hdr").c_str(), 16, 8, 3, rgb.data()), 0);
    write_text(dir + "/t.json", R"({"scenes": [
      {"gltf": "a.gltf", "env": "sky.hdr", "env_turn": 1.0},
      {"gltf": "a.gltf", "env": "sky.hdr", "env_turn": 1.0},
      {"gltf": "a.gltf", "env": "sky.hdr"}]})");
    ASSERT_EQ(run_import(dir + "/t.json -o " + dir + "/out.demo").status, 0);
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/out.demo", &ld));
    EXPECT_EQ(ld.demo->env_count, 2);
}

}  // namespace
