// nivra-import on a generated glTF of a million triangles (32 meshes of a
// 126 x 126 vertex grid) and 32 base colour textures (256 x 256 PNG): the
// whole import is reported, and its geometry part (reading the primitives,
// quantising and coding them into mesh-pool entries) is compared with
// meshoptimizer's encode of the same quantised buffers alone, measured in the
// same run. Target: the geometry part costs at most 2 times the bare encode.
//
// Then two skinned characters made here (bench/import_fixture.h), on a chain
// of seven joints sampled at 30 fps: one of 34,000 blended vertices in four
// primitives over 1,050 frames, and one like a jointed robot (59 primitives,
// 34,442 vertices, 1,048 frames), 23 primitives on one joint alone and 36
// mostly on one joint with a blended end. Each import runs in a child process, so that its wall time and peak resident
// memory are its own, and the player's loader (GPU upload included) then loads
// the demo it wrote. Targets: demo <= 80 MB, import <= 5 s, peak resident
// memory <= 600 MB, player load <= 3 s. Every vertex-animation encoding the
// importer measured is listed with its size and errors.
// --skinned-only runs just those cases.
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
#include "bench_figure.h"
#include "demowriter/demo_writer.h"
#include "imp.h"
#include "imp_mesh.h"
#include "import_fixture.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "support/gl_context.h"

namespace {

using import_fixture::append;
using import_fixture::write_glb;
using import_fixture::SkCharacter;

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
// uploads drained; `meshes` draws, of which `animated` with vertex animation.
double player_load(const std::string& path, int meshes, int animated, bool* ok) {
    scene_cache_set_enabled(false);
    Demo* demo = demo_alloc();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* null_out = std::fopen("/dev/null", "w");
    if (null_out) dup2(fileno(null_out), STDOUT_FILENO);
    const double t0 = now_s();
    *ok = demo_load_with_progress(demo, path.c_str(), nullptr) && demo->mesh_count == meshes;
    glFinish();
    const double seconds = now_s() - t0;
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (null_out) std::fclose(null_out);
    int with_vat = 0;
    for (int i = 0; *ok && i < demo->mesh_count; ++i)
        with_vat += demo->meshes[i].vat_pos_tex != 0 && demo->meshes[i].vat_nrm_tex != 0;
    *ok = *ok && with_vat == animated;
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

// One skinned case: the character, the draws expected in its demo (`animated`
// of them with vertex animation), and the import's figures.
struct SkinnedCase {
    const char* title;
    SkCharacter ch;
    int draws, animated;
    std::string demo;
    double seconds = 0, cpu = 0, peak = 0;
    bool imported = false;
};

bool skinned_import(const std::string& dir, SkinnedCase* c) {
    const std::string in = dir + "/character.glb";
    if (!import_fixture::sk_write(in, c->ch)) {
        bench_figure::fail(c->title, "cannot write the generated character");
        return false;
    }
    std::printf("%s: %zu vertices in %zu primitives, %d joints, %d frames\n", c->title, c->ch.vertices(),
                c->ch.tubes.size(), import_fixture::SK_JOINTS, c->ch.frames);
    std::printf("  vertex-animation encodings measured (both streams, per primitive):\n");
    c->imported = import_in_child(in, c->demo, &c->seconds, &c->cpu, &c->peak);
    std::remove(in.c_str());
    if (!c->imported) bench_figure::fail(c->title, "the import failed");
    return c->imported;
}

bool skinned_report(const SkinnedCase& c) {
    struct stat st{};
    if (stat(c.demo.c_str(), &st) != 0) {
        bench_figure::fail(c.title, "no demo file");
        return false;
    }
    const double mb = st.st_size / 1e6;
    bool load_ok = false;
    std::clock_t c0 = std::clock();
    const double load = player_load(c.demo, c.draws, c.animated, &load_ok);
    const double load_cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    using bench_figure::verdict;
    std::printf("%s: %d draws, %d with vertex animation\n", c.title, c.draws, c.animated);
    std::printf("  demo size              %8.1f MB (target <= 80) %s\n", mb, verdict(mb <= 80));
    std::printf("  import time            %8.2f s  (target <= 5, wall clock; %.2f s of CPU) %s\n", c.seconds, c.cpu,
                verdict(c.seconds <= 5));
    std::printf("  import peak resident   %8.0f MB (target <= 600) %s\n", c.peak, verdict(c.peak <= 600));
    if (!load_ok) {
        bench_figure::fail("player load", "the load failed or its draws are not the expected ones");
        return false;
    }
    std::printf("  player load            %8.2f s  (target <= 3, GPU upload included; %.2f s of CPU on every thread) %s\n",
                load, load_cpu, verdict(load <= 3));
    return true;
}

// The character (every vertex blended), then the robot-like one of rigid
// parts (23 on one joint alone, 36 split into their rigid part and blended
// end). Both imports first: their child processes start from a small parent.
bool skinned_cases(const std::string& dir) {
    const SkCharacter robot = import_fixture::sk_rigid_parts_character();
    const int split = int(robot.tubes.size()) - 23;
    SkinnedCase cases[2] = {
        {"skinned import", import_fixture::sk_blended_character(), 4, 4, dir + "/character.demo"},
        {"skinned import, rigid parts", robot, int(robot.tubes.size()) + split, split, dir + "/robot.demo"}};
    bool ok = true;
    for (SkinnedCase& c : cases) ok = skinned_import(dir, &c) && ok;
    if (!test_gl_context()) {
        bench_figure::fail("player load", "no GL context");
        return false;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    for (SkinnedCase& c : cases) {
        if (c.imported) ok = skinned_report(c) && ok;
        std::remove(c.demo.c_str());
    }
    std::printf("  (machine load average while measuring: %.1f on %ld cores)\n", load_average(),
                sysconf(_SC_NPROCESSORS_ONLN));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // --geometry-only skips the whole import (for profiling the geometry part).
    bool whole_run = !(argc > 1 && std::strcmp(argv[1], "--geometry-only") == 0);
    bool skinned_only = argc > 1 && std::strcmp(argv[1], "--skinned-only") == 0;
    char tmpl[] = "/tmp/nivra_bench_import_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl, in = dir + "/big.glb", out = dir + "/big.demo";
    // The skinned case first: its child process starts from a small parent.
    if (whole_run) {
        bool sk = skinned_cases(dir);
        if (!sk || skinned_only) {
            (void)!std::system(("rm -rf '" + dir + "'").c_str());
            return bench_figure::exit_status();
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
    if (bench_figure::check("geometry part ratio", ratio))
        std::printf("  ratio                  %8.2f   (target <= 2.00) %s\n", ratio, bench_figure::verdict(ratio <= 2.0));
    std::printf("  (against the codec with one reused output buffer, %.2f ms: %.2f)\n", reused_ms, geom_ms / reused_ms);
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    return bench_figure::exit_status();
}
