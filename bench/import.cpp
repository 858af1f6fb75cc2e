// nivra-import on a generated glTF of a million triangles (32 meshes of a
// 126 x 126 vertex grid) and 32 base colour textures (256 x 256 PNG): the
// whole import is reported, and its geometry part (reading the primitives,
// quantising and coding them into mesh-pool entries) is compared with
// meshoptimizer's encode of the same quantised buffers alone, measured in the
// same run. Target: the geometry part costs at most 2 times the bare encode.
//
// Then a skinned character made here (34,000 vertices in four primitives, a
// chain of seven joints, 1,050 frames of animation sampled at 30 fps): the
// import runs in a child process, so that its wall time and peak resident
// memory are its own, and the player's loader (GPU upload included) then loads
// the demo it wrote. Targets: demo <= 80 MB, import <= 5 s, peak resident
// memory <= 600 MB, player load <= 3 s. Every vertex-animation encoding the
// importer measured is listed with its size and errors.
// --skinned-only runs just that case.
#include <GL/glew.h>
#include <meshoptimizer.h>
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "imp.h"
#include "imp_mesh.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "support/gl_context.h"

namespace {

// Also the number of images, textures, materials and nodes: write_scene gives mesh m one of each,
// all with index m, so that one loop counter serves for every reference.
const int MESHES = 32;
const int GRID = 126;  // 125 x 125 quads = 31250 triangles per mesh, 1,000,000 in all
const int TEX = 256;

// CPU time of the calling thread alone, so waiting and other programs' load are left out, and so
// is work handed to other threads. Only differences between two calls mean anything. The whole
// import runs on several cores and is therefore timed with a wall clock instead.
double thread_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Pads before the copy rather than after, so that each block starts on a multiple of 4. Callers
// work out that start themselves before calling and must round in the same way.
void append(std::vector<uint8_t>* b, const void* p, size_t n) {
    while (b->size() % 4) b->push_back(0);
    b->insert(b->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// Declared ahead for write_scene. It takes pointers because it changes both arguments: the binary
// gets its padding and the document its buffer entry.
bool write_glb(const std::string& path, nlohmann::json* doc, std::vector<uint8_t>* bin);

// The .glb: one buffer with every mesh's attributes and indices, and the PNGs.
bool write_scene(const std::string& path) {
    using nlohmann::json;
    json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    std::vector<uint8_t> bin;
    // Adds one block and its bufferView, and returns the view's index. The length recorded is the
    // unpadded one, so the fill bytes belong to no view.
    auto view = [&](const void* p, size_t n) {
        // The offset append will use, found before it runs: with 10 bytes present this gives 12,
        // and append adds 2 zeros to get there.
        size_t off = (bin.size() + 3) / 4 * 4;
        append(&bin, p, n);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", n}});
        return doc["bufferViews"].size() - 1;
    };
    // Component types are the GL enums that glTF uses: 5126 is float, 5125 unsigned int and 5123
    // unsigned short. The count is in elements, the size in bytes; a VEC3 accessor of n vertices
    // covers 12n bytes.
    auto accessor = [&](const void* p, size_t count, int comp, const char* type, size_t bytes) {
        doc["accessors"].push_back({{"bufferView", view(p, bytes)}, {"componentType", comp}, {"count", count}, {"type", type}});
        return doc["accessors"].size() - 1;
    };
    std::vector<int> roots;
    for (int m = 0; m < MESHES; ++m) {
        std::vector<float> pos, nrm, uv;
        for (int y = 0; y < GRID; ++y)
            for (int x = 0; x < GRID; ++x) {
                // Dividing by GRID - 1 puts the last row and column at exactly 1, so a mesh spans
                // 0 to 4 in x and z.
                float fx = x / float(GRID - 1), fy = y / float(GRID - 1);
                // The mesh number shifts the phase, so no two meshes share the same heights.
                float h = 0.1f * std::sin(6.0f * fx + m) * std::cos(5.0f * fy);
                pos.insert(pos.end(), {fx * 4.0f, h, fy * 4.0f});
                // The y part is 1 before scaling, so the length is at least 1 and the division is
                // always defined.
                float nx = -0.6f * std::cos(6.0f * fx + m), nz = 0.5f * std::sin(5.0f * fy);
                float l = std::sqrt(nx * nx + nz * nz + 1.0f);
                nrm.insert(nrm.end(), {nx / l, 1.0f / l, nz / l});
                uv.insert(uv.end(), {fx, fy});
            }
        std::vector<uint32_t> idx;
        for (int y = 0; y + 1 < GRID; ++y)
            for (int x = 0; x + 1 < GRID; ++x) {
                // For the first cell a, b, c, d are 0, 1, 126, 127, giving triangles (0, 127, 1)
                // and (0, 126, 127). Both share the diagonal a-d and face up, on the same side as
                // the normals. A mesh has 125 x 125 x 6 = 93,750 indices.
                uint32_t a = uint32_t(y * GRID + x), b = a + 1, c = a + GRID, d = c + 1;
                idx.insert(idx.end(), {a, d, b, a, c, d});
            }
        size_t n = pos.size() / 3;
        // Each accessor call here also appends its data to the binary, so building this object is
        // what writes the mesh.
        json prim = {{"attributes",
                      {{"POSITION", accessor(pos.data(), n, 5126, "VEC3", pos.size() * 4)},
                       {"NORMAL", accessor(nrm.data(), n, 5126, "VEC3", nrm.size() * 4)},
                       {"TEXCOORD_0", accessor(uv.data(), n, 5126, "VEC2", uv.size() * 4)}}},
                     {"indices", accessor(idx.data(), idx.size(), 5125, "SCALAR", idx.size() * 4)},
                     {"material", m}};
        // glTF requires bounds on a POSITION accessor. They are constants because the height is a
        // product of sine and cosine times 0.1 and so stays within 0.1 of zero.
        doc["accessors"][size_t(prim["attributes"]["POSITION"])]["min"] = {0.0, -0.1, 0.0};
        doc["accessors"][size_t(prim["attributes"]["POSITION"])]["max"] = {4.0, 0.1, 4.0};
        // One primitive per mesh; quantise depends on this, as it reads primitive 0 only.
        doc["meshes"].push_back({{"primitives", {prim}}});
        std::vector<uint8_t> px(size_t(TEX) * TEX * 4);
        for (int i = 0; i < TEX * TEX; ++i) {
            int x = i % TEX, y = i / TEX;
            // The cast wraps modulo 256: in mesh 0 at x = 40 the value 280 becomes 24. This gives
            // repeating ramps, shifted by 13 from one mesh to the next.
            px[size_t(4 * i)] = uint8_t(x * 7 + m * 13);
            px[size_t(4 * i + 1)] = uint8_t(y * 3 + x);
            // A checkerboard of 16-pixel squares. The largest value is 200 + 31 = 231, so this
            // channel does not wrap.
            px[size_t(4 * i + 2)] = uint8_t(((x / 16 + y / 16) & 1) * 200 + m);
            px[size_t(4 * i + 3)] = 255;
        }
        std::vector<uint8_t> png;
        // The lambda captures nothing because stb takes a plain function pointer; the output
        // vector travels through the context argument. It appends, so it also works if the PNG
        // arrives in several pieces.
        stbi_write_png_to_func(
            [](void* c, void* d, int s) {
                auto* o = static_cast<std::vector<uint8_t>*>(c);
                o->insert(o->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + s);
            },
            &png, TEX, TEX, 4, px.data(), TEX * 4);
        doc["images"].push_back({{"bufferView", view(png.data(), png.size())}, {"mimeType", "image/png"}});
        doc["textures"].push_back({{"source", m}});
        doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", m}}}}}});
        // Eight columns by four rows, 4.5 apart, which leaves a gap of 0.5 between meshes 4 wide.
        // Mesh 13 lands at x = 22.5, z = 4.5.
        doc["nodes"].push_back({{"mesh", m}, {"translation", {4.5 * (m % 8), 0.0, 4.5 * (m / 8)}}});
        roots.push_back(m);
    }
    doc["scenes"] = {{{"nodes", roots}}};
    return write_glb(path, &doc, &bin);
}

// Assembles the GLB container in memory: a 12-byte header, then the JSON chunk, then the binary
// chunk. Both chunks must have lengths divisible by 4, so the JSON is filled up with spaces, which
// a parser ignores, and the binary with zeros.
bool write_glb(const std::string& path, nlohmann::json* docp, std::vector<uint8_t>* binp) {
    nlohmann::json& doc = *docp;
    std::vector<uint8_t>& bin = *binp;
    while (bin.size() % 4) bin.push_back(0);
    // Must come after the padding and before the dump: the JSON states the binary's final length,
    // and once it is turned into text it can no longer take it in.
    doc["buffers"] = {{{"byteLength", bin.size()}}};
    std::string js = doc.dump();
    while (js.size() % 4) js += ' ';
    std::vector<uint8_t> out;
    // Writes the low byte first, as GLB requires, whatever the host's byte order: 28 becomes 1C 00
    // 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    // The total file length: 28 is the 12-byte header plus two chunk headers of 8 bytes each.
    u32(uint32_t(28 + js.size() + bin.size()));
    u32(uint32_t(js.size()));
    // The chunk type, which reads as the letters JSON in little-endian order; the later one reads
    // as BIN and a zero byte.
    u32(0x4E4F534A);
    out.insert(out.end(), js.begin(), js.end());
    u32(uint32_t(bin.size()));
    u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open and a short write both end as false; the file is closed only if it was opened.
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f) std::fclose(f);
    return ok;
}

// The importer's geometry path for every mesh: primitives read, writer
// vertices built, entries quantised and coded.
// *read_ms receives the part spent before the writer.
bool geometry_part(const tinygltf::Model& model, size_t* bytes, double* read_ms) {
    *bytes = 0;
    *read_ms = 0;
    // Every mesh gets a new DwMesh and a new output vector, so their allocation counts towards the
    // geometry part, much as encode_alone pays for its own outputs.
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        DwMesh dm;
        std::vector<int> materials;
        double t = thread_ms();
        if (!imp_static_mesh(model, int(m), {}, &dm, &materials, "mesh")) return false;
        *read_ms += thread_ms() - t;
        std::vector<uint8_t> out;
        // This call is not timed separately: main shows the total and the reading time, and the
        // writer's share is what remains.
        if (!dw_write_mesh(dm, &out)) return false;
        *bytes += out.size();
    }
    return true;
}

// The same buffers as the writer quantises them (20-byte vertices, 32-bit indices).
struct Quantised {
    // Packed without gaps, 20 bytes for each of the count vertices.
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices;
    size_t count;
};

// Builds the input for the bare encode runs outside any timed section. The primitive must have at
// least one vertex, since the bounds start from v[0].
Quantised quantise(const tinygltf::Model& model, int m) {
    ImpPrim prim;
    imp_read_primitive(model, m, 0, false, &prim, "mesh");
    std::vector<DwVertex> v;
    imp_prim_vertices(prim, {}, &v);
    float lo[3], hi[3];
    // Starting from a real vertex rather than zero keeps the box tight for meshes that lie away
    // from the origin.
    for (int c = 0; c < 3; ++c) lo[c] = hi[c] = v[0].pos[c];
    for (const DwVertex& x : v)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], x.pos[c]), hi[c] = std::max(hi[c], x.pos[c]);
    Quantised q;
    q.count = v.size();
    q.vertices.resize(v.size() * 20);
    for (size_t i = 0; i < v.size(); ++i) {
        // Slots 0 to 2 hold the position, 3 and 4 the normal, 5 and 6 the tangent, and 7 the
        // tangent's sign flag. Only these eight, 16 bytes, are copied; the half-float UVs fill
        // bytes 16 to 19.
        int16_t s[10] = {};
        // Positions are scaled to this mesh's own box, so the full integer range is spent on its
        // extent.
        for (int c = 0; c < 3; ++c) s[c] = dw_quantize_position(v[i].pos[c], lo[c], hi[c]);
        dw_oct_encode(v[i].normal, s + 3);
        dw_oct_encode(v[i].tangent, s + 5);
        s[7] = v[i].tangent[3] < 0 ? 0x80 : 0;
        uint16_t h[2] = {dw_float_to_half(v[i].uv[0]), dw_float_to_half(v[i].uv[1])};
        std::memcpy(&q.vertices[i * 20], s, 16);
        std::memcpy(&q.vertices[i * 20 + 16], h, 4);
    }
    q.indices = prim.idx;
    return q;
}

