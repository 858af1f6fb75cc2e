/*
 * Gives the render tests a window, a script state, demos on the GPU and pixel read-back. The
 * window and the script state are made on first use and remembered in statics, so tests share
 * them. The usual order is rs_scripts, then a LoadedDemo, then rs_render to draw and rs_pixel to
 * read the result.
 */
#include "render_scripts/render_fixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <lua.hpp>
#include <sstream>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include "support/gl_context.h"
#include "support/host_lua.h"

namespace {
bool g_scripts_ready = false;
const int kWinW = 160;
const int kWinH = 90;
}  // namespace

// The outcome is kept in state: 0 is untried, 1 open, -1 failed. A failure is remembered too, so
// later calls return false at once.
bool rs_window(void) {
    static int state = 0;
    if (state == 0) {
        state = test_retry_display([] { return window_init(kWinW, kWinH, "nivra render test", false, 0); }) ? 1 : -1;
        // Set once, before any demo_load that follows a successful rs_window.
        if (state == 1) demo_set_upload_step(scene_gpu_upload_step());
    }
    return state == 1;
}

bool rs_scripts(void) {
    // The flag alone is not enough: the script state may have gone since it was set, and then
    // everything is built again.
    if (g_scripts_ready && scripting_state()) return true;
    if (!rs_window()) return false;
    // GL setup runs only if the VM came up. A failure leaves the flag false, so the next call
    // tries again, unlike the window.
    g_scripts_ready = scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") && scripting_init_gl();
    return g_scripts_ready;
}

void rs_forget_scripts(void) { g_scripts_ready = false; }

// The one-line main.lua is written on the first call and reused, but every call starts the VM
// anew.
bool rs_module_state(void) {
    static ScratchDir* dir = nullptr;
    if (!dir) {
        dir = new ScratchDir();
        // The repository's directory goes in front of the existing path, so its modules are found
        // first.
        dir->write("main.lua", "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n");
    }
    // Cleared before the init, so the next rs_scripts builds the full state even if this init
    // fails.
    rs_forget_scripts();
    return scripting_init_vm(dir->path().c_str());
}

std::string rs_eval(const std::string& expr) { return host_lua_eval(expr); }

std::string rs_run(const std::string& chunk) { return host_lua_run(chunk); }

// Only the start of the text must parse: "12 x" gives 12. Text such as "nil" or "error: ..."
// records a non-fatal failure and returns 0, so the test carries on.
double rs_num(const std::string& expr) {
    const std::string s = rs_eval(expr);
    char* end = nullptr;
    const double v = strtod(s.c_str(), &end);
    if (end == s.c_str()) {
        ADD_FAILURE_AT(__FILE__, __LINE__);
        fprintf(stderr, "not a number: %s -> %s\n", expr.c_str(), s.c_str());
    }
    return v;
}

// The process id keeps parallel test programs apart and the counter keeps demos of one process
// apart. If the write fails, load is skipped and ok() stays false.
LoadedDemo::LoadedDemo(const DwDemo& d) {
    static int counter = 0;
    path_ = "/tmp/nivra_rs_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".demo";
    if (!dw_write_file(d, path_.c_str())) return;
    load();
}

LoadedDemo::LoadedDemo(const std::string& path) : path_(path), owns_file_(false) { load(); }

void LoadedDemo::load(void) {
    demo_ = demo_alloc();
    // After a failed load demo_ stays allocated, and the destructor still unloads and frees it.
    if (!demo_load(demo_, path_.c_str())) return;
    scripting_bind_demo(demo_);
    ok_ = true;
}

LoadedDemo::~LoadedDemo() {
    // The host API drops its demo before the memory is freed. This happens whichever demo is
    // bound, so end one LoadedDemo before making the next.
    nivra_api_set_demo(nullptr);
    if (demo_) {
        demo_unload(demo_);
        demo_free(demo_);
    }
    if (owns_file_) remove(path_.c_str());
}

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array. On failure
    // path_ stays empty, which the destructor takes as nothing to remove.
    char tmpl[] = "/tmp/nivra_rs_XXXXXX";
    const char* p = mkdtemp(tmpl);
    path_ = p ? p : "";
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    const std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

