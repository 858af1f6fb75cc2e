/*
 * Collects a glTF scene as JSON plus one byte buffer. Payload bytes go through view(), which
 * appends them to the buffer and adds a bufferView; accessors and images then refer to that view
 * by index. Since add() returns the index of what it appended, an item has to be added before the
 * items that point to it. Both writers put the "buffers" entry into a copy of the document, so a
 * builder can still grow after it was written.
 */
#include "gltf_builder.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <fstream>

GltfBuilder::GltfBuilder() {
    doc = {{"asset", {{"version", "2.0"}, {"generator", "nivra tests"}}}};
}

namespace {

void pad4(std::vector<uint8_t>* b) {
    while (b->size() % 4) b->push_back(0);
}

// The offset is taken after padding, so a view starts on a multiple of four: after a view of 6
// bytes at 0, the next starts at 8. The length leaves the padding out.
int view(GltfBuilder* g, const void* data, size_t n) {
    pad4(&g->bin);
    size_t off = g->bin.size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    g->bin.insert(g->bin.end(), p, p + n);
    return g->add("bufferViews", {{"buffer", 0}, {"byteOffset", off}, {"byteLength", n}});
}

int comps_of(const std::string& t) {
    // Any name not listed counts as 16 components, which is right for MAT4 only.
    return t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : 16;
}

}  // namespace

int GltfBuilder::add(const char* array, const json& item) {
    if (!doc.contains(array)) doc[array] = json::array();
    doc[array].push_back(item);
    return int(doc[array].size() - 1);
}

int GltfBuilder::floats(const std::vector<float>& v, const char* type, bool minmax) {
    int c = comps_of(type);
    json a = {{"bufferView", view(this, v.data(), v.size() * 4)},
              {"componentType", 5126},
              {"count", v.size() / size_t(c)},
              {"type", type}};
    if (minmax) {
        // Seeding from the first element needs at least c values in v. The index modulo c then
        // picks the component: in a VEC3 array, v[4] is the y of the second element.
        std::vector<float> lo(v.begin(), v.begin() + c), hi = lo;
        for (size_t i = 0; i < v.size(); ++i) {
            lo[i % size_t(c)] = std::min(lo[i % size_t(c)], v[i]);
            hi[i % size_t(c)] = std::max(hi[i % size_t(c)], v[i]);
        }
        a["min"] = lo;
        a["max"] = hi;
    }
    return add("accessors", a);
}

int GltfBuilder::ushorts(const std::vector<uint16_t>& v, const char* type) {
    return add("accessors", {{"bufferView", view(this, v.data(), v.size() * 2)},
                             {"componentType", 5123},
                             {"count", v.size() / size_t(comps_of(type))},
                             {"type", type}});
}

int GltfBuilder::png(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<uint8_t> out;
    // stb may deliver the file in several pieces, so the callback appends.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return add("images", {{"bufferView", view(this, out.data(), out.size())}, {"mimeType", "image/png"}});
}

void GltfBuilder::write_gltf(const std::string& path) const {
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, which keeps the whole
    // name.
    std::string stem = path.substr(path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    json d = doc;
    if (!bin.empty()) d["buffers"] = json::array({{{"uri", stem + ".bin"}, {"byteLength", bin.size()}}});
    std::ofstream(path) << d.dump(1);
    if (bin.empty()) return;
    std::ofstream b(path.substr(0, path.find_last_of('/') + 1) + stem + ".bin", std::ios::binary);
    b.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
}

void GltfBuilder::write_glb(const std::string& path) const {
    json d = doc;
    // No uri here: in a .glb the first buffer is the binary chunk.
    d["buffers"] = json::array({{{"byteLength", bin.size()}}});
    // Padded with spaces because the chunk must stay valid JSON.
    std::string js = d.dump();
    while (js.size() % 4) js += ' ';
    std::vector<uint8_t> b = bin;
    pad4(&b);
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    // The file header and two chunk headers plus both padded chunks: 100 bytes of JSON and 8 of
    // data give 136.
    u32(uint32_t(12 + 8 + js.size() + 8 + b.size()));
    u32(uint32_t(js.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), js.begin(), js.end());
    u32(uint32_t(b.size()));
    u32(0x004E4942);
    out.insert(out.end(), b.begin(), b.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}