// Each buffer coded into its own output, as any caller that keeps the coded
// bytes does (the writer keeps every one).
size_t encode_alone(const std::vector<Quantised>& qs) {
    size_t total = 0;
    for (const Quantised& q : qs) {
        // The bound is the codec's worst case, so the output always fits; the return value is the
        // size really used. Allocating and clearing this vector is deliberately part of the
        // measured time.
        std::vector<uint8_t> venc(meshopt_encodeVertexBufferBound(q.count, 20));
        total += meshopt_encodeVertexBuffer(venc.data(), venc.size(), q.vertices.data(), q.count, 20);
        std::vector<uint8_t> ienc(meshopt_encodeIndexBufferBound(q.indices.size(), q.count));
        total += meshopt_encodeIndexBuffer(ienc.data(), ienc.size(), q.indices.data(), q.indices.size());
    }
    return total;
}

// The same with one output buffer reused for every call: the codec's bare cost.
size_t encode_reused(const std::vector<Quantised>& qs) {
    size_t total = 0;
    std::vector<uint8_t> enc;
    for (const Quantised& q : qs) {
        // A resize within the existing capacity allocates nothing. The index pass overwrites the
        // vertex pass's bytes, which is fine here because only the sizes are added up.
        enc.resize(meshopt_encodeVertexBufferBound(q.count, 20));
        total += meshopt_encodeVertexBuffer(enc.data(), enc.size(), q.vertices.data(), q.count, 20);
        enc.resize(meshopt_encodeIndexBufferBound(q.indices.size(), q.count));
        total += meshopt_encodeIndexBuffer(enc.data(), enc.size(), q.indices.data(), q.indices.size());
    }
    return total;
}


