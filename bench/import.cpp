// nivra-import on a generated glTF of a million triangles (32 meshes of a
// 126 x 126 vertex grid) and 32 base colour textures (256 x 256 PNG): the
// whole import is reported, and its geometry part (reading the primitives,
// quantising and coding them into mesh-pool entries) is compared with
// meshoptimizer's encode of the same quantised buffers alone, measured in the
// same run. Target: the geometry part costs at most 2 times the bare encode.
#include <meshoptimizer.h>
#include <stb/stb_image_write.h>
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

#include "demowriter/demo_writer.h"
#include "imp.h"
#include "imp_mesh.h"

namespace {

const int MESHES = 32;
const int GRID = 126;  // 125 x 125 quads = 31250 triangles per mesh, 1,000,000 in all
const int TEX = 256;

double thread_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void append(std::vector<uint8_t>* b, const void* p, size_t n) {
    while (b->size() % 4) b->push_back(0);
    b->insert(b->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// The .glb: one buffer with every mesh's attributes and indices, and the PNGs.
bool write_scene(const std::string& path) {
    using nlohmann::json;
    json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    std::vector<uint8_t> bin;
    auto view = [&](const void* p, size_t n) {
        size_t off = (bin.size() + 3) / 4 * 4;
        append(&bin, p, n);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", n}});
        return doc["bufferViews"].size() - 1;
    };
    auto accessor = [&](const void* p, size_t count, int comp, const char* type, size_t bytes) {
        doc["accessors"].push_back({{"bufferView", view(p, bytes)}, {"componentType", comp}, {"count", count}, {"type", type}});
        return doc["accessors"].size() - 1;
    };
    std::vector<int> roots;
    for (int m = 0; m < MESHES; ++m) {
        std::vector<float> pos, nrm, uv;
        for (int y = 0; y < GRID; ++y)
            for (int x = 0; x < GRID; ++x) {
                float fx = x / float(GRID - 1), fy = y / float(GRID - 1);
                float h = 0.1f * std::sin(6.0f * fx + m) * std::cos(5.0f * fy);
                pos.insert(pos.end(), {fx * 4.0f, h, fy * 4.0f});
                float nx = -0.6f * std::cos(6.0f * fx + m), nz = 0.5f * std::sin(5.0f * fy);
                float l = std::sqrt(nx * nx + nz * nz + 1.0f);
                nrm.insert(nrm.end(), {nx / l, 1.0f / l, nz / l});
                uv.insert(uv.end(), {fx, fy});
            }
        std::vector<uint32_t> idx;
        for (int y = 0; y + 1 < GRID; ++y)
            for (int x = 0; x + 1 < GRID; ++x) {
                uint32_t a = uint32_t(y * GRID + x), b = a + 1, c = a + GRID, d = c + 1;
                idx.insert(idx.end(), {a, d, b, a, c, d});
            }
        size_t n = pos.size() / 3;
        json prim = {{"attributes",
                      {{"POSITION", accessor(pos.data(), n, 5126, "VEC3", pos.size() * 4)},
                       {"NORMAL", accessor(nrm.data(), n, 5126, "VEC3", nrm.size() * 4)},
                       {"TEXCOORD_0", accessor(uv.data(), n, 5126, "VEC2", uv.size() * 4)}}},
                     {"indices", accessor(idx.data(), idx.size(), 5125, "SCALAR", idx.size() * 4)},
                     {"material", m}};
        doc["accessors"][size_t(prim["attributes"]["POSITION"])]["min"] = {0.0, -0.1, 0.0};
        doc["accessors"][size_t(prim["attributes"]["POSITION"])]["max"] = {4.0, 0.1, 4.0};
        doc["meshes"].push_back({{"primitives", {prim}}});
        std::vector<uint8_t> px(size_t(TEX) * TEX * 4);
        for (int i = 0; i < TEX * TEX; ++i) {
            int x = i % TEX, y = i / TEX;
            px[size_t(4 * i)] = uint8_t(x * 7 + m * 13);
            px[size_t(4 * i + 1)] = uint8_t(y * 3 + x);
            px[size_t(4 * i + 2)] = uint8_t(((x / 16 + y / 16) & 1) * 200 + m);
            px[size_t(4 * i + 3)] = 255;
        }
        std::vector<uint8_t> png;
        stbi_write_png_to_func(
            [](void* c, void* d, int s) {
                auto* o = static_cast<std::vector<uint8_t>*>(c);
                o->insert(o->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + s);
            },
            &png, TEX, TEX, 4, px.data(), TEX * 4);
        doc["images"].push_back({{"bufferView", view(png.data(), png.size())}, {"mimeType", "image/png"}});
        doc["textures"].push_back({{"source", m}});
        doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", m}}}}}});
        doc["nodes"].push_back({{"mesh", m}, {"translation", {4.5 * (m % 8), 0.0, 4.5 * (m / 8)}}});
        roots.push_back(m);
    }
    doc["scenes"] = {{{"nodes", roots}}};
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

// The importer's geometry path for every mesh: primitives read, writer
// vertices built, entries quantised and coded.
// *read_ms receives the part spent before the writer.
bool geometry_part(const tinygltf::Model& model, size_t* bytes, double* read_ms) {
    *bytes = 0;
    *read_ms = 0;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        DwMesh dm;
        std::vector<int> materials;
        double t = thread_ms();
        if (!imp_static_mesh(model, int(m), {}, &dm, &materials, "mesh")) return false;
        *read_ms += thread_ms() - t;
        std::vector<uint8_t> out;
        if (!dw_write_mesh(dm, &out)) return false;
        *bytes += out.size();
    }
    return true;
}

// The same buffers as the writer quantises them (20-byte vertices, 32-bit indices).
struct Quantised {
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices;
    size_t count;
};

Quantised quantise(const tinygltf::Model& model, int m) {
    ImpPrim prim;
    imp_read_primitive(model, m, 0, false, &prim, "mesh");
    std::vector<DwVertex> v;
    imp_prim_vertices(prim, {}, &v);
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c) lo[c] = hi[c] = v[0].pos[c];
    for (const DwVertex& x : v)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], x.pos[c]), hi[c] = std::max(hi[c], x.pos[c]);
    Quantised q;
    q.count = v.size();
    q.vertices.resize(v.size() * 20);
    for (size_t i = 0; i < v.size(); ++i) {
        int16_t s[10] = {};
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
        enc.resize(meshopt_encodeVertexBufferBound(q.count, 20));
        total += meshopt_encodeVertexBuffer(enc.data(), enc.size(), q.vertices.data(), q.count, 20);
        enc.resize(meshopt_encodeIndexBufferBound(q.indices.size(), q.count));
        total += meshopt_encodeIndexBuffer(enc.data(), enc.size(), q.indices.data(), q.indices.size());
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    // --geometry-only skips the whole import (for profiling the geometry part).
    bool whole_run = !(argc > 1 && std::strcmp(argv[1], "--geometry-only") == 0);
    char tmpl[] = "/tmp/nivra_bench_import_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl, in = dir + "/big.glb", out = dir + "/big.demo";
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
    bool ok = !whole_run || imp_run(opt, &whole);
    double whole_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) return 1;

