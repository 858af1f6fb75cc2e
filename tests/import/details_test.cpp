// Smaller conversions: cubic-spline sampling, orthographic cameras, alpha
// cut-outs baked into the base map, meshes shared between nodes, spot lights.
#include <gtest/gtest.h>

#include <cmath>

#include "import_fixture.h"
#include "mathutil/mathutil.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

// Writes the glTF, imports it and loads the demo. A failed import is recorded here with the
// importer's own error text; a demo that fails to load is reported only by the false result.
// Callers wrap this in ASSERT_TRUE so that they stop before reading ld.demo.
bool import_and_load(const GltfBuilder& g, LoadedDemo* ld, const std::string& extra = "") {
    std::string demo;
    ProcessResult r = import_builder(g, &demo, extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 && load_demo_file(demo, ld);
}

TEST(ImportDetails, CubicSplineTranslationIsSampledOnTheCurve) {
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, false);
    int node = g.add("nodes", {{"mesh", mesh}});
    // Keys at 0 s (x = 0, out-tangent 6) and 1 s (x = 2, in-tangent 0): per
    // key in-tangent, value, out-tangent.
    add_channel(&g, node, "translation", {0, 1}, {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, "CUBICSPLINE");
    add_scene(&g, {node});
    LoadedDemo ld;
    ASSERT_TRUE(import_and_load(g, &ld, "--fps 10"));
    const Scene& sc = ld.demo->scenes[0];
    // Frames are tenths of a second because the import ran at --fps 10. At frame 5, s = 0.5: the
    // out-tangent gives 0.125 * 6 = 0.75 and the end value 0.5 * 2 = 1, so x = 1.75. Straight
    // interpolation between the keys would give 1.0, which is how a lost tangent shows.
    for (int f : {0, 3, 5, 8, 10}) {
        double s = f / 10.0, s2 = s * s, s3 = s2 * s;
        double x = (s3 - 2 * s2 + s) * 6.0 + (-2 * s3 + 3 * s2) * 2.0;  // Hermite with td = 1
        float m[16];
        mesh_compute_model(&sc, &sc.meshes[0], float(f), m);
        // Elements 12 to 14 of the column-major matrix are the translation. The glTF motion is
        // along X alone, and X is the axis that the change to the player's Z-up world leaves in
        // place.
        EXPECT_NEAR(m[12], x, 1e-3) << "frame " << f;
        EXPECT_NEAR(m[13], 0.0, 1e-3);
        EXPECT_NEAR(m[14], 0.0, 1e-3);
    }
}

TEST(ImportDetails, OrthographicCameraStoresItsFullHeight) {
    GltfBuilder g;
    int cam = g.add("cameras", {{"type", "orthographic"},
                                {"orthographic", {{"xmag", 4.0}, {"ymag", 3.0}, {"znear", 0.5}, {"zfar", 50.0}}}});
    int node = g.add("nodes", {{"camera", cam}});
    // The scene holds a camera and no mesh, so the import also has to succeed with nothing to
    // draw.
    add_scene(&g, {node});
    LoadedDemo ld;
    ASSERT_TRUE(import_and_load(g, &ld));
    const Scene& sc = ld.demo->scenes[0];
    // The ortho flag decides how fov is read: here it is a height in world units, 2 * ymag = 6,
    // and not an angle. The differing xmag of 4 would show up as 8 if the wrong extent were taken.
    EXPECT_EQ(sc.ortho, 1);
    EXPECT_FLOAT_EQ(sc.fov, 6.0f);
    EXPECT_FLOAT_EQ(sc.near, 0.5f);
    EXPECT_FLOAT_EQ(sc.far, 50.0f);
}

TEST(ImportDetails, AlphaModesBakeTheCutOutIntoTheBaseMap) {
    const struct {
        const char* mode;
        double cutoff;
        uint8_t want[4];  // alpha of the four pixels, whose source alphas are 0, 100, 160, 255
    } cases[] = {
        {"OPAQUE", 0.5, {255, 255, 255, 255}},
        {"MASK", 0.5, {0, 0, 255, 255}},
        {"MASK", 0.3, {0, 255, 255, 255}},
        {"BLEND", 0.5, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        GltfBuilder g;
        int img = g.png({9, 9, 9, 0, 9, 9, 9, 100, 9, 9, 9, 160, 9, 9, 9, 255}, 4, 1);
        int tex = g.add("textures", {{"source", img}});
        // The cutoff is written for every mode, so the OPAQUE case also shows that it has no
        // effect there.
        int mat = g.add("materials", {{"alphaMode", c.mode},
                                      {"alphaCutoff", c.cutoff},
                                      {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
        int mesh = add_cube_mesh(&g, mat);
        add_scene(&g, {g.add("nodes", {{"mesh", mesh}})});
        LoadedDemo ld;
        ASSERT_TRUE(import_and_load(g, &ld));
        // One texture must exist before it is indexed, and the width check below keeps the pixel
        // loop within the single row of four.
        ASSERT_EQ(ld.textures.size(), 1u);
        const CapturedTexture& t = ld.textures[0];
        ASSERT_EQ(t.width, 4);
        // Pixels are four bytes each with alpha last, so pixel 2's alpha is byte 11.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t.rgba[size_t(4 * i + 3)], c.want[i]) << c.mode << " " << c.cutoff << " pixel " << i;
    }
}

TEST(ImportDetails, NodesShowingOneMeshShareOnePoolEntry) {
    GltfBuilder g;
    int mesh = add_cube_mesh(&g, -1);
    int a = g.add("nodes", {{"mesh", mesh}, {"translation", {-2, 0, 0}}});
    int b = g.add("nodes", {{"mesh", mesh}, {"translation", {2, 0, 0}}});
    add_scene(&g, {a, b});
    LoadedDemo ld;
    ASSERT_TRUE(import_and_load(g, &ld));
    const Demo& d = *ld.demo;
    // The demo's pool counts distinct meshes and the scene counts the objects showing them: one
    // entry serves two objects, each with its own transform.
    EXPECT_EQ(d.mesh_count, 1);
    ASSERT_EQ(d.scenes[0].mesh_count, 2);
    float m0[16], m1[16];
    // The scene's meshes are expected in the order of its root nodes, so index 0 is the node at -2
    // and index 1 the one at 2.
    mesh_compute_model(&d.scenes[0], &d.scenes[0].meshes[0], 0, m0);
    mesh_compute_model(&d.scenes[0], &d.scenes[0].meshes[1], 0, m1);
    EXPECT_NEAR(m0[12], -2, 1e-4);
    EXPECT_NEAR(m1[12], 2, 1e-4);
    // No material: glTF's defaults (metallic 1, roughness 1), no maps, no tint.
    EXPECT_FLOAT_EQ(d.scenes[0].meshes[0].metallic_val, 1.0f);
    // A texture index of -1 means that the object has no base map.
    EXPECT_EQ(d.scenes[0].meshes[0].tex, -1);
    EXPECT_EQ(d.scenes[0].meshes[0].color_key_count, 0);
}

}  // namespace

namespace {

// Emission has no place in the player's shading: dropped with one note per
// material, however many objects use it.
TEST(ImportDetails, EmissionIsDroppedWithOneNote) {
    GltfBuilder g;
    int mat = g.add("materials", {{"name", "Glow"}, {"emissiveFactor", {1.0, 0.5, 0.0}}});
    int mesh = add_cube_mesh(&g, mat);
    int a = g.add("nodes", {{"mesh", mesh}});
    int b = g.add("nodes", {{"mesh", mesh}, {"translation", {3, 0, 0}}});
    add_scene(&g, {a, b});
    std::string demo;
    ProcessResult r = import_builder(g, &demo);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string note = "material 'Glow': emission is ignored";
    size_t at = r.out.find(note);
    // This has to stop the test when the note is absent: npos + 1 wraps to 0, and the search below
    // would then find nothing and pass. With a match, that search starts one character later and
    // catches any repeat.
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(note, at + 1), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The player's lights shine every way: a spot light keeps its place, colour
// and strength as a point light, and the note names it and its dropped cone.
TEST(ImportDetails, SpotLightBecomesAPointLightWithANote) {
    GltfBuilder g = camera_and_lights();
    // The light is appended to the fixture's list and the node below refers to it as index 2, so
    // the fixture must hold exactly two lights before it.
    g.doc["extensions"]["KHR_lights_punctual"]["lights"].push_back(
        {{"name", "Cone"}, {"type", "spot"}, {"color", {0.2, 0.4, 1.0}}, {"intensity", 50.0}, {"spot", {{"outerConeAngle", 0.5}}}});
    // A quarter turn of -90 degrees about X as a quaternion (x, y, z, w), which aims the spot's -Z
    // straight down. A point light has no direction, so none of the checks on the result depend on
    // it.
    float s45 = float(std::sqrt(0.5));
    int spot = g.add("nodes", {{"name", "Spot"},
                               {"translation", {-1, 2, 0}},
                               {"rotation", {-s45, 0, 0, s45}},
                               {"extensions", {{"KHR_lights_punctual", {{"light", 2}}}}}});
    // A node takes part only when the scene reaches it, so it is added to the scene's roots.
    g.doc["scenes"][0]["nodes"].push_back(spot);
    std::string demo;
    ProcessResult r = import_builder(g, &demo);
    ASSERT_EQ(r.status, 0) << r.err;
    // The angle in the note is outerConeAngle itself in degrees, not the doubled full cone: 0.5
    // rad * 180 / pi = 28.6.
    EXPECT_NE(r.out.find("light 'Cone' (28.6 degrees): spot lights become point lights (the player's lights shine every "
                         "way); their cones are dropped"),
              std::string::npos)
        << r.out;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(demo, &ld));
    const Scene& sc = ld.demo->scenes[0];
    // The directional light becomes the scene's sun and is not counted here, which leaves the
    // fixture's other light at index 0 and the spot at index 1.
    ASSERT_EQ(sc.light_count, 2);
    float pos[3], col[3];
    interpolate_light(sc.lights[1].keys, sc.lights[1].key_count, 0.0f, pos, col);
    const double want_pos[3] = {-1, 0, 2};  // glTF (x, y, z) -> (x, -z, y)
    // Intensity per unit of solid angle is multiplied by the whole sphere, 4 pi: 50 becomes about
    // 628.3, so red is expected at about 125.7 and blue at 628.3. The colour tolerance below
    // scales with k because of this size.
    const double rgb[3] = {0.2, 0.4, 1.0}, k = 50.0 * 4.0 * M_PI;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pos[c], want_pos[c], 1e-3) << c;
        EXPECT_NEAR(col[c], rgb[c] * k, 1e-6 * k) << c;
    }
}

}  // namespace
