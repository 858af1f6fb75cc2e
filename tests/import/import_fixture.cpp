#include "import_fixture.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"
#include "scene_load/upload_step.h"
#include "scene_texture/texture_decode.h"

GltfBuilder::GltfBuilder() {
    doc = {{"asset", {{"version", "2.0"}, {"generator", "nivra tests"}}}};
}

namespace {

void pad4(std::vector<uint8_t>* b) {
    while (b->size() % 4) b->push_back(0);
}

int view(GltfBuilder* g, const void* data, size_t n) {
    pad4(&g->bin);
    size_t off = g->bin.size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    g->bin.insert(g->bin.end(), p, p + n);
    return g->add("bufferViews", {{"buffer", 0}, {"byteOffset", off}, {"byteLength", n}});
}

int comps_of(const std::string& t) {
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
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return add("images", {{"bufferView", view(this, out.data(), out.size())}, {"mimeType", "image/png"}});
}

void GltfBuilder::write_gltf(const std::string& path) const {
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
    d["buffers"] = json::array({{{"byteLength", bin.size()}}});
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
    u32(uint32_t(12 + 8 + js.size() + 8 + b.size()));
    u32(uint32_t(js.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), js.begin(), js.end());
    u32(uint32_t(b.size()));
    u32(0x004E4942);
    out.insert(out.end(), b.begin(), b.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

std::string import_temp_dir() {
    char tmpl[] = "/tmp/nivra_import_test_XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    static std::vector<std::string> all;
    if (all.empty()) atexit([] {
            for (const std::string& d : all) (void)!system(("rm -rf '" + d + "'").c_str());
        });
    all.push_back(dir);
    return dir;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

ProcessResult run_import(const std::string& args) {
    return run_process(std::string(NIVRA_BINARY_DIR "/tools/import/nivra-import ") + args, false);
}

// ---- reading with the player's reader -------------------------------------------------

namespace {

LoadedDemo* g_capture = nullptr;

void cap_geometry(GeomKey* key, const float* v, int32_t vc, const uint32_t* idx, int32_t ic, int32_t stride) {
    CapturedGeom g;
    g.vertices.assign(v, v + size_t(vc) * size_t(stride));
    g.indices.assign(idx, idx + ic);
    g.stride = stride;
    g_capture->geoms.push_back(std::move(g));
    key->vao = GLuint(g_capture->geoms.size());
}

GLuint cap_vat(const float* texels, int32_t w, int32_t h) {
    g_capture->vat.emplace_back(texels, texels + size_t(w) * size_t(h) * 4);
    return GLuint(g_capture->vat.size());
}

void cap_textures(SharedTexture* slots, const DemoTextureJob* jobs, int32_t count, void (*)(float), double) {
    for (int32_t i = 0; i < count; ++i) {
        CapturedTexture t;
        t.name = jobs[i].name;
        t.filter = jobs[i].filter;
        t.wrap = jobs[i].wrap;
        t.non_color = jobs[i].non_color;
        int32_t w = 0, h = 0;
        uint8_t* px = decode_texture_bytes(jobs[i].image, jobs[i].image_size, nullptr, 0, &w, &h);
        if (px) {
            t.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
            t.width = w, t.height = h;
            free(px);
        }
        g_capture->textures.push_back(std::move(t));
        slots[i].gl_id = GLuint(i + 1);
    }
}

DemoEnvOutcome cap_env(Env*, const uint8_t*, uint32_t size) {
    g_capture->env_sizes.push_back(size);
    return DEMO_ENV_PREPARED;
}

void no_free_mesh(SharedMesh*) {}
void no_free_scene_mesh(SceneMesh*) {}
void no_delete(GLuint) {}

const DemoUploadStep kCapture = {cap_geometry, cap_vat,      no_free_mesh, no_free_scene_mesh,
                                 no_delete,    cap_textures, cap_env};

}  // namespace

LoadedDemo::~LoadedDemo() {
    if (demo) {
        const DemoUploadStep* old = demo_upload_step();
        demo_set_upload_step(&kCapture);
        demo_unload(demo);
        demo_set_upload_step(old);
        free(demo);
    }
}

bool load_demo_file(const std::string& path, LoadedDemo* out) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    out->demo = static_cast<Demo*>(calloc(1, sizeof(Demo)));
    g_capture = out;
    const DemoUploadStep* old = demo_upload_step();
    demo_set_upload_step(&kCapture);
    // The reader keeps pointers into `bytes` only inside the jobs, used above.
    DemoReadJobs* jobs = static_cast<DemoReadJobs*>(calloc(1, sizeof(DemoReadJobs)));
    bool ok = demo_read(out->demo, bytes.data(), bytes.size(), path.c_str(), jobs);
    // The reader leaves texture records to the load pipeline: decode them here.
    std::vector<SharedTexture> slots(size_t(jobs->texture_count));
    if (ok && jobs->texture_count > 0) cap_textures(slots.data(), jobs->textures, jobs->texture_count, nullptr, 0.0);
    for (int32_t i = 0; ok && i < jobs->env_count; ++i) out->env_sizes.push_back(jobs->envs[i].image_size);
    free(jobs);
    demo_set_upload_step(old);
    g_capture = nullptr;
    return ok;
}

// ---- matrices ----------------------------------------------------------------------------

Mat mat_identity() {
    Mat m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

Mat mat_mul(const Mat& a, const Mat& b) {
    Mat r(16, 0.0);
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[size_t(4 * c + row)] += a[size_t(4 * k + row)] * b[size_t(4 * c + k)];
    return r;
}

Mat mat_translate(double x, double y, double z) {
    Mat m = mat_identity();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

Mat mat_rotate(double a, double x, double y, double z) {
    double c = std::cos(a), s = std::sin(a), t = 1 - c;
    Mat m = mat_identity();
    m[0] = t * x * x + c, m[1] = t * x * y + s * z, m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z, m[5] = t * y * y + c, m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y, m[9] = t * y * z - s * x, m[10] = t * z * z + c;
    return m;
}

Mat mat_scale(double x, double y, double z) {
    Mat m = mat_identity();
    m[0] = x, m[5] = y, m[10] = z;
    return m;
}

Mat mat_inverse_rigid(const Mat& m) {
    Mat r = mat_identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[size_t(4 * j + i)] = m[size_t(4 * i + j)];
    for (int i = 0; i < 3; ++i) r[size_t(12 + i)] = -(r[size_t(i)] * m[12] + r[size_t(4 + i)] * m[13] + r[size_t(8 + i)] * m[14]);
    return r;
}

Mat mat_y_up() { return mat_rotate(M_PI / 2, 1, 0, 0); }

void mat_apply(const Mat& m, const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[size_t(r)] * p[0] + m[size_t(4 + r)] * p[1] + m[size_t(8 + r)] * p[2] + m[size_t(12 + r)];
}
