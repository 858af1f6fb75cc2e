// Animated camera lenses: Blender writes an animated focal length as a
// KHR_animation_pointer channel on the camera's yfov (or ymag). The imported
// demo carries field-of-view keys; the values are read back through the
// inspector at chosen frames and compared with the glTF's own curve.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "import_fixture.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

// A channel animating `pointer` through a sampler of animation 0.
void add_pointer_channel(GltfBuilder* g, const std::string& pointer, const std::vector<float>& times,
                         const std::vector<float>& values, const char* interpolation = "LINEAR") {
    if (!g->doc.contains("animations"))
        g->add("animations", {{"name", "CameraAction"}, {"channels", json::array()}, {"samplers", json::array()}});
    json& a = g->doc["animations"][0];
    int in = g->floats(times, "SCALAR", true), out = g->floats(values, "SCALAR");
    a["samplers"].push_back({{"input", in}, {"output", out}, {"interpolation", interpolation}});
    a["channels"].push_back({{"sampler", a["samplers"].size() - 1},
                             {"target", {{"path", "pointer"}, {"extensions", {{"KHR_animation_pointer", {{"pointer", pointer}}}}}}}});
    g->doc["extensionsUsed"] = {"KHR_animation_pointer"};
}

// A cube and camera "Zoom" of the given glTF camera object, which also
// dollies along glTF Z over the same second.
GltfBuilder lens_scene(const json& camera) {
    GltfBuilder g;
    int cam = g.add("cameras", camera);
    int node = g.add("nodes", {{"name", "Zoom"}, {"camera", cam}, {"translation", {0, 1, 5}}});
    int mesh = add_cube_mesh(&g, -1);
    int cube = g.add("nodes", {{"name", "Cube"}, {"mesh", mesh}});
    add_channel(&g, node, "translation", {0, 1}, {0, 1, 5, 0, 1, 3});
    add_scene(&g, {cube, node});
    return g;
}

// The inspector's "fov" at a scene-local frame.
double inspected_fov(const std::string& demo, int frame) {
    ProcessResult r = run_process(std::string(NIVRA_BINARY_DIR "/tools/inspect/nivra-inspect ") + demo +
                                      " --scene 0 --local " + std::to_string(frame),
                                  false);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("\nfov ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no fov line in: " << r.out;
        return NAN;
    }
    std::istringstream line(r.out.substr(at + 5));
    double v = NAN;
    line >> v;
    return v;
}

struct LensCase {
    const char* name;
    json camera;
    const char* pointer;
    std::vector<float> times, values;
    const char* interpolation;
    double (*want)(double seconds);  // the player's field of view from the glTF curve
};

const LensCase kLensCases[] = {
    {"perspective yfov, linear",
     {{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}},
     "/cameras/0/perspective/yfov", {0, 1}, {0.8f, 0.4f}, "LINEAR",
     [](double t) { return 0.8 + (0.4 - 0.8) * std::min(t, 1.0); }},
    {"perspective yfov, stepped",
     {{"type", "perspective"}, {"perspective", {{"yfov", 0.5}, {"znear", 0.1}, {"zfar", 100.0}}}},
     "/cameras/0/perspective/yfov", {0, 0.45f, 1}, {0.5f, 0.9f, 0.7f}, "STEP",
     [](double t) { return t < 0.45 ? 0.5 : t < 1.0 ? 0.9 : 0.7; }},
    // Orthographic: the player's value is the full height, twice ymag.
    {"orthographic ymag, linear",
     {{"type", "orthographic"}, {"orthographic", {{"xmag", 3.0}, {"ymag", 2.0}, {"znear", 0.1}, {"zfar", 100.0}}}},
     "/cameras/0/orthographic/ymag", {0, 1}, {2.0f, 4.0f}, "LINEAR",
     [](double t) { return 2.0 * (2.0 + 2.0 * std::min(t, 1.0)); }},
};

TEST(ImportCamera, AnimatedLensBecomesFieldOfViewKeys) {
    for (const LensCase& c : kLensCases) {
        GltfBuilder g = lens_scene(c.camera);
        add_pointer_channel(&g, c.pointer, c.times, c.values, c.interpolation);
        std::string demo;
        ProcessResult r = import_builder(g, &demo, "--fps 20");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        LoadedDemo ld;
        ASSERT_TRUE(load_demo_file(demo, &ld)) << c.name;
        const Scene& sc = ld.demo->scenes[0];
        EXPECT_EQ(sc.frame_start, 0) << c.name;
        EXPECT_EQ(sc.frame_end, 20) << c.name;
        EXPECT_GE(sc.fov_key_count, 2) << c.name;
        EXPECT_NEAR(sc.fov, c.want(0.0), 1e-6) << c.name;
        for (int f : {0, 4, 8, 9, 10, 13, 20, 25}) EXPECT_NEAR(inspected_fov(demo, f), c.want(f / 20.0), 1e-5)
            << c.name << " at frame " << f;
    }
}

