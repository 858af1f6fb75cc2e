// Hostile numbers in glTF and timeline files: counts the buffer cannot back,
// values that are not finite or whose use passes a float or an integer,
// duplicate keys and names. Each fails with one line naming what is at
// fault, exit status 1 and no output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "import_fixture.h"
#include "scenes.h"

namespace {

using HostileCase = RefusedInput;

// JSON has no number for NaN or infinity, so these reach a file only as raw bytes that poison
// writes into the binary buffer.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One triangle node, "Tri", with accessor 0 as its positions.
GltfBuilder triangle() {
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, false);
    add_scene(&g, {g.add("nodes", {{"name", "Tri"}, {"mesh", mesh}})});
    return g;
}

// Returns the name relative to `dir`, because expect_refused puts the directory in front of
// whatever a case's maker returns.
std::string written(const std::string& dir, const GltfBuilder& g) {
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// The builder with `patch` merged into doc[array][index].
std::string patched(const std::string& dir, GltfBuilder g, const char* array, int index, const json& patch) {
    // merge_patch goes key by key: nested objects are merged, while numbers and arrays are
    // replaced whole and a null would delete its key. The builder came in by value, so the change
    // stays in this copy.
    g.doc[array][size_t(index)].merge_patch(patch);
    return written(dir, g);
}

// Overwrites the first float of a float accessor in the binary buffer.
void poison(GltfBuilder* g, int accessor, float value) {
    const json& a = g->doc["accessors"][size_t(accessor)];
    const json& v = g->doc["bufferViews"][a["bufferView"].get<size_t>()];
    // glTF lets either byteOffset be left out to mean 0, hence the defaults. Element 0 starts at
    // their sum, whatever the stride: a view at 36 and an accessor offset of 12 give byte 48.
    size_t at = v.value("byteOffset", size_t(0)) + a.value("byteOffset", size_t(0));
    std::memcpy(&g->bin[at], &value, 4);
}

std::string poisoned(const std::string& dir, GltfBuilder g, int accessor, float value) {
    poison(&g, accessor, value);
    return written(dir, g);
}

int attribute(const GltfBuilder& g, const char* name) {
    return g.doc["meshes"][0]["primitives"][0]["attributes"][name].get<int>();
}

// The skinned strip with float joint indices, the first one `first`.
std::string float_joints(const std::string& dir, float first) {
    GltfBuilder g = skinned_strip();
    // The new accessor needs as many elements as the one it replaces, four joints a vertex: 6
    // vertices make 24 floats. Only the attribute is redirected; the old accessor stays in the
    // document.
    size_t n = g.doc["accessors"][size_t(attribute(g, "JOINTS_0"))]["count"].get<size_t>();
    std::vector<float> joints(n * 4, 0.0f);
    joints[0] = first;
    g.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = g.floats(joints, "VEC4");
    return written(dir, g);
}

// A sparse block on accessor 0 with `sparse` merged over a valid one.
std::string sparse(const std::string& dir, const json& patch) {
    GltfBuilder g = triangle();
    // These two accessors are made for their buffer views alone, as a sparse block names views,
    // not accessors. With a count of 1 only the first index is used, so the valid block replaces
    // element 1 with (5, 5, 5).
    int indices = g.ushorts({1, 0}, "SCALAR");
    int values = g.floats({5, 5, 5}, "VEC3");
    json s = {{"count", 1},
              {"indices", {{"bufferView", g.doc["accessors"][size_t(indices)]["bufferView"]}, {"componentType", 5123}}},
              {"values", {{"bufferView", g.doc["accessors"][size_t(values)]["bufferView"]}}}};
    // The merge is nested, so a patch of {"indices": {"componentType": 5126}} swaps just that type
    // and keeps the bufferView beside it.
    s.merge_patch(patch);
    g.doc["accessors"][0]["sparse"] = s;
    return written(dir, g);
}

// A base colour map whose PNG header claims w x h pixels (no pixel data
// follows: the size alone must refuse it, before any decoding).
std::string claimed_png(const std::string& dir, uint32_t w, uint32_t h) {
    GltfBuilder g = triangle();
    // The PNG signature, then the IHDR chunk's length of 13 and its name. Those 13 bytes are 4 of
    // width, 4 of height and the first five of the list below, which makes the image 33 bytes in
    // all.
    const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::vector<uint8_t> png(sig, sig + sizeof sig);
    // PNG stores numbers big-endian, so the top byte goes first: 12000 is 0x2EE0 and is written 00
    // 00 2E E0.
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
    for (uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) png.push_back(b);  // RGBA8, then a CRC left zero
    while (g.bin.size() % 4) g.bin.push_back(0);
    const size_t at = g.bin.size();
    g.bin.insert(g.bin.end(), png.begin(), png.end());
    int view = g.add("bufferViews", {{"buffer", 0}, {"byteOffset", at}, {"byteLength", png.size()}});
    int img = g.add("images", {{"bufferView", view}, {"mimeType", "image/png"}});
    int tex = g.add("textures", {{"source", img}});
    int mat = g.add("materials", {{"name", "Huge"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    g.doc["meshes"][0]["primitives"][0]["material"] = mat;
    return written(dir, g);
}

// Each row holds a name, a maker that writes the input and returns its file name, and a part of
// the expected message. The triangle's 3 positions take 12 bytes each, 36 in all: a stride of 252
// would need 2 * 252 + 12 = 516 bytes, and an offset of 2147483640 passes 2^31 once 12 is added. A
// bufferView of 4294967296 cut to 32 bits would be 0, a valid view.
const HostileCase kGltfCases[] = {
    {"a count over a 36 byte buffer", [](const std::string& d) { return patched(d, triangle(), "accessors", 0, {{"count", 2000000000}}); },
     "accessor 0 runs past its buffer"},
    {"a count without a buffer past the budget",
     [](const std::string& d) {
         GltfBuilder g = triangle();
         // Assigning the whole object, unlike a merge, drops the bufferView. There is then no
         // buffer length to hold the count against, and 2000000000 * 12 bytes is about 22 GiB, so
         // the import budget is what refuses it.
         g.doc["accessors"][0] = {{"componentType", 5126}, {"count", 2000000000}, {"type", "VEC3"}};
         return written(d, g);
     },
     "GiB would pass the 4 GiB one import may hold"},
    {"an offset past the view",
     [](const std::string& d) { return patched(d, triangle(), "accessors", 0, {{"byteOffset", 2147483640}}); },
     "accessor 0 runs past its buffer"},
    {"a stride past the view",
     [](const std::string& d) { return patched(d, triangle(), "bufferViews", 0, {{"byteStride", 252}}); },
     "accessor 0 runs past its buffer"},
    {"a buffer view index beyond 32 bits",
     [](const std::string& d) { return patched(d, triangle(), "accessors", 0, {{"bufferView", 4294967296}}); },
     "accessors[0].bufferView: 4294967296 does not fit a 32-bit integer"},
    {"a sparse count of 2^31", [](const std::string& d) { return sparse(d, {{"count", 2147483648}}); },
     "accessors[0].sparse.count: 2147483648 does not fit a 32-bit integer"},
    {"a sparse count of 4e9", [](const std::string& d) { return sparse(d, {{"count", 4e9}}); },
     "accessors[0].sparse.count: 4e+09 is not an integer"},
    {"a sparse count of -1", [](const std::string& d) { return sparse(d, {{"count", -1}}); },
     "sparse accessor 0 has a count of -1 for 3 element(s)"},
    {"float sparse indices", [](const std::string& d) { return sparse(d, {{"indices", {{"componentType", 5126}}}}); },
     "sparse accessor 0 has indices that are not unsigned integers"},
    {"a NaN position", [](const std::string& d) { return poisoned(d, triangle(), 0, kNaN); },
     "POSITION: accessor 0 holds a value that is not finite (element 0)"},
    {"an infinite position", [](const std::string& d) { return poisoned(d, triangle(), 0, -kInf); },
     "accessor 0 holds a value that is not finite"},
    {"positions 3e38 apart",
     [](const std::string& d) {
         GltfBuilder g;
         // Each position fits a float, whose limit is about 3.4e38, but the two lie 6e38 apart.
         // json::array keeps the list an array, since braces around a single json may be taken as
         // a plain copy of it.
         json prim = {{"attributes", {{"POSITION", g.floats({-3e38f, 0, 0, 3e38f, 0, 0, 0, 1, 0}, "VEC3", true)}}}};
         add_scene(&g, {g.add("nodes", {{"name", "Far"}, {"mesh", g.add("meshes", {{"primitives", json::array({prim})}})}})});
         return written(d, g);
     },
     "node 'Far': its vertices in the world pass what a float holds"},
    {"nested scales of 3e38",
     [](const std::string& d) {
         GltfBuilder g = triangle();
         g.doc["nodes"][0]["scale"] = {3e38, 3e38, 3e38};
         // Each scale fits a float but their product, 9e76, does not, so the fault shows only at
         // 'Tri', once the parent is applied.
         int outer = g.add("nodes", {{"name", "Outer"}, {"children", {0}}, {"scale", {3e38, 3e38, 3e38}}});
         // The root list is replaced because node 0 is now a child of Outer, and a glTF scene
         // lists only root nodes.
         g.doc["scenes"][0]["nodes"] = {outer};
         return written(d, g);
     },
     "node 'Tri': its world transform at frame 0 is beyond a float"},
    {"int8 positions under a scale of 3e38",
     [](const std::string& d) {
         GltfBuilder g = triangle();
         // Positions of 127 as bytes, over the first 9 bytes of the buffer.
         for (int i = 0; i < 9; ++i) g.bin[size_t(i)] = 127;
         g.doc["accessors"][0].merge_patch({{"componentType", 5120}, {"min", {0, 0, 0}}, {"max", {127, 127, 127}}});
         // With a stride of 4 the byte elements start at 0, 4 and 8, well inside the 36 bytes. The
         // stored values are small; only 127 * 3e38 = 3.81e40 in world space passes a float.
         g.doc["bufferViews"][0]["byteStride"] = 4;
         return patched(d, g, "nodes", 0, {{"scale", {3e38, 3e38, 3e38}}});
     },
     "node 'Tri': its vertices in the world pass what a float holds"},
    {"a node matrix of 1e308",
     [](const std::string& d) {
         // 1e308 fits a double but not a float, so the check has to come before the value is
         // narrowed.
         return patched(d, triangle(), "nodes", 0, {{"matrix", {1e308, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}});
     },
     "nodes[0].matrix[0]: 1e+308 is beyond a float"},
    {"a NaN translation key",
     [](const std::string& d) {
         GltfBuilder g = animated_nodes();
         int out = g.doc["animations"][0]["samplers"][0]["output"].get<int>();
         return poisoned(d, g, out, kNaN);
     },
     "sampler output: accessor"},
    {"a NaN skin weight",
     [](const std::string& d) {
         GltfBuilder g = skinned_strip();
         return poisoned(d, g, attribute(g, "WEIGHTS_0"), kNaN);
     },
     "WEIGHTS_0: accessor"},
    {"a float joint index of 1e30", [](const std::string& d) { return float_joints(d, 1e30f); },
     "joint index 1e+30 is past the skin's 2 joints"},
    {"a texture transform of 1e308",
     [](const std::string& d) {
         GltfBuilder g = triangle();
         g.add("materials", {{"name", "Scaled"},
                             {"pbrMetallicRoughness",
                              {{"baseColorTexture",
                                {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"scale", {1e308, 1}}}}}}}}}}});
         return written(d, g);
     },
     "materials[0].pbrMetallicRoughness.baseColorTexture.extensions.KHR_texture_transform.scale[0]: 1e+308 is beyond"},
    {"a specular-glossiness texture index of 1e30",
     [](const std::string& d) {
         GltfBuilder g = triangle();
         g.add("materials", {{"extensions", {{"KHR_materials_pbrSpecularGlossiness",
                                              {{"specularGlossinessTexture", {{"index", 1e30}}}}}}}});
         return written(d, g);
     },
     "materials[0].extensions.KHR_materials_pbrSpecularGlossiness.specularGlossinessTexture.index: 1e+30 is not an "
     "integer"},
    {"a texture past the memory budget", [](const std::string& d) { return claimed_png(d, 12000, 12000); },
     "material 'Huge' image #0: 12000 x 12000 pixels is more than the importer converts (at most 107374182 pixels)"},
};

