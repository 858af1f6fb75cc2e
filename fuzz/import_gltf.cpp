// glTF files reach the importer from exporters and downloads: any bytes, as
// a .glb container or as .gltf text, must convert or fail with a line, never
// crash or read outside an accessor's buffer.
// When the corpus directory given on the command line is empty, it is first
// seeded with the importer tests' scenes (as .glb and as .gltf text with
// the buffer inline), so the fuzzer starts from files that convert.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imp.h"
#include "import/scenes.h"
#include "fuzz_corpus.h"

namespace {

std::string g_input;  // the file every run writes, in a private directory

std::string base64(const std::vector<uint8_t>& b) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16;
        if (i + 1 < b.size()) v |= uint32_t(b[i + 1]) << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < b.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

void seed(const std::string& dir, const char* name, const GltfBuilder& g) {
    g.write_glb(dir + "/" + name + ".glb");
    json d = g.doc;
    d["buffers"] = json::array(
        {{{"uri", "data:application/octet-stream;base64," + base64(g.bin)}, {"byteLength", g.bin.size()}}});
    const std::string text = d.dump();
    fuzz_write_file(dir + "/" + name + ".gltf", text.data(), text.size());
}

void seed_corpus(const std::string& dir) {
    seed(dir, "textured_box", textured_box());
    seed(dir, "animated_nodes", animated_nodes());
    seed(dir, "skinned_strip", skinned_strip());
    seed(dir, "camera_and_lights", camera_and_lights());
    seed(dir, "blender_pillars", blender_pillar_scene());
    seed(dir, "skinned_rig", skinned_rig());
    seed(dir, "extensions", extensions_scene());
    // Counts, offsets and values the buffer cannot back or a float cannot
    // hold: each refused before anything is allocated or converted.
    {
        GltfBuilder g = animated_nodes();
        g.doc["accessors"][0]["count"] = 2000000000;
        seed(dir, "count_over_buffer", g);
        g = animated_nodes();
        g.doc["accessors"][0].erase("bufferView");
        g.doc["accessors"][0]["count"] = 2000000000;
        seed(dir, "count_without_buffer", g);
        g = animated_nodes();
        g.doc["accessors"][0]["sparse"] = {{"count", 1},
                                           {"indices", {{"bufferView", 0}, {"componentType", 5125}}},
                                           {"values", {{"bufferView", 0}}}};
        seed(dir, "sparse", g);
        g = animated_nodes();
        g.doc["nodes"][0]["scale"] = {3e38, 3e38, 3e38};
        g.doc["nodes"][0]["matrix"] = {1e38, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        g.doc["accessors"][0]["byteOffset"] = 4294967296;
        seed(dir, "beyond", g);
    }
    // Nesting at the importer's limit and far past it, in extras that the
    // glTF reader keeps whole.
    for (int depth : {510, 100000}) {
        GltfBuilder g = animated_nodes();
        std::string text = g.doc.dump();
        text.insert(1, "\"extras\": " + fuzz_nested("[", "]", depth) + ",");
        fuzz_write_file(dir + "/deep_" + std::to_string(depth) + ".gltf", text.data(), text.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && fuzz_dir_is_empty((*argv)[i])) seed_corpus((*argv)[i]);
    char tmpl[] = "/tmp/nivra_fuzz_import_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_input = std::string(tmpl) + "/input";
    // The importer's notes would drown the fuzzer's own output.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_file(g_input, data, size)) abort();
    ImpContext ctx;
    const tinygltf::Model* model = nullptr;
    if (!imp_load_gltf(&ctx, g_input, &model)) return 0;
    ImpSceneDesc desc;
    desc.gltf = g_input;
    ImpSceneRange range;
    imp_convert_scene(&ctx, *model, desc, &range);
    return 0;
}
