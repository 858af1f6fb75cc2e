// What the importer chooses and says: one animation at a time (picked by
// name or index, on the command line or per timeline scene), the glTF
// extensions it converts, and one note per thing the demo file cannot hold,
// naming what it concerns and folded when many are.
#include <gtest/gtest.h>

#include <cmath>

#include "import_fixture.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

// A cube node with three animations moving it along glTF X to 1, 2 and 3:
// "Walk", "Run" and an unnamed one.
GltfBuilder three_animations() {
    GltfBuilder g;
    int cube = g.add("nodes", {{"name", "Cube"}, {"mesh", add_cube_mesh(&g, -1)}});
    add_scene(&g, {cube});
    const char* names[] = {"Walk", "Run", ""};
    for (int a = 0; a < 3; ++a) {
        json anim = {{"channels", json::array()}, {"samplers", json::array()}};
        if (names[a][0]) anim["name"] = names[a];
        int in = g.floats({0, 1}, "SCALAR", true), out = g.floats({0, 0, 0, float(a + 1), 0, 0}, "VEC3");
        anim["samplers"].push_back({{"input", in}, {"output", out}});
        anim["channels"].push_back({{"sampler", 0}, {"target", {{"node", cube}, {"path", "translation"}}}});
        g.add("animations", anim);
    }
    return g;
}

double cube_x_at_end(const std::string& demo) {
    LoadedDemo ld;
    EXPECT_TRUE(load_demo_file(demo, &ld));
    if (!ld.demo) return NAN;
    float m[16];
    mesh_compute_model(&ld.demo->scenes[0], &ld.demo->scenes[0].meshes[0], 30.0f, m);
    return m[12];
}

TEST(ImportChoices, OneAnimationPlaysPickedByNameOrIndex) {
    std::string dir = import_temp_dir();
    three_animations().write_gltf(dir + "/anims.gltf");
    const struct {
        const char* args;
        double x;
    } cases[] = {{"", 1.0}, {"--animation Run", 2.0}, {"--animation 2", 3.0}, {"--animation 0", 1.0}};
    for (const auto& c : cases) {
        ProcessResult r = run_import(dir + "/anims.gltf -o " + dir + "/out.demo " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NEAR(cube_x_at_end(dir + "/out.demo"), c.x, 1e-4) << c.args;
        bool noted = r.out.find("playing animation 'Walk'; also in the file: 'Run' and animation #2") != std::string::npos;
        EXPECT_EQ(noted, c.args[0] == 0) << c.args << ": " << r.out;
    }
    // A timeline scene picks its own, by name or by index.
    write_text(dir + "/t.json", R"({"scenes": [{"gltf": "anims.gltf", "animation": "Run"},
                                               {"gltf": "anims.gltf", "animation": 2}]})");
    ProcessResult r = run_import(dir + "/t.json -o " + dir + "/t.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/t.demo", &ld));
    ASSERT_EQ(ld.demo->scene_count, 2);
    for (int s = 0; s < 2; ++s) {
        float m[16];
        mesh_compute_model(&ld.demo->scenes[s], &ld.demo->scenes[s].meshes[0], 30.0f, m);
        EXPECT_NEAR(m[12], s == 0 ? 2.0 : 3.0, 1e-4) << "scene " << s;
    }
    // The option is for a single glTF file only.
    r = run_import(dir + "/t.json -o " + dir + "/t2.demo --animation Run");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir + "/t2.demo"));
}