// A cut from the zooming camera to a fixed one: the zoom runs up to the cut,
// the fixed lens holds from it on.
TEST(ImportCamera, CutFromAnAnimatedLensToAFixedOne) {
    GltfBuilder g = lens_scene({{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}});
    int fixed = g.add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.3}, {"znear", 0.1}, {"zfar", 100.0}}}});
    int node = g.add("nodes", {{"name", "Fixed"}, {"camera", fixed}, {"translation", {4, 1, 0}}});
    g.doc["scenes"][0]["nodes"].push_back(node);
    add_pointer_channel(&g, "/cameras/0/perspective/yfov", {0, 1}, {0.8f, 0.4f});
    std::string dir = import_temp_dir();
    g.write_gltf(dir + "/c.gltf");
    write_text(dir + "/t.json", R"({"fps": 10, "scenes": [{"gltf": "c.gltf",
        "cuts": [{"frame": 0, "camera": "Zoom"}, {"frame": 6, "camera": "Fixed"}]}]})");
    ProcessResult r = run_import(dir + "/t.json -o " + dir + "/out.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int f : {0, 3, 5}) EXPECT_NEAR(inspected_fov(dir + "/out.demo", f), 0.8 - 0.4 * f / 10.0, 1e-5) << f;
    for (int f : {6, 8, 10}) EXPECT_NEAR(inspected_fov(dir + "/out.demo", f), 0.3, 1e-6) << f;
}

// Other animated properties are dropped with a note naming them; the import
// still succeeds, with the lens fixed.
TEST(ImportCamera, OtherPointerTargetsAreNotedAndLeftOut) {
    GltfBuilder g = lens_scene({{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}});
    add_pointer_channel(&g, "/cameras/0/perspective/znear", {0, 1}, {0.1f, 0.5f});
    add_pointer_channel(&g, "/materials/0/emissiveStrength", {0, 1}, {1.0f, 2.0f});
    std::string dir = import_temp_dir();
    g.write_glb(dir + "/in.glb");
    ProcessResult r = run_import(dir + "/in.glb -o " + dir + "/out.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("'/cameras/0/perspective/znear' is not imported"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'/materials/0/emissiveStrength' is not imported"), std::string::npos) << r.out;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/out.demo", &ld));
    EXPECT_EQ(ld.demo->scenes[0].fov_key_count, 0);
    EXPECT_FLOAT_EQ(ld.demo->scenes[0].fov, 0.8f);
    EXPECT_NEAR(inspected_fov(dir + "/out.demo", 7), 0.8, 1e-6);
}

// A scene without a camera is looked at so that every object stays in view
// on every frame, whatever its size: a cube of the given half extent (scaled
// from the unit cube) that travels `travel` units along glTF X in a second.
// Each corner on each frame must project inside the vertical field of view
// (on both axes, so any landscape aspect keeps it) between the clip planes,
// and what it sweeps must fill a fair part of the picture.
TEST(ImportDefaultCamera, FramesTheWholeAnimationAtAnySize) {
    const struct {
        double half, travel;
        const char* what;
    } cases[] = {
        {0.0035, 0.0, "a 7 mm cube"},
        {0.5, 10.0, "a unit cube moving 10 units"},
        {200.0, 0.0, "a 400-unit cube"},
        {0.0035, 0.05, "a 7 mm cube moving 5 cm"},
    };
    for (const auto& c : cases) {
        GltfBuilder g;
        int mesh = add_cube_mesh(&g, -1);
        double s = 2 * c.half;
        int cube = g.add("nodes", {{"name", "Cube"}, {"mesh", mesh}, {"scale", {s, s, s}}});
        if (c.travel > 0)
            add_channel(&g, cube, "translation", {0, 1}, {0, 0, 0, float(c.travel), 0, 0});
        add_scene(&g, {cube});
        std::string demo;
        ProcessResult r = import_builder(g, &demo);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        LoadedDemo ld;
        ASSERT_TRUE(load_demo_file(demo, &ld)) << c.what;
        const Scene& sc = ld.demo->scenes[0];
        const double t = std::tan(0.5 * sc.fov);
        double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};  // the picture the cube sweeps
        for (int f = 0; f <= (c.travel > 0 ? 30 : 0); ++f) {
            float v[16];
            scene_cam_matrix(&sc, float(f), v);
            Mat view(v, v + 16);
            for (int k = 0; k < 8; ++k) {
                double p[3] = {(k & 1 ? c.half : -c.half) + c.travel * f / 30.0, k & 2 ? c.half : -c.half,
                               k & 4 ? c.half : -c.half};
                double zup[3], e[3];
                mat_apply(mat_y_up(), p, zup);
                mat_apply(view, zup, e);
                double depth = -e[2];
                ASSERT_GT(depth, sc.near) << c.what << " frame " << f << " corner " << k;
                ASSERT_LT(depth, sc.far) << c.what << " frame " << f << " corner " << k;
                double x = e[0] / (depth * t), y = e[1] / (depth * t);
                EXPECT_LE(std::fabs(x), 1.0) << c.what << " frame " << f << " corner " << k;
                EXPECT_LE(std::fabs(y), 1.0) << c.what << " frame " << f << " corner " << k;
                lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
                lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
            }
        }
        double largest = std::max(hi[0] - lo[0], hi[1] - lo[1]);
        // At least a sixth of the picture's height (of 2 units).
        EXPECT_GT(largest, 2.0 / 6.0) << c.what;
        // Near and far are taken from the scene's size, not fixed.
        EXPECT_LT(sc.far / sc.near, 1e5) << c.what;
    }
}

}  // namespace
