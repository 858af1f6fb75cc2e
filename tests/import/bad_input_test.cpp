// What the demo file cannot hold, and broken input: a clear message naming
// the culprit, exit status 1, and no output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "import_fixture.h"
#include "scenes.h"

namespace {

using BadCase = RefusedInput;

// Writes a whole file, reads it back and keeps the first half, so the header is intact but
// promises more bytes than follow. Like the other makers here, it returns the name relative to
// dir.
std::string truncated_glb(const std::string& dir) {
    textured_box().write_glb(dir + "/in.glb");
    std::ifstream f(dir + "/in.glb", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::ofstream(dir + "/in.glb", std::ios::binary) << all.substr(0, all.size() / 2);
    return "in.glb";
}

// The .gltf itself stays valid JSON; only the in.bin written beside it is removed, so the failure
// comes from loading the buffer.
std::string missing_buffer(const std::string& dir) {
    animated_nodes().write_gltf(dir + "/in.gltf");
    std::remove((dir + "/in.bin").c_str());
    return "in.gltf";
}

// update() merges the patch into the first node and keeps its other keys, such as the name 'Child'
// that the expected message quotes.
std::string with_node(const std::string& dir, const json& node_patch) {
    GltfBuilder g = animated_nodes();
    g.doc["nodes"][0].update(node_patch);
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

std::string lines_primitive(const std::string& dir) {
    GltfBuilder g = animated_nodes();
    // In glTF a primitive mode of 1 means separate lines; triangles are 4, which is also the
    // default.
    g.doc["meshes"][0]["primitives"][0]["mode"] = 1;
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// The nine new nodes all refer to light 0, so the limit of 8 is passed by placing one light many
// times, not by defining many.
std::string nine_lights(const std::string& dir) {
    GltfBuilder g = camera_and_lights();
    std::vector<int> roots = g.doc["scenes"][0]["nodes"];
    for (int i = 0; i < 9; ++i)
        roots.push_back(g.add("nodes", {{"name", "Lamp" + std::to_string(i)}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}}));
    // The list goes back with the old roots still in it; without this the new nodes would belong
    // to no scene.
    g.doc["scenes"][0]["nodes"] = roots;
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// One node per draw: a triangle shown `count` times.
std::string many_objects(const std::string& dir, int count) {
    // All nodes share one mesh, which keeps the file small even for thousands of draws. Names
    // count from 0, so with 4097 nodes the first one over the limit is 'Tri4096'.
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, false);
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) roots.push_back(g.add("nodes", {{"name", "Tri" + std::to_string(i)}, {"mesh", mesh}}));
    add_scene(&g, roots);
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// One mesh of `count` triangles, each with its own material and base colour image.
std::string many_textures(const std::string& dir, int count) {
    GltfBuilder g;
    // One position accessor serves every primitive. It holds three vertices, and without indices
    // they make exactly one triangle.
    int pos = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
    json prims = json::array();
    for (int i = 0; i < count; ++i) {
        // The red value differs for each i below 256, so no two of the 129 images are equal and
        // merging equal ones could not bring the count under the limit.
        int img = g.png({uint8_t(i), uint8_t(i * 7), 9, 255}, 1, 1);
        int tex = g.add("textures", {{"source", img}});
        int mat = g.add("materials", {{"name", "Mat" + std::to_string(i)},
                                      {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
        prims.push_back({{"attributes", {{"POSITION", pos}}}, {"material", mat}});
    }
    int mesh = g.add("meshes", {{"primitives", prims}});
    add_scene(&g, {g.add("nodes", {{"mesh", mesh}})});
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// A base colour map whose image file is not beside the .gltf.
std::string missing_image(const std::string& dir) {
    GltfBuilder g;
    // The image is only named by its uri and never written to dir, so the rest of the material is
    // complete and the file is what is lacking.
    int img = g.add("images", {{"uri", "Brick_diffuse.png"}});
    int tex = g.add("textures", {{"source", img}});
    int mat = g.add("materials", {{"name", "Brick"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    add_scene(&g, {g.add("nodes", {{"mesh", add_cube_mesh(&g, mat)}})});
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// A file that requires `ext` (and, for a compressed mesh, has an accessor
// without a buffer view, as a compressed one is).
std::string requiring(const std::string& dir, const char* ext) {
    GltfBuilder g = animated_nodes();
    g.doc["extensionsUsed"] = {ext};
    g.doc["extensionsRequired"] = {ext};
    // With the buffer view gone the accessor has no data to read, yet the expected message is
    // about the extension, so that has to be reported ahead of the missing data.
    if (std::string(ext) == "KHR_draco_mesh_compression") g.doc["accessors"][0].erase("bufferView");
    g.write_gltf(dir + "/in.gltf");
    return "in.gltf";
}

// Each row holds a test name, a function that writes the input into the given directory and
// returns its file name, and the expected message text. Limits are passed by exactly one, so the
// item named has the limit as its index: 'Tri4096' for 4096 objects, 'Mat128' for 128 textures.
// The misspelt keys 'stripz' and 'enviroment' are the input under test; correcting them would make
// those rows valid.
const BadCase kCases[] = {
    {"draco compression required", [](const std::string& d) { return requiring(d, "KHR_draco_mesh_compression"); },
     "KHR_draco_mesh_compression is not supported: export without mesh compression"},
    {"an unknown extension required", [](const std::string& d) { return requiring(d, "EXT_made_up"); },
     "EXT_made_up is not supported"},
    {"unknown animation with the file's listed",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "animation": "Nope"}]})"); },
     "no animation called 'Nope'; the file has 'Action'"},
    {"animation index out of range",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "animation": 1}]})"); },
     "no animation called '1'"},
    {"truncated glb", truncated_glb, "is not a readable glTF file"},
    {"missing buffer file", missing_buffer, "is not a readable glTF file"},
    {"missing input", [](const std::string&) { return std::string("nothing.gltf"); }, "cannot read"},
    {"node mesh out of range", [](const std::string& d) { return with_node(d, {{"mesh", 7}}); }, "node 'Child': mesh 7 does not exist"},
    {"camera out of range", [](const std::string& d) { return with_node(d, {{"camera", 3}}); }, "camera 3 does not exist"},
    {"lines primitive", lines_primitive, "is not triangles"},
    {"4097 objects", [](const std::string& d) { return many_objects(d, 4097); },
     "more than 4096 objects (mesh draws) at node 'Tri4096'"},
    {"129 textures", [](const std::string& d) { return many_textures(d, 129); },
     "material 'Mat128': more than 128 textures"},
    {"missing image file", missing_image, "material 'Brick': cannot read image file 'Brick_diffuse.png'"},
    {"missing environment map",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "env": "gone.hdr"}]})"); },
     "cannot read environment '"},
    {"nine point lights", nine_lights, "more than 8 point lights"},
    {"unknown timeline key",
     [](const std::string& d) { return write_timeline(d, R"({"fps": 30, "scenes": [{"gltf": "a.gltf"}], "stripz": []})"); },
     "unknown key 'stripz'"},
    {"unknown scene key",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "enviroment": "x.hdr"}]})"); },
     "scenes[0]: unknown key 'enviroment'"},
    {"strip scene out of range",
     [](const std::string& d) {
         // The timeline has one scene, so 0 is the only valid index.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "strips": [{"scene": 3, "start": 0, "end": 10}]})");
     },
     "scene index 3 is out of range"},
    {"timeline not JSON", [](const std::string& d) { return write_timeline(d, "{ \"fps\": "); }, "not valid JSON"},
    {"beat grid without a tempo",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "beat": {"offset": 0.5}})"); },
     "timeline.beat: missing \"bpm\""},
    {"beat grid at 0 BPM",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "beat": {"bpm": 0}})"); },
     "timeline.beat.bpm: expected a tempo from 1 to 1000 beats per minute"},
    {"beat grid with 65 beats per bar",
     [](const std::string& d) {
         // The tempo is valid and 65 is one above the limit, so the message can only be about
         // beats_per_bar.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "beat": {"bpm": 120, "beats_per_bar": 65}})");
     },
     "timeline.beat.beats_per_bar: expected 1 to 64"},
    {"beat grid with an unknown key",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf"}], "beat": {"tempo": 120}})"); },
     "timeline.beat: unknown key 'tempo'"},
    {"unknown camera in a cut",
     [](const std::string& d) {
         // This row writes its own glTF file and timeline, because the scene needs cameras for the
         // cut to choose from; the name 'Nope' matches none of them.
         camera_and_lights().write_gltf(d + "/c.gltf");
         write_text(d + "/t.json", R"({"scenes": [{"gltf": "c.gltf", "cuts": [{"frame": 0, "camera": "Nope"}]}]})");
         return std::string("t.json");
     },
     "names camera 'Nope'"},
    {"unknown animation",
     [](const std::string& d) { return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "animation": "Run"}]})"); },
     "no animation called 'Run'"},
    {"animated lens of a missing camera",
     [](const std::string& d) {
         GltfBuilder g = camera_and_lights();
         // Two key times and two values make a complete sampler, which leaves the camera index in
         // the pointer as the fault to report.
         int in = g.floats({0, 1}, "SCALAR", true), out = g.floats({0.5f, 0.6f}, "SCALAR");
         // In these nested braces a list made up only of pairs with string keys becomes an object
         // and other lists become arrays, so adding or dropping one pair of braces changes the
         // JSON structure.
         g.doc["animations"] = {{{"samplers", {{{"input", in}, {"output", out}}}},
                                 {"channels", {{{"sampler", 0},
                                                {"target", {{"path", "pointer"},
                                                            {"extensions", {{"KHR_animation_pointer",
                                                                             {{"pointer", "/cameras/5/perspective/yfov"}}}}}}}}}}}};
         g.write_gltf(d + "/in.gltf");
         return std::string("in.gltf");
     },
     "names camera 5, which does not exist"},
    {"missing music",
     [](const std::string& d) { return write_timeline(d, R"({"music": "gone.ogg", "scenes": [{"gltf": "a.gltf"}]})"); },
     "cannot read music file"},
};