// A one-quad mesh with texture coordinates (0,0), (1,0), (1,1), (0,1) and a
// material whose base colour and normal maps carry the given transforms.
GltfBuilder transformed_quad(const json& base_tf, const json& normal_tf) {
    GltfBuilder g;
    std::vector<uint8_t> px = {255, 255, 255, 255};
    int tex = g.add("textures", {{"source", g.png(px, 1, 1)}});
    json base = {{"index", tex}}, normal = {{"index", tex}};
    if (!base_tf.is_null()) base["extensions"] = {{"KHR_texture_transform", base_tf}};
    if (!normal_tf.is_null()) normal["extensions"] = {{"KHR_texture_transform", normal_tf}};
    int mat = g.add("materials", {{"name", "Tiled"}, {"pbrMetallicRoughness", {{"baseColorTexture", base}}}, {"normalTexture", normal}});
    json prim = {{"attributes",
                  {{"POSITION", g.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", true)},
                   {"NORMAL", g.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")},
                   {"TEXCOORD_0", g.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2")}}},
                 {"indices", g.ushorts({0, 1, 2, 0, 2, 3}, "SCALAR")},
                 {"material", mat}};
    int mesh = g.add("meshes", {{"name", "Quad"}, {"primitives", {prim}}});
    add_scene(&g, {g.add("nodes", {{"mesh", mesh}})});
    g.doc["extensionsUsed"] = {"KHR_texture_transform"};
    g.doc["extensionsRequired"] = {"KHR_texture_transform"};
    return g;
}

TEST(ImportChoices, SharedTextureTransformIsBakedIntoTheCoordinates) {
    json tf = {{"offset", {0.5, 0.25}}, {"scale", {2.0, 3.0}}, {"rotation", M_PI / 2}};
    std::string dir = import_temp_dir();
    transformed_quad(tf, tf).write_gltf(dir + "/q.gltf");
    ProcessResult r = run_import(dir + "/q.gltf -o " + dir + "/q.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("texture transforms"), std::string::npos) << r.out;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/q.demo", &ld));
    const CapturedGeom& g = ld.geom(ld.demo->scenes[0].meshes[0].geom_keys[0]);
    ASSERT_EQ(g.vertices.size(), size_t(4 * g.stride));
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
        // offset + rotation (u towards v by 90 degrees) x scale; then the player's v = 1 - v.
        double su = 2.0 * uv[v][0], sv = 3.0 * uv[v][1];
        double u = 0.5 - sv, w = 0.25 + su;
        const int at = 6;  // position 3, normal 3, then the coordinates
        EXPECT_NEAR(g.vertices[size_t(v * g.stride + at)], u, 2e-3) << "vertex " << v;
        EXPECT_NEAR(g.vertices[size_t(v * g.stride + at + 1)], 1.0 - w, 2e-3) << "vertex " << v;
    }
    // Maps that disagree: left as they are, with a note naming the material.
    transformed_quad(tf, json()).write_gltf(dir + "/m.gltf");
    r = run_import(dir + "/m.gltf -o " + dir + "/m.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("material 'Tiled': texture transforms that differ between the maps of one material are left out"),
              std::string::npos)
        << r.out;
}

TEST(ImportChoices, SpecularGlossinessBecomesMetallicRoughness) {
    const struct {
        json ext;
        float base[3], metallic, roughness;
    } cases[] = {
        // A dielectric: F0 0.04 is what metallic-roughness assumes.
        {{{"diffuseFactor", {0.5, 0.25, 0.1, 1.0}}, {"specularFactor", {0.04, 0.04, 0.04}}, {"glossinessFactor", 0.6}},
         {0.5f, 0.25f, 0.1f}, 0.0f, 0.4f},
        // A metal: no diffuse, the specular colour is the base colour.
        {{{"diffuseFactor", {0.0, 0.0, 0.0, 1.0}}, {"specularFactor", {1.0, 0.8, 0.3}}, {"glossinessFactor", 0.9}},
         {1.0f, 0.8f, 0.3f}, 1.0f, 0.1f},
    };
    for (const auto& c : cases) {
        GltfBuilder g;
        int mat = g.add("materials", {{"name", "Old"}, {"extensions", {{"KHR_materials_pbrSpecularGlossiness", c.ext}}}});
        add_scene(&g, {g.add("nodes", {{"mesh", add_cube_mesh(&g, mat)}})});
        g.doc["extensionsUsed"] = {"KHR_materials_pbrSpecularGlossiness"};
        g.doc["extensionsRequired"] = {"KHR_materials_pbrSpecularGlossiness"};
        std::string demo;
        ProcessResult r = import_builder(g, &demo);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("material 'Old': specular-glossiness converted to metallic-roughness"), std::string::npos)
            << r.out;
        LoadedDemo ld;
        ASSERT_TRUE(load_demo_file(demo, &ld));
        const SceneMesh& m = ld.demo->scenes[0].meshes[0];
        EXPECT_NEAR(m.metallic_val, c.metallic, 1e-3);
        EXPECT_NEAR(m.roughness_val, c.roughness, 1e-3);
        ASSERT_EQ(m.color_key_count, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.color_keys[0].rgba[k], c.base[k], 2e-3) << k;
    }
}

// Seven single-sided materials (one unnamed), vertex colours, an unlit
// material, an unused extension and two unnamed cameras: one line each, the
// names folded, each named once with its kind.
TEST(ImportChoices, OneNotePerKindNamingWhatItConcerns) {
    GltfBuilder g;
    std::vector<int> roots;
    for (int i = 0; i < 7; ++i) {
        json mat = json::object();
        if (i != 1) mat["name"] = std::string("M").append(std::to_string(i));
        if (i == 0) mat["extensions"] = {{"KHR_materials_unlit", json::object()}};
        int mesh = add_cube_mesh(&g, g.add("materials", mat));
        roots.push_back(g.add("nodes", {{"mesh", mesh}, {"translation", {2.0 * i, 0, 0}}}));
    }
    g.doc["meshes"][0]["name"] = "Painted";
    g.doc["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = g.floats(std::vector<float>(24 * 3, 0.5f), "VEC3");
    for (int c = 0; c < 2; ++c) {
        int cam = g.add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}});
        roots.push_back(g.add("nodes", {{"camera", cam}, {"translation", {0, 0, 10.0 + c}}}));
    }
    add_scene(&g, roots);
    g.doc["extensionsUsed"] = {"KHR_materials_unlit", "KHR_materials_clearcoat"};
    std::string demo;
    ProcessResult r = import_builder(g, &demo);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* want[] = {
        "material 'M0', material #1, material 'M2', material 'M3', material 'M4' and 2 more: single-sided materials "
        "are drawn from both sides",
        "mesh 'Painted': vertex colours are left out",
        "material 'M0': unlit materials are lit like any other",
        "uses KHR_materials_clearcoat, which is not imported",
        "using 'camera #0'",
    };
    for (const char* w : want) {
        size_t at = r.out.find(w);
        EXPECT_NE(at, std::string::npos) << w << "\n" << r.out;
        if (at != std::string::npos) {
            EXPECT_EQ(r.out.find(w, at + 1), std::string::npos) << w << "\n" << r.out;
        }
    }
    EXPECT_EQ(r.out.find("material material"), std::string::npos) << r.out;
}