    ImpContext ctx;
    const tinygltf::Model* model = nullptr;
    if (!imp_load_gltf(&ctx, in, &model)) return 1;
    std::vector<Quantised> qs;
    for (int m = 0; m < MESHES; ++m) qs.push_back(quantise(*model, m));
    const int rounds = 3;
    double geom_ms = 1e30, encode_ms = 1e30, reused_ms = 1e30, read_ms = 0;
    size_t geom_bytes = 0, encode_bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        double a = thread_ms();
        double part_read;
        if (!geometry_part(*model, &geom_bytes, &part_read)) return 1;
        double b = thread_ms();
        if (b - a < geom_ms) read_ms = part_read;
        encode_bytes = encode_alone(qs);
        double c = thread_ms();
        encode_reused(qs);
        double d = thread_ms();
        geom_ms = std::min(geom_ms, b - a);
        encode_ms = std::min(encode_ms, c - b);
        reused_ms = std::min(reused_ms, d - c);
    }
    double ratio = geom_ms / encode_ms;
    std::printf("import: %d meshes, %d triangles, %d textures of %dx%d\n", MESHES, MESHES * (GRID - 1) * (GRID - 1) * 2,
                MESHES, TEX, TEX);
    std::printf("  whole import           %8.2f ms (wall clock, textures on every core)\n", whole_ms);
    std::printf("  meshopt encode alone   %8.2f ms (thread CPU time, best of %d; %zu coded bytes)\n", encode_ms, rounds,
                encode_bytes);
    std::printf("  geometry part          %8.2f ms (%zu bytes of mesh entries; %.2f ms reading primitives, the rest\n"
                "                                    quantising, coding and hashing in the writer)\n",
                geom_ms, geom_bytes, read_ms);
    std::printf("  ratio                  %8.2f   (target <= 2.00) %s\n", ratio, ratio <= 2.0 ? "ok" : "OVER");
    std::printf("  (against the codec with one reused output buffer, %.2f ms: %.2f)\n", reused_ms, geom_ms / reused_ms);
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