class ImportBadInput : public ::testing::TestWithParam<BadCase> {};

// expect_refused does the checks shared by refused inputs and hands back the directory used. The
// check added here is that no scene.ogg was left in it either.
TEST_P(ImportBadInput, FailsWithAMessageAndWritesNothing) {
    const BadCase& c = GetParam();
    std::string dir = expect_refused(c);
    EXPECT_FALSE(file_exists(dir + "/scene.ogg")) << c.name;
}

// Makes a separate test of each row, with refused_case_name supplying its name.
INSTANTIATE_TEST_SUITE_P(Cases, ImportBadInput, ::testing::ValuesIn(kCases), refused_case_name);

TEST(ImportUsage, BadCommandLinesExitWithTwo) {
    // In order: nothing at all, no output, no input, a rate of 0, an unknown option, and an option
    // without its value. Status 2 with the usage text sets these apart from a bad input file,
    // which exits with 1.
    for (const char* args : {"", "in.gltf", "-o out.demo", "in.gltf -o out.demo --fps 0", "in.gltf -o x --bogus",
                             "in.gltf -o x --animation"}) {
        ProcessResult r = run_import(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: nivra-import"), std::string::npos) << args;
    }
}

// An output that already exists is only replaced by a successful import.
TEST(ImportUsage, AFailedImportLeavesAnExistingOutputAlone) {
    // missing.glb is never created, so the import fails on reading its input. The old text
    // survives only if the output is not opened for writing before then, since opening it would
    // already empty it.
    std::string dir = import_temp_dir();
    write_text(dir + "/out.demo", "previous");
    ProcessResult r = run_import(dir + "/missing.glb -o " + dir + "/out.demo");
    EXPECT_EQ(r.status, 1);
    // Reads the whole file back, so a partial overwrite or added text fails the comparison as
    // well.
    std::ifstream f(dir + "/out.demo");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(s, "previous");
}

}  // namespace