// ---- the skinned character ----------------------------------------------------------

const int SK_PRIMS = 4, SK_AROUND = 50, SK_RINGS = 170;  // 4 x 8,500 = 34,000 vertices
// Joints take node numbers 0 to 6, so SK_JOINTS is also the number of the skinned node that
// follows them. 1,050 frames at 30 per second make 35 seconds.
const int SK_JOINTS = 7, SK_FRAMES = 1050;
const double SK_FPS = 30.0;

// Four tubes side by side (a body and limbs, roughly), 1.8 units tall, on one
// chain of joints up Y; each joint sways about Z and X with its own phase, the
// root drifts from side to side. Keys on every frame, as an exporter's
// sampled animation gives them.
bool write_skinned(const std::string& path) {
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
    // Seven joints bound six segments, so each is 0.3 long.
    const double seg = 1.8 / (SK_JOINTS - 1);
    json prims = json::array();
    for (int p = 0; p < SK_PRIMS; ++p) {
        std::vector<float> pos, nrm, wts;
        std::vector<uint16_t> jts;
        std::vector<uint32_t> idx;
        // The tubes stand at x = -0.45, -0.15, 0.15 and 0.45. The first is twice as thick and
        // still ends at -0.31, clear of the second, which begins at -0.22.
        float cx = -0.45f + 0.3f * p, radius = p == 0 ? 0.14f : 0.07f;
        for (int r = 0; r < SK_RINGS; ++r) {
            float y = float(1.8 * r / (SK_RINGS - 1));
            // The two joints around this height, blended linearly.
            int j = std::min(int(y / seg), SK_JOINTS - 2);
            // The share of the upper joint: at a height of 0.75, j is 2 and f is 0.5, so joints 2
            // and 3 pull equally. Limiting j to SK_JOINTS - 2 keeps j + 1 a real joint at the top
            // ring, where f comes to about 1.
            float f = float((y - j * seg) / seg);
            for (int a = 0; a < SK_AROUND; ++a) {
                // Divided by SK_AROUND, not one less, so the seam has no doubled vertex; the
                // indices wrap round instead.
                float t = float(2 * M_PI * a / SK_AROUND);
                pos.insert(pos.end(), {cx + radius * std::cos(t), y, radius * std::sin(t)});
                nrm.insert(nrm.end(), {std::cos(t), 0.0f, std::sin(t)});
                // glTF wants four joints per vertex. The last two are joint 0 with weight 0 and
                // have no effect, and the first two weights add up to 1.
                jts.insert(jts.end(), {uint16_t(j), uint16_t(j + 1), 0, 0});
                wts.insert(wts.end(), {1.0f - f, f, 0.0f, 0.0f});
            }
            // Each ring is joined to the one below, so the first has nothing to join. The modulo
            // closes the tube: for r = 1, a = 49 the corners are 49, 0, 99 and 50.
            if (r > 0)
                for (int a = 0; a < SK_AROUND; ++a) {
                    uint32_t i0 = uint32_t((r - 1) * SK_AROUND + a), i1 = uint32_t((r - 1) * SK_AROUND + (a + 1) % SK_AROUND);
                    uint32_t i2 = i0 + SK_AROUND, i3 = i1 + SK_AROUND;
                    idx.insert(idx.end(), {i0, i2, i1, i1, i2, i3});
                }
        }
        size_t n = pos.size() / 3;
        size_t pa = accessor(pos.data(), n, 5126, "VEC3", pos.size() * 4);
        doc["accessors"][pa]["min"] = {cx - radius, 0.0, -radius};
        doc["accessors"][pa]["max"] = {cx + radius, 1.8, radius};
        prims.push_back({{"attributes",
                          {{"POSITION", pa},
                           {"NORMAL", accessor(nrm.data(), n, 5126, "VEC3", nrm.size() * 4)},
                           {"JOINTS_0", accessor(jts.data(), n, 5123, "VEC4", jts.size() * 2)},
                           {"WEIGHTS_0", accessor(wts.data(), n, 5126, "VEC4", wts.size() * 4)}}},
                         {"indices", accessor(idx.data(), idx.size(), 5125, "SCALAR", idx.size() * 4)}});
    }
    // One mesh with four primitives. The importer is expected to turn each primitive into a demo
    // mesh of its own, which player_load checks.
    doc["meshes"] = {{{"name", "Character"}, {"primitives", prims}}};
    // Joints: node j, a child of j - 1; the skinned node comes after them.
    std::vector<float> ibm;
    for (int j = 0; j < SK_JOINTS; ++j) {
        json node = {{"name", "Joint" + std::to_string(j)}, {"translation", {0.0, j == 0 ? 0.0 : seg, 0.0}}};
        if (j + 1 < SK_JOINTS) node["children"] = {j + 1};
        doc["nodes"].push_back(node);
        // Column-major, with the translation in the last four values. Joint j rests at height j *
        // seg, and this matrix takes that height away again, so the rest pose leaves the vertices
        // where they were made.
        std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -float(j * seg), 0, 1};
        ibm.insert(ibm.end(), m.begin(), m.end());
    }
    std::vector<int> joints;
    for (int j = 0; j < SK_JOINTS; ++j) joints.push_back(j);
    // The skin lists the joints in node order, so the numbers in JOINTS_0 are node numbers as
    // well.
    doc["skins"] = {{{"joints", joints}, {"inverseBindMatrices", accessor(ibm.data(), SK_JOINTS, 5126, "MAT4", ibm.size() * 4)}}};
    doc["nodes"].push_back({{"name", "Character"}, {"mesh", 0}, {"skin", 0}});
    std::vector<float> times(SK_FRAMES);
    for (int f = 0; f < SK_FRAMES; ++f) times[size_t(f)] = float(f / SK_FPS);
    // All eight samplers share this one time accessor. glTF requires bounds on it; the last key is
    // at 1049 / 30, about 34.97 seconds.
    size_t input = accessor(times.data(), times.size(), 5126, "SCALAR", times.size() * 4);
    doc["accessors"][input]["min"] = {0.0};
    doc["accessors"][input]["max"] = {times.back()};
    json channels = json::array(), samplers = json::array();
    for (int j = 0; j < SK_JOINTS; ++j) {
        std::vector<float> q;
        for (int f = 0; f < SK_FRAMES; ++f) {
            double t = f / SK_FPS, ph = 0.9 * j;
            // Angles in radians. The root sways less than the others because its rotation carries
            // the whole chain.
            double az = (j == 0 ? 0.1 : 0.35) * std::sin(1.7 * t + ph), ax = 0.25 * std::sin(1.1 * t + 0.5 * ph);
            // Rotation about X then Z: qz * qx.
            double cz = std::cos(az / 2), sz = std::sin(az / 2), cxh = std::cos(ax / 2), sx = std::sin(ax / 2);
            // Stored as x, y, z, w, the order glTF uses. A product of two unit quaternions is
            // itself of unit length, so no normalising is needed.
            q.insert(q.end(), {float(cz * sx), float(sz * sx), float(sz * cxh), float(cz * cxh)});
        }
        samplers.push_back({{"input", input}, {"output", accessor(q.data(), SK_FRAMES, 5126, "VEC4", q.size() * 4)}});
        channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", j}, {"path", "rotation"}}}});
    }
    // Only the root is moved. An animated translation replaces the node's own, which is zero for
    // joint 0; any other joint would also need its seg offset in the keys.
    std::vector<float> tr;
    for (int f = 0; f < SK_FRAMES; ++f) {
        double t = f / SK_FPS;
        tr.insert(tr.end(), {float(0.3 * std::sin(0.5 * t)), float(0.05 * std::sin(3.4 * t)), float(0.2 * std::sin(0.3 * t))});
    }
    samplers.push_back({{"input", input}, {"output", accessor(tr.data(), SK_FRAMES, 5126, "VEC3", tr.size() * 4)}});
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", 0}, {"path", "translation"}}}});
    doc["animations"] = {{{"name", "Walk"}, {"channels", channels}, {"samplers", samplers}}};
    // Two roots: joint 0, which brings in the chain through its children, and the skinned node.
    doc["scenes"] = {{{"nodes", {0, SK_JOINTS}}}};
    return write_glb(path, &doc, &bin);
}