// Missing subdirectories are made first: "a/b.lua" creates <dir>/a. Binary mode keeps the bytes as
// given.
void ScratchDir::write(const std::string& rel, const std::string& text) const {
    const std::string full = path_ + "/" + rel;
    const std::string mk = "mkdir -p '" + full.substr(0, full.rfind('/')) + "'";
    if (system(mk.c_str()) != 0) return;
    std::ofstream(full, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_text_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void rs_copy_pipeline(const ScratchDir& dir) {
    // The wildcards stand outside the quotes so that the shell expands them.
    const std::string cmd = "mkdir -p '" + dir.path() + "/scripts' '" + dir.path() + "/shaders' && cp " +
                            NIVRA_SOURCE_DIR "/scripts/*.lua '" + dir.path() + "/scripts/' && cp " +
                            NIVRA_SOURCE_DIR "/shaders/* '" + dir.path() + "/shaders/'";
    // A fatal assertion leaves only this function; the calling test goes on unless it checks for
    // the failure itself.
    ASSERT_EQ(system(cmd.c_str()), 0);
}

bool rs_render(float frame, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // The frame is put in the play state as well as passed on, so both sources agree while the
    // scripts run.
    nivra_get_play_state()->frame = frame;
    return scripting_render(frame, float(w) / float(h > 0 ? h : 1));
}

std::vector<int> rs_pixel(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Alpha is dropped, and the bytes widen to int so that failed comparisons print as numbers.
    return {px[0], px[1], px[2]};
}

float* rs_identity(float m[16]) {
    // The multiples of 5, which are 0, 5, 10 and 15, form the diagonal in row and column order
    // alike.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

DwDemo rs_cube_demo(void) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 100;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, "cube");
    float id[16];
    s.camera.keys = {dw_key_from_matrix(0, rs_identity(id))};
    DwObject obj = dw_object(0);
    obj.track.keys = {dw_key(0, 0, 0, -5)};
    s.objects.push_back(obj);
    d.strips = {{0, 1, 0, 100, 0}};
    return d;
}

namespace {

DwTexture solid_texture(uint8_t r, uint8_t g, uint8_t b, uint32_t non_color) {
    DwTexture t;
    t.name = "solid";
    t.non_color = non_color;
    // 4 x 4 pixels of 4 bytes each, 64 in all, every one opaque.
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    dw_avif_encode_rgba8(px.data(), 4, 4, &t.image);
    return t;
}

}  // namespace

DwDemo rs_rich_demo(void) {
    DwDemo d = rs_cube_demo();
    // Materials refer to these by position. Only the first is colour; the others hold data, and
    // (128, 128, 255) is a tangent normal pointing straight out.
    d.textures = {solid_texture(200, 120, 60, 0), solid_texture(128, 128, 255, 1),
                  solid_texture(40, 40, 40, 1), solid_texture(160, 160, 160, 1)};
    const int ew = 32, eh = 16;
    std::vector<float> sky(size_t(ew) * eh * 3);
    for (int y = 0; y < eh; ++y) {
        // Rows 0 to 7 get 1.5, above what 8-bit colour can hold, and rows 8 to 15 get 0.3, equal
        // in all channels.
        for (int x = 0; x < ew * 3; ++x) sky[size_t(y) * ew * 3 + x] = y < eh / 2 ? 1.5f : 0.3f;
    }
    DwEnv env;
    dw_avif_encode_env(sky.data(), ew, eh, &env.image);
    env.sun_dir[0] = 0.3f;
    env.sun_dir[1] = 0.2f;
    env.sun_dir[2] = -0.93f;
    d.envs = {env};

    DwScene& s = d.scenes[0];
    // This reference points into s.objects, so finish using it before the push_back below, which
    // may move the elements.
    DwMaterial& m = s.objects[0].materials[0];
    m.tex = 0;
    m.normal_tex = 1;
    m.metallic_tex = 2;
    m.roughness_tex = 3;
    DwObject tri = dw_object(0);
    tri.track.keys = {dw_key(0, 2.5f, 0.5f, -6)};
    tri.materials[0].uv_mode = 2;
    tri.materials[0].tex = 0;
    tri.materials[0].triplanar_xz_tex = 2;
    tri.materials[0].triplanar_yz_tex = 3;
    tri.materials[0].triplanar_bbox_min[0] = tri.materials[0].triplanar_bbox_min[1] =
        tri.materials[0].triplanar_bbox_min[2] = -1;
    s.objects.push_back(tri);
    DwObject floor = dw_object(0);
    const float flat[3] = {6, 0.2f, 6};
    floor.track.keys = {dw_key(0, 0, -2, -6, nullptr, flat)};
    s.objects.push_back(floor);
    for (int i = 0; i < 2; ++i) {
        DwLight l;
        // The first light sits at x = 2, the second at x = -2.
        l.track.keys = {dw_key(0, i ? -2.0f : 2.0f, 2, -3)};
        l.colors = {{20, 18, 15}};
        s.lights.push_back(l);
    }
    s.has_env = true;
    s.env.env_bg = 0;
    s.env.env_light = 0;
    // The scene holds its own copy of the direction given to env above; changing one does not
    // change the other.
    s.env.sun_dir[0] = 0.3f;
    s.env.sun_dir[1] = 0.2f;
    s.env.sun_dir[2] = -0.93f;
    s.env.sun_color[0] = s.env.sun_color[1] = s.env.sun_color[2] = 1.0f;
    return d;
}
