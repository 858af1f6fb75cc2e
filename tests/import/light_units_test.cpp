// A glTF point light lights a surface as its units say: I candela at
// distance d give I / d^2 lux, and the surface's radiance is its BRDF times
// that times the cosine, as glTF's reference viewers shade it. Imported,
// loaded and rendered by the player, the pixels match that evaluation.
#include <gtest/gtest.h>

#include <cmath>

#include "import_fixture.h"
#include "render/render_harness.h"
#include "scenes.h"
#include "shaders/shading_reference.h"

namespace {

using shader_test::V3;
using shader_test::v3;

const double kCandela = 2.0;
const V3 kLight = v3(0.5, 0.3, 2.0);  // glTF world, in front of the wall

// A 20 x 20 wall in the plane z = 0 facing +Z (grey 0.8, metallic 0,
// roughness 0.5), a point light of kCandela at kLight, camera "Cam" at
// (0, 0, 5) looking along -Z with a vertical field of view of 0.8.
GltfBuilder lit_wall() {
    GltfBuilder g;
    int mat = g.add("materials", {{"name", "Wall"},
                                  {"doubleSided", true},
                                  {"pbrMetallicRoughness",
                                   {{"baseColorFactor", {0.8, 0.8, 0.8, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.5}}}});
    json prim = {{"attributes",
                  {{"POSITION", g.floats({-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0}, "VEC3", true)},
                   {"NORMAL", g.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")}}},
                 {"indices", g.ushorts({0, 1, 2, 0, 2, 3}, "SCALAR")},
                 {"material", mat}};
    int wall = g.add("nodes", {{"name", "Wall"}, {"mesh", g.add("meshes", {{"name", "Wall"}, {"primitives", {prim}}})}});
    int cam = g.add("cameras", {{"name", "Cam"}, {"type", "perspective"},
                                {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}});
    int n_cam = g.add("nodes", {{"name", "Cam"}, {"camera", cam}, {"translation", {0, 0, 5}}});
    g.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    json bulb_light = {{"name", "Bulb"}, {"type", "point"}, {"intensity", kCandela}};
    g.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", json::array({bulb_light})}}}};
    int bulb = g.add("nodes", {{"name", "Bulb"},
                               {"translation", {kLight.x, kLight.y, kLight.z}},
                               {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    add_scene(&g, {wall, n_cam, bulb});
    return g;
}

TEST(ImportLightUnits, CandelaLightTheWallAsTheirUnitsSay) {
    ASSERT_TRUE(render_test::ready()) << "no GL context";
    std::string dir = import_temp_dir();
    lit_wall().write_glb(dir + "/wall.glb");
    ProcessResult r = run_import(dir + "/wall.glb -o " + dir + "/wall.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    render_test::LoadedDemo demo(dir + "/wall.demo");
    ASSERT_TRUE(demo.ok());
    render_test::Frame f;
    ASSERT_TRUE(render_test::render(0.0f, &f));
    render_test::save_still(f, "import_light_units");
    const shader_test::Material mat{v3(0.8, 0.8, 0.8), 0.0, 0.5};
    const double h = std::tan(0.4), aspect = double(render_test::WIN_W) / render_test::WIN_H;
    int checked = 0;
    for (int y = 1; y < render_test::WIN_H; y += 4)
        for (int x = 1; x < render_test::WIN_W; x += 4) {
            const V3 pos = v3(((x + 0.5) / render_test::WIN_W * 2 - 1) * aspect * h * 5,
                              ((y + 0.5) / render_test::WIN_H * 2 - 1) * h * 5, 0);
            // Near the light's foot only (within 14 degrees of it): further
            // out the point-shadow taps of the wall on itself darken it.
            const double dx = pos.x - kLight.x, dy = pos.y - kLight.y;
            if (dx * dx + dy * dy > 0.5 * 0.5) continue;
            // The reference divides a colour by 4 pi d^2: 4 pi I makes it I / d^2.
            const V3 lit = shader_test::point_light(mat, v3(0, 0, 1), pos, v3(0, 0, 5), kLight,
                                                    shader_test::splat(4 * M_PI * kCandela));
            const double l[3] = {lit.x, lit.y, lit.z};
            for (int ch = 0; ch < 3; ++ch) {
                const int low = render_test::srgb_code(l[ch] - 1.0 / 255) - 3;
                const int high = render_test::srgb_code(l[ch] + 1.0 / 255) + 3;
                const int got = f.at(x, y, ch);
                EXPECT_TRUE(got >= low && got <= high)
                    << "at " << x << "," << y << " ch " << ch << ": " << got << " outside " << low << ".." << high;
            }
            ++checked;
        }
    EXPECT_GT(checked, 8);
}

// Blender's exporter in its default "Standard" lighting mode writes 683
// times Blender's strengths; the file cannot say which mode it was, so strong
// lights from that exporter get one note naming the option to choose.
TEST(ImportLightUnits, BlenderStandardModeLightsGetOneNote) {
    const std::string blender = "Khronos glTF Blender I/O v3.4.50";
    struct Case {
        std::string generator;
        double candela;  // of the point light "Bulb"
        double lux;      // of a sun "Day"; 0: none
        bool note;
    } cases[] = {
        {blender, 1000 * 683 / (4 * M_PI), 0, true},   // Blender's default 1000 W lamp, Standard
        {blender, 0.5, 683.0, true},                   // a sun of strength 1, Standard
        {blender, 500 / (4 * M_PI), 3.0, false},       // 500 W and sun 3, Unitless
        {"nivra tests", 1000 * 683 / (4 * M_PI), 683.0, false},
    };
    for (const Case& c : cases) {
        GltfBuilder g = lit_wall();
        g.doc["asset"]["generator"] = c.generator;
        auto& lights = g.doc["extensions"]["KHR_lights_punctual"]["lights"];
        lights[0]["intensity"] = c.candela;
        if (c.lux > 0) {
            lights.push_back({{"name", "Day"}, {"type", "directional"}, {"intensity", c.lux}});
            int day = g.add("nodes", {{"name", "Day"}, {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}});
            g.doc["scenes"][0]["nodes"].push_back(day);
        }
        std::string demo;
        ProcessResult r = import_builder(g, &demo);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string option = "export with Lighting Mode \"Unitless\" for Blender's own strengths";
        size_t at = r.out.find(option);
        EXPECT_EQ(at != std::string::npos, c.note) << c.generator << " " << c.candela << " " << c.lux << "\n" << r.out;
        if (at != std::string::npos) {
            EXPECT_EQ(r.out.find(option, at + 1), std::string::npos) << "one note\n" << r.out;
            EXPECT_NE(r.out.find(c.candela > 500 ? "light 'Bulb'" : "light 'Day'"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