// A steady clock, so setting the system time during a run cannot distort a duration.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The import in a child process; its wall time and peak resident memory (MB).
bool import_in_child(const std::string& in, const std::string& out, double* seconds, double* cpu, double* peak_mb) {
    // Text still in the buffer would be copied by the fork and printed twice, once by each
    // process.
    std::fflush(stdout);
    double t0 = now_s();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ImpOptions opt;
        opt.input = in;
        opt.output = out;
        ImpContext ctx;
        // The list of tried encodings exists only in the child's memory, so the child has to print
        // it itself.
        bool ok = imp_run(opt, &ctx);
        for (const ImpVatTry& t : ctx.vat_tried)
            std::printf("    %-62s %9.2f MB  position error %.5f  normal error %.2f deg  (%s)%s\n", t.encoding.c_str(),
                        t.bytes / 1e6, t.pos_error, t.nrm_error_deg, t.every_frame ? "every frame" : "sampled, scaled",
                        t.chosen ? "  <- chosen" : "");
        std::fflush(stdout);
        // Ends without running the exit handlers and static destructors copied from the parent. It
        // does not flush stdio either, hence the explicit flush before it.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // wait4 reports the usage of this one child, not a sum over all of them. On Linux the peak is
    // in kilobytes, hence the division by 1024.
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    *seconds = now_s() - t0;
    *peak_mb = ru.ru_maxrss / 1024.0;
    *cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // A child killed by a signal counts as failed, just like one that exits with a nonzero status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The player's load of the demo (no asset caches, as a release start), GPU
// uploads drained; the meshes must all have their vertex animation.
double player_load(const std::string& path, bool* ok) {
    scene_cache_set_enabled(false);
    Demo* demo = demo_alloc();
    std::fflush(stdout);
    // Keeps the real stdout while the loader's messages go to /dev/null. The flush before it sends
    // earlier text to the right place.
    const int saved = dup(STDOUT_FILENO);
    FILE* null_out = std::fopen("/dev/null", "w");
    if (null_out) dup2(fileno(null_out), STDOUT_FILENO);
    const double t0 = now_s();
    *ok = demo_load_with_progress(demo, path.c_str(), nullptr) && demo->mesh_count == SK_PRIMS;
    // GL calls may return before the work is done; waiting here brings the uploads into the
    // measured time.
    glFinish();
    const double seconds = now_s() - t0;
    // Must come before stdout is restored, or messages still buffered from the load would appear
    // in the report.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (null_out) std::fclose(null_out);
    // Runs after the clock has stopped, so the checks cost no measured time. A failed load skips
    // the loop.
    for (int i = 0; *ok && i < demo->mesh_count; ++i)
        *ok = demo->meshes[i].vat_pos_tex != 0 && demo->meshes[i].vat_nrm_tex != 0;
    *ok = *ok && glGetError() == GL_NO_ERROR;
    demo_unload(demo);
    demo_free(demo);
    return seconds;
}

// The average over the last minute, printed so that a slow result can be judged against the
// machine's load; 0 if it cannot be read.
double load_average() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : 0.0;
}

