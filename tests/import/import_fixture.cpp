/*
 * Runs the importer as a child process on files in temporary directories, reads the demos it
 * writes back into memory, and supplies matrix arithmetic for expected transforms. A load swaps in
 * an upload step whose functions copy what they are given into the LoadedDemo behind g_capture and
 * hand out list positions as GL names, then puts the old step back. That pointer and the installed
 * step are global, so loads must not overlap. Matrices are column-major: column c, row r is at 4 *
 * c + r, with the translation at 12 to 14.
 */
#include "import_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"
#include "scene_load/upload_step.h"
#include "scene_texture/texture_decode.h"
#include "support/temp_dir.h"

std::string import_temp_dir() {
    // A directory that cannot be made has already failed the test; there is
    // then nothing of ours to delete.
    std::string dir = test_make_temp_dir("import_test");
    if (dir.empty()) return dir;
    static std::vector<std::string> all;
    // The handler is registered once and reads the list at exit, so later directories are covered
    // too. It is registered after the static list is built, and therefore runs before that list is
    // destroyed.
    if (all.empty()) atexit([] {
            for (const std::string& d : all) (void)!system(("rm -rf '" + d + "'").c_str());
        });
    all.push_back(dir);
    return dir;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The temporary stream closes at the end of the statement, so the text is written out before a
// caller starts the importer.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

ProcessResult run_import(const std::string& args) {
    return run_process(std::string(NIVRA_BINARY_DIR "/tools/import/nivra-import ") + args, false);
}

std::string expect_refused(const RefusedInput& c) {
    std::string dir = import_temp_dir();
    std::string in = dir + "/" + c.make(dir);
    std::string out = dir + "/out.demo";
    ProcessResult r = run_import(in + " -o " + out);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Exactly one newline: a second line, even a warning, fails the case.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_FALSE(file_exists(out)) << c.name;
    return dir;
}

std::string refused_case_name(const ::testing::TestParamInfo<RefusedInput>& i) {
    std::string n = i.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- reading with the player's reader -------------------------------------------------

namespace {

// The upload functions get no context argument, so the target is passed here; it is null outside
// load_demo_file.
LoadedDemo* g_capture = nullptr;

void cap_geometry(GeomKey* key, const float* v, int32_t vc, const uint32_t* idx, int32_t ic, int32_t stride) {
    CapturedGeom g;
    g.vertices.assign(v, v + size_t(vc) * size_t(stride));
    g.indices.assign(idx, idx + ic);
    g.stride = stride;
    g_capture->geoms.push_back(std::move(g));
    // Read after the push, so the first geometry gets 1 and not 0, which in GL names no object.
    // Entry vao - 1 of `geoms` holds the copy.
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
        uint8_t* px = scene_texture_decode_bytes(jobs[i].image, jobs[i].image_size, nullptr, 0, &w, &h);
        // An image that fails to decode still gets an entry, with no pixels, so the textures stay
        // in step with the jobs.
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
                                 no_delete,    cap_textures, cap_env,      nullptr,      nullptr};

}  // namespace

LoadedDemo::~LoadedDemo() {
    if (demo) {
        // The capture step is installed again because its release functions do nothing: the names
        // handed out at load are list positions, not GL objects.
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
    // Replaces the pointer without freeing an earlier demo, so `out` must be fresh. It is set
    // before the read, so the destructor also unloads a demo whose read failed.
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

// The product applies b first, then a: a translation by (1, 0, 0) times a scale of 2 takes (1, 0,
// 0) to (3, 0, 0).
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

// The angle is in radians and the axis must have length 1, or the result is no rotation.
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

// Transposes the rotation, then turns the negated translation by it. This holds only without
// scale: a scale of 2 would stay 2, not become 1/2.
Mat mat_inverse_rigid(const Mat& m) {
    Mat r = mat_identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[size_t(4 * j + i)] = m[size_t(4 * i + j)];
    for (int i = 0; i < 3; ++i) r[size_t(12 + i)] = -(r[size_t(i)] * m[12] + r[size_t(4 + i)] * m[13] + r[size_t(8 + i)] * m[14]);
    return r;
}

// A quarter turn about x takes +Y to +Z and +Z to -Y.
Mat mat_y_up() { return mat_rotate(M_PI / 2, 1, 0, 0); }

// `out` must not be the same array as `p`, since each row reads all of `p` after earlier results
// are stored.
void mat_apply(const Mat& m, const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[size_t(r)] * p[0] + m[size_t(4 + r)] * p[1] + m[size_t(8 + r)] * p[2] + m[size_t(12 + r)];
}