// Every handled extension at once, two of them required: the file converts;
// the quantised triangle comes out at its dequantised size (the node's scale
// of 2 over normalised shorts of 1).
TEST(ImportChoices, HandledExtensionsConvert) {
    std::string dir = import_temp_dir();
    extensions_scene().write_glb(dir + "/x.glb");
    ProcessResult r = run_import(dir + "/x.glb -o " + dir + "/x.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("uses EXT_lights_image_based, which is not imported"), std::string::npos) << r.out;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(dir + "/x.demo", &ld));
    const Scene& sc = ld.demo->scenes[0];
    bool found = false;
    for (int i = 0; i < sc.mesh_count; ++i) {
        const CapturedGeom& g = ld.geom(sc.meshes[i].geom_keys[0]);
        float m[16];
        mesh_compute_model(&sc, &sc.meshes[i], 0.0f, m);
        if (g.vertices.size() != size_t(3 * g.stride) || std::fabs(m[0] - 2.0f) > 1e-4f) continue;
        double x = m[0] * g.vertices[size_t(g.stride)] + m[12];  // vertex 1 is (1, 0, 0)
        EXPECT_NEAR(x, 2.0, 1e-3);
        found = true;
    }
    EXPECT_TRUE(found);
}

// The sun is one direction per scene: a turning directional light gives the
// first frame's, and the note says so.
TEST(ImportChoices, TurningSunTakesTheFirstFrameWithANote) {
    GltfBuilder g = camera_and_lights();
    int sun = -1;
    for (size_t i = 0; i < g.doc["nodes"].size(); ++i)
        if (g.doc["nodes"][i].value("name", "") == "Sun") sun = int(i);
    ASSERT_GE(sun, 0);
    float s45 = float(std::sqrt(0.5));
    add_channel(&g, sun, "rotation", {0, 1}, {-s45, 0, 0, s45, 0, 0, 0, 1});
    std::string demo;
    ProcessResult r = import_builder(g, &demo);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("node 'Sun': directional light 'Sun' turns during the animation; the sun has one direction "
                         "per scene, so frame 0's is taken"),
              std::string::npos)
        << r.out;
    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(demo, &ld));
    // Frame 0: turned -90 degrees about glTF X, the light's -Z points down (-Z in the player's world).
    const float* d = ld.demo->scenes[0].sun_dir;
    EXPECT_NEAR(d[2], -1.0, 1e-3);
}

}  // namespace