// Returns false when a step fails, not when a target is missed: OVER is only printed.
bool skinned_case(const std::string& dir) {
    std::string in = dir + "/character.glb", out = dir + "/character.demo";
    if (!write_skinned(in)) {
        std::fprintf(stderr, "bench_import: cannot write the generated character\n");
        return false;
    }
    std::printf("skinned import: %d vertices in %d primitives, %d joints, %d frames\n", SK_PRIMS * SK_AROUND * SK_RINGS,
                SK_PRIMS, SK_JOINTS, SK_FRAMES);
    // Printed before the import because the child writes the list that belongs under this heading.
    std::printf("  vertex-animation encodings measured (both streams, per primitive):\n");
    double seconds = 0, cpu = 0, peak = 0;
    if (!import_in_child(in, out, &seconds, &cpu, &peak)) {
        std::fprintf(stderr, "bench_import: the skinned import failed\n");
        return false;
    }
    struct stat st{};
    stat(out.c_str(), &st);
    double mb = st.st_size / 1e6;
    // GL is first needed after the child has finished, so a graphics driver's memory does not
    // enter the child's peak.
    if (!test_gl_context()) {
        std::fprintf(stderr, "bench_import: no GL context for the player's load\n");
        return false;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    bool load_ok = false;
    // CPU time of the whole process, all threads added together, so it can exceed the wall time of
    // the same load.
    std::clock_t c0 = std::clock();
    double load = player_load(out, &load_ok);
    double load_cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    auto verdict = [](bool ok) { return ok ? "ok" : "OVER"; };
    std::printf("  demo size              %8.1f MB (target <= 80) %s\n", mb, verdict(mb <= 80));
    std::printf("  import time            %8.2f s  (target <= 5, wall clock; %.2f s of CPU) %s\n", seconds, cpu,
                verdict(seconds <= 5));
    std::printf("  import peak resident   %8.0f MB (target <= 600) %s\n", peak, verdict(peak <= 600));
    std::printf("  player load            %8.2f s  (target <= 3, GPU upload included; %.2f s of CPU on every thread) %s%s\n",
                load, load_cpu, verdict(load <= 3), load_ok ? "" : "  (LOAD FAILED)");
    std::printf("  (machine load average while measuring: %.1f on %ld cores)\n", load_average(), sysconf(_SC_NPROCESSORS_ONLN));
    return load_ok;
}

}  // namespace

