// The import benchmark's generated glTF files: the .glb writer, and skinned
// characters made of tubes on one chain of joints up Y (each joint sways
// about Z and X with its own phase, the root drifts from side to side; keys
// on every frame, as an exporter's sampled animation gives them).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace import_fixture {

inline void append(std::vector<uint8_t>* b, const void* p, size_t n) {
    while (b->size() % 4) b->push_back(0);
    b->insert(b->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// One binary chunk holding `bin`, after the JSON document.
inline bool write_glb(const std::string& path, nlohmann::json* docp, std::vector<uint8_t>* binp) {
    nlohmann::json& doc = *docp;
    std::vector<uint8_t>& bin = *binp;
    while (bin.size() % 4) bin.push_back(0);
    doc["buffers"] = {{{"byteLength", bin.size()}}};
    std::string js = doc.dump();
    while (js.size() % 4) js += ' ';
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(uint32_t(28 + js.size() + bin.size()));
    u32(uint32_t(js.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), js.begin(), js.end());
    u32(uint32_t(bin.size()));
    u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f) std::fclose(f);
    return ok;
}

const int SK_JOINTS = 7;
const double SK_FPS = 30.0, SK_HEIGHT = 1.8, SK_SEG = SK_HEIGHT / (SK_JOINTS - 1);

// A tube of rings x around vertices from y0 to y1 (inside the chain's
// height), at (cx, cz). joint < 0: every vertex blended linearly between the
// two joints around its height. joint >= 0: every vertex on that joint alone,
// except those above `blend_from` of the tube's height, which blend towards
// the next joint (a limb's end at an elbow).
struct SkTube {
    float cx = 0, cz = 0, radius = 0.07f, y0 = 0, y1 = float(SK_HEIGHT);
    int rings = 2, around = 3;
    int joint = -1;
    float blend_from = 1.0f;
};

struct SkCharacter {
    std::vector<SkTube> tubes;
    int frames = 0;
    size_t vertices() const {
        size_t n = 0;
        for (const SkTube& t : tubes) n += size_t(t.rings) * size_t(t.around);
        return n;
    }
};

// Four tubes side by side the whole height (a body and limbs, roughly),
// every vertex blended: 34,000 vertices over 1,050 frames.
inline SkCharacter sk_blended_character() {
    SkCharacter c;
    c.frames = 1050;
    for (int p = 0; p < 4; ++p) {
        SkTube t;
        t.cx = -0.45f + 0.3f * float(p);
        t.radius = p == 0 ? 0.14f : 0.07f;
        t.rings = 170;
        t.around = 50;
        c.tubes.push_back(t);
    }
    return c;
}

// Like a jointed robot: 59 tubes, 23 of them on one joint alone (14,858
// vertices), 36 mostly on one joint with their last quarter blending into the
// next (19,584 vertices); 1,048 frames.
inline SkCharacter sk_rigid_parts_character() {
    SkCharacter c;
    c.frames = 1048;
    for (int p = 0; p < 59; ++p) {
        SkTube t;
        const bool rigid = p < 23;
        t.joint = p % (SK_JOINTS - 1);
        t.cx = -0.9f + 0.06f * float(p / 6 * 3 % 31);
        t.cz = -0.3f + 0.1f * float(p % 7);
        t.radius = 0.025f;
        t.y0 = float(t.joint * SK_SEG) + 0.01f;
        t.y1 = float((t.joint + 1) * SK_SEG) - 0.01f;
        t.rings = rigid ? 38 : 34;
        t.around = rigid ? 17 : 16;
        t.blend_from = rigid ? 1.0f : 0.75f;
        c.tubes.push_back(t);
    }
    return c;
}

inline bool sk_write(const std::string& path, const SkCharacter& ch) {
    using nlohmann::json;
    json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    std::vector<uint8_t> bin;
    auto accessor = [&](const void* p, size_t count, int comp, const char* type, size_t bytes) {
        size_t off = (bin.size() + 3) / 4 * 4;
        append(&bin, p, bytes);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", bytes}});
        doc["accessors"].push_back(
            {{"bufferView", doc["bufferViews"].size() - 1}, {"componentType", comp}, {"count", count}, {"type", type}});
        return doc["accessors"].size() - 1;
    };
    const double seg = SK_SEG;
    json prims = json::array();
    for (const SkTube& tube : ch.tubes) {
        std::vector<float> pos, nrm, wts;
        std::vector<uint16_t> jts;
        std::vector<uint32_t> idx;
        const int around = tube.around;
        for (int r = 0; r < tube.rings; ++r) {
            const float h = float(r) / float(tube.rings - 1);
            float y = tube.y0 + (tube.y1 - tube.y0) * h;
            int j = std::min(int(y / seg), SK_JOINTS - 2);
            float f = float((y - j * seg) / seg);
            if (tube.joint >= 0) {
                j = tube.joint;
                f = h <= tube.blend_from ? 0.0f : (h - tube.blend_from) / (1.0f - tube.blend_from) * 0.5f;
            }
            for (int a = 0; a < around; ++a) {
                float t = float(2 * M_PI * a / around);
                pos.insert(pos.end(), {tube.cx + tube.radius * std::cos(t), y, tube.cz + tube.radius * std::sin(t)});
                nrm.insert(nrm.end(), {std::cos(t), 0.0f, std::sin(t)});
                jts.insert(jts.end(), {uint16_t(j), uint16_t(std::min(j + 1, SK_JOINTS - 1)), 0, 0});
                wts.insert(wts.end(), {1.0f - f, f, 0.0f, 0.0f});
            }
            if (r > 0)
                for (int a = 0; a < around; ++a) {
                    uint32_t i0 = uint32_t((r - 1) * around + a), i1 = uint32_t((r - 1) * around + (a + 1) % around);
                    uint32_t i2 = i0 + uint32_t(around), i3 = i1 + uint32_t(around);
                    idx.insert(idx.end(), {i0, i2, i1, i1, i2, i3});
                }
        }
        size_t n = pos.size() / 3;
        size_t pa = accessor(pos.data(), n, 5126, "VEC3", pos.size() * 4);
        doc["accessors"][pa]["min"] = {tube.cx - tube.radius, tube.y0, tube.cz - tube.radius};
        doc["accessors"][pa]["max"] = {tube.cx + tube.radius, tube.y1, tube.cz + tube.radius};
        prims.push_back({{"attributes",
                          {{"POSITION", pa},
                           {"NORMAL", accessor(nrm.data(), n, 5126, "VEC3", nrm.size() * 4)},
                           {"JOINTS_0", accessor(jts.data(), n, 5123, "VEC4", jts.size() * 2)},
                           {"WEIGHTS_0", accessor(wts.data(), n, 5126, "VEC4", wts.size() * 4)}}},
                         {"indices", accessor(idx.data(), idx.size(), 5125, "SCALAR", idx.size() * 4)}});
    }
    doc["meshes"] = {{{"name", "Character"}, {"primitives", prims}}};
    // Joints: node j, a child of j - 1; the skinned node comes after them.
    std::vector<float> ibm;
    for (int j = 0; j < SK_JOINTS; ++j) {
        json node = {{"name", "Joint" + std::to_string(j)}, {"translation", {0.0, j == 0 ? 0.0 : seg, 0.0}}};
        if (j + 1 < SK_JOINTS) node["children"] = {j + 1};
        doc["nodes"].push_back(node);
        std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -float(j * seg), 0, 1};
        ibm.insert(ibm.end(), m.begin(), m.end());
    }
    std::vector<int> joints;
    for (int j = 0; j < SK_JOINTS; ++j) joints.push_back(j);
    doc["skins"] = {{{"joints", joints}, {"inverseBindMatrices", accessor(ibm.data(), SK_JOINTS, 5126, "MAT4", ibm.size() * 4)}}};
    doc["nodes"].push_back({{"name", "Character"}, {"mesh", 0}, {"skin", 0}});
    std::vector<float> times(ch.frames);
    for (int f = 0; f < ch.frames; ++f) times[size_t(f)] = float(f / SK_FPS);
    size_t input = accessor(times.data(), times.size(), 5126, "SCALAR", times.size() * 4);
    doc["accessors"][input]["min"] = {0.0};
    doc["accessors"][input]["max"] = {times.back()};
    json channels = json::array(), samplers = json::array();
    for (int j = 0; j < SK_JOINTS; ++j) {
        std::vector<float> q;
        for (int f = 0; f < ch.frames; ++f) {
            double t = f / SK_FPS, ph = 0.9 * j;
            double az = (j == 0 ? 0.1 : 0.35) * std::sin(1.7 * t + ph), ax = 0.25 * std::sin(1.1 * t + 0.5 * ph);
            // Rotation about X then Z: qz * qx.
            double cz = std::cos(az / 2), sz = std::sin(az / 2), cxh = std::cos(ax / 2), sx = std::sin(ax / 2);
            q.insert(q.end(), {float(cz * sx), float(sz * sx), float(sz * cxh), float(cz * cxh)});
        }
        samplers.push_back({{"input", input}, {"output", accessor(q.data(), ch.frames, 5126, "VEC4", q.size() * 4)}});
        channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", j}, {"path", "rotation"}}}});
    }
    std::vector<float> tr;
    for (int f = 0; f < ch.frames; ++f) {
        double t = f / SK_FPS;
        tr.insert(tr.end(), {float(0.3 * std::sin(0.5 * t)), float(0.05 * std::sin(3.4 * t)), float(0.2 * std::sin(0.3 * t))});
    }
    samplers.push_back({{"input", input}, {"output", accessor(tr.data(), ch.frames, 5126, "VEC3", tr.size() * 4)}});
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", 0}, {"path", "translation"}}}});
    doc["animations"] = {{{"name", "Walk"}, {"channels", channels}, {"samplers", samplers}}};
    doc["scenes"] = {{{"nodes", {0, SK_JOINTS}}}};
    return write_glb(path, &doc, &bin);
}

}  // namespace import_fixture