const HostileCase kTimelineCases[] = {
    {"a reversed range",
     [](const std::string& d) { return write_timeline(d, R"({"frame_start": 100, "frame_end": 10, "scenes": [{"gltf": "a.gltf"}]})"); },
     "timeline: \"frame_end\" is before \"frame_start\""},
    {"a frame of 2^64 - 1",
     [](const std::string& d) {
         return write_timeline(d, R"({"frame_start": 0, "frame_end": 18446744073709551615, "scenes": [{"gltf": "a.gltf"}]})");
     },
     "timeline.frame_end: expected a whole number"},
    {"a strip scene of 2^64 - 1",
     [](const std::string& d) {
         // Turned into a signed integer this index would be -1, which would pass a test of the
         // upper bound alone. The message prints the number in full.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "strips": [{"scene": 18446744073709551615, "start": 0, "end": 10}]})");
     },
     "strips[0].scene: scene index 18446744073709551615 is out of range (1 scenes)"},
    {"a glTF scene of 2^64 - 1",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "scene": 18446744073709551615}]})"); },
     "scenes[0].scene: expected a whole number"},
    {"an animation of 2^64 - 1",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "animation": 18446744073709551615}]})"); },
     "scenes[0].animation: expected an animation name or an index up to 100000000"},
    {"a key given twice",
     [](const std::string& d) { return write_timeline(d, R"({"fps": 24, "fps": 30, "scenes": [{"gltf": "a.gltf"}]})"); },
     "key 'fps' is given twice in one object"},
    {"a key given twice in a scene",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "gltf": "b.gltf"}]})"); },
     "key 'gltf' is given twice in one object"},
    {"two scenes of one name",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"name": "A", "gltf": "a.gltf"}, {"name": "A", "gltf": "a.gltf"}]})");
     },
     "scenes[1].name: another scene is already called 'A'"},
    {"a NUL in a path",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf\u0000.txt"}]})"); },
     "scenes[0].gltf: a path cannot hold a NUL character"},
    {"a NUL in the music path",
     [](const std::string& d) { return write_timeline(d, R"({"music": "m\u0000.ogg", "scenes": [{"gltf": "a.gltf"}]})"); },
     "timeline.music: a path cannot hold a NUL character"},
    {"a million frames of many nodes",
     [](const std::string& d) {
         GltfBuilder g = animated_nodes();
         for (int i = 0; i < 40; ++i) g.add("nodes", {{"name", "Extra" + std::to_string(i)}});
         // Runs after the nodes are all added, so the size is fixed and the last 40 indices are
         // pushed: with 42 nodes, 41 down to 2. This makes the extra nodes, which have no parent,
         // part of the scene.
         for (int i = 0; i < 40; ++i) g.doc["scenes"][0]["nodes"].push_back(int(g.doc["nodes"].size()) - 1 - i);
         g.write_gltf(d + "/a.gltf");
         // Both ends count, so 0 to 999999 is a million frames, and the 40 extra nodes alone come
         // to 40 million node samples.
         write_text(d + "/t.json", R"({"scenes": [{"name": "Long", "gltf": "a.gltf", "frame_start": 0, "frame_end": 999999}]})");
         return std::string("t.json");
     },
     "scene 'Long': its nodes over every frame:"},
    {"a negative shutter",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "motion_blur": {"shutter": -1e30}}]})");
     },
     "scenes[0].motion_blur.shutter: expected a length of 0 frames or more"},
    {"negative pixels",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "motion_blur": {"max_pixels": -5}}]})"); },
     "scenes[0].motion_blur.max_pixels: expected 0 pixels or more"},
};

class ImportHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ImportHostile, FailsWithOneLineAndWritesNothing) { expect_refused(GetParam()); }

// Makes one test per row, with names such as
// Gltf/ImportHostile.FailsWithOneLineAndWritesNothing/a_NaN_position. Row names must stay unique
// within a table after refused_case_name has turned other characters into underscores.
INSTANTIATE_TEST_SUITE_P(Gltf, ImportHostile, ::testing::ValuesIn(kGltfCases), refused_case_name);
INSTANTIATE_TEST_SUITE_P(Timeline, ImportHostile, ::testing::ValuesIn(kTimelineCases), refused_case_name);

#if defined(__SANITIZE_ADDRESS__)
// An empty prefix runs the importer uncapped, so in this build the test below checks only the
// status and the message.
const char kMemoryLimit[] = "";  // the sanitizer reserves terabytes of address space
#else
// Far under the 24 GB the count claims; room for the importer's libraries.
const char kMemoryLimit[] = "ulimit -v 1048576; ";
#endif

// The count is checked against the buffer before anything is allocated.
TEST(ImportHostileMemory, ACountOverItsBufferAllocatesNothing) {
    std::string dir = import_temp_dir();
    GltfBuilder g = triangle();
    g.doc["accessors"][0]["count"] = 2000000000;
    g.write_glb(dir + "/in.glb");
    // ulimit is a shell builtin that counts KiB, so 1048576 is 1 GiB, and it binds what that shell
    // starts. exec replaces the shell, so the status seen is the importer's own.
    ProcessResult r = run_process(std::string(kMemoryLimit) + "exec " NIVRA_BINARY_DIR "/tools/import/nivra-import " +
                                      dir + "/in.glb -o " + dir + "/out.demo",
                                  false);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("accessor 0 runs past its buffer"), std::string::npos) << r.err;
}

// Values that do fit are still imported: the checks refuse no valid scene.
TEST(ImportHostileMemory, LargeButFiniteValuesImport) {
    GltfBuilder g = triangle();
    // 1e30 stays below the float limit of about 3.4e38 and, unlike the nested scales in the table,
    // is not multiplied by a second one.
    g.doc["nodes"][0]["scale"] = {1e30, 1e30, 1e30};
    g.doc["accessors"][1]["max"] = {4294967295u, 1, 1};  // bounds of any size are only hints
    std::string demo;
    ProcessResult r = import_builder(g, &demo);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