// Runs the skinned case, the whole import, then the timed geometry rounds. Only the first argument
// is looked at, and --skinned-only leaves whole_run true, so it still enters the skinned block and
// returns from there.
int main(int argc, char** argv) {
    // --geometry-only skips the whole import (for profiling the geometry part).
    bool whole_run = !(argc > 1 && std::strcmp(argv[1], "--geometry-only") == 0);
    bool skinned_only = argc > 1 && std::strcmp(argv[1], "--skinned-only") == 0;
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/nivra_bench_import_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl, in = dir + "/big.glb", out = dir + "/big.demo";
    // The skinned case first: its child process starts from a small parent.
    if (whole_run) {
        bool sk = skinned_case(dir);
        (void)!std::system(("rm -f '" + dir + "'/character.*").c_str());
        if (!sk || skinned_only) {
            (void)!std::system(("rm -rf '" + dir + "'").c_str());
            return sk ? 0 : 1;
        }
    }
    if (!write_scene(in)) {
        std::fprintf(stderr, "bench_import: cannot write the generated scene\n");
        return 1;
    }
    // The whole import, once (wall clock: textures are encoded on every core).
    ImpOptions opt;
    opt.input = in;
    opt.output = out;
    ImpContext whole;
    auto t0 = std::chrono::steady_clock::now();
    // With --geometry-only the import is skipped and ok is true at once, so the whole-import time
    // shown is close to zero.
    bool ok = !whole_run || imp_run(opt, &whole);
    double whole_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) return 1;

    ImpContext ctx;
    const tinygltf::Model* model = nullptr;
    if (!imp_load_gltf(&ctx, in, &model)) return 1;
    std::vector<Quantised> qs;
    // Prepared before the rounds, so the encode figures contain no reading or quantising.
    for (int m = 0; m < MESHES; ++m) qs.push_back(quantise(*model, m));
    const int rounds = 3;
    double geom_ms = 1e30, encode_ms = 1e30, reused_ms = 1e30, read_ms = 0;
    size_t geom_bytes = 0, encode_bytes = 0;
    // The three measurements take turns within each round, so a change in the machine's state is
    // less likely to favour one. The best round of each is kept.
    for (int r = 0; r < rounds; ++r) {
        double a = thread_ms();
        double part_read;
        if (!geometry_part(*model, &geom_bytes, &part_read)) return 1;
        double b = thread_ms();
        // Has to stand before geom_ms is updated, so that the reading time comes from the same
        // round as the best total: with totals of 50, 40 and 45 ms it is the second round's.
        if (b - a < geom_ms) read_ms = part_read;
        encode_bytes = encode_alone(qs);
        double c = thread_ms();
        encode_reused(qs);
        double d = thread_ms();
        geom_ms = std::min(geom_ms, b - a);
        encode_ms = std::min(encode_ms, c - b);
        reused_ms = std::min(reused_ms, d - c);
    }
    // Both are minima of thread CPU time, possibly from different rounds.
    double ratio = geom_ms / encode_ms;
    std::printf("import: %d meshes, %d triangles, %d textures of %dx%d\n", MESHES, MESHES * (GRID - 1) * (GRID - 1) * 2,
                MESHES, TEX, TEX);
    std::printf("  whole import           %8.2f ms (wall clock, textures on every core)\n", whole_ms);
    std::printf("  meshopt encode alone   %8.2f ms (thread CPU time, best of %d; %zu coded bytes)\n", encode_ms, rounds,
                encode_bytes);
    std::printf("  geometry part          %8.2f ms (%zu bytes of mesh entries; %.2f ms reading primitives, the rest\n"
                "                                    quantising, coding and hashing in the writer)\n",
                geom_ms, geom_bytes, read_ms);
    // A missed target changes only this word; the exit status is still 0.
    std::printf("  ratio                  %8.2f   (target <= 2.00) %s\n", ratio, ratio <= 2.0 ? "ok" : "OVER");
    std::printf("  (against the codec with one reused output buffer, %.2f ms: %.2f)\n", reused_ms, geom_ms / reused_ms);
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
