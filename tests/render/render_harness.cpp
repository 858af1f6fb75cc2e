/*
 * Brings up one window and script state per process, loads a demo into it, draws a frame and
 * copies the pixels back for tests to compare. ready() has to succeed first, because loading and
 * drawing use the GL context and scripts it sets up. A LoadedDemo must then stay alive across
 * render(), as its destructor unbinds and frees the demo. The demo builders touch no GL state and
 * only fill in the description that LoadedDemo writes out.
 */
#include "render_harness.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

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

namespace render_test {

bool ready(void) {
    static int state = 0;  // 0 untried, 1 ready, -1 failed
    if (state == 0) {
        // Marked failed before trying, so a failed setup is not attempted again by later tests.
        state = -1;
        if (test_retry_display([] { return window_init(WIN_W, WIN_H, "nivra render test", false, 0); })) {
            demo_set_upload_step(scene_gpu_upload_step());
            if (scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") && scripting_init_gl()) state = 1;
        }
    }
    return state == 1;
}

LoadedDemo::LoadedDemo(const DwDemo& d) {
    char tmpl[] = "/tmp/nivra_render_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return;
    close(fd);
    // Stored before the write, so the destructor removes the file even when writing or loading
    // fails.
    path_ = tmpl;
    if (!dw_write_file(d, path_.c_str())) return;
    demo_ = demo_alloc();
    if (!demo_ || !demo_load(demo_, path_.c_str())) return;
    scripting_bind_demo(demo_);
    ok_ = true;
}

LoadedDemo::LoadedDemo(const std::string& existing_file) {
    demo_ = demo_alloc();
    if (!demo_ || !demo_load(demo_, existing_file.c_str())) return;
    scripting_bind_demo(demo_);
    ok_ = true;
}

LoadedDemo::~LoadedDemo() {
    // Cleared before the demo is freed, so the API does not keep a demo that is gone. This also
    // runs after a failed load, since the constructors return normally with ok_ false.
    nivra_api_set_demo(nullptr);
    if (demo_) {
        demo_unload(demo_);
        demo_free(demo_);
    }
    // Empty for a demo file made elsewhere, which therefore stays in place.
    if (!path_.empty()) remove(path_.c_str());
}

bool render(float frame, Frame* out, int times) {
    // History from another test's scene would take frames to fade; start the
    // resolve afresh so every render shows this scene alone.
    if (!lua("require('gl').res.taau_first = true").empty()) return false;
    // History is reset only once above, so later passes build on the earlier ones.
    for (int i = 0; i < times; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, WIN_W, WIN_H);
        nivra_get_play_state()->frame = frame;
        if (!scripting_render(frame, float(WIN_W) / float(WIN_H))) return false;
    }
    out->rgb.assign(WIN_W * WIN_H * 3, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding, as Frame::at() assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIN_W, WIN_H, GL_RGB, GL_UNSIGNED_BYTE, out->rgb.data());
    // An error left pending by earlier GL calls also makes this false.
    return glGetError() == GL_NO_ERROR;
}

std::string lua(const std::string& chunk) { return host_lua_run(chunk, "=render_test"); }

void save_still(const Frame& f, const char* name) {
    const char* dir = getenv("NIVRA_STILLS_DIR");
    if (!dir || !*dir) return;
    const std::string path = std::string(dir) + "/" + name + ".png";
    // Read-back rows run bottom-up; PNG rows top-down.
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(path.c_str(), WIN_W, WIN_H, 3, f.rgb.data(), WIN_W * 3))
        fprintf(stderr, "cannot write %s\n", path.c_str());
}

int srgb_code(double v) {
    // Clamping lets callers pass a tolerance band that goes below 0 or above 1. For example, 0.5
    // gives about 0.735 and so code 188.
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return int(std::lround(s * 255.0));
}

void black_world(DwDemo* d) {
    const int w = 64, h = 32;
    std::vector<float> black(w * h * 3, 0.0f);
    DwEnv env;
    EXPECT_TRUE(dw_avif_encode_env(black.data(), w, h, &env.image));
    d->envs.push_back(env);
    DwScene& s = d->scenes[0];
    s.has_env = true;
    // Background and lighting share the environment just appended, hence the last index. The demo
    // must already have a scene.
    s.env.env_bg = int(d->envs.size()) - 1;
    s.env.env_light = int(d->envs.size()) - 1;
}

DwDemo quad_demo(const float rgba[4], float metallic, float roughness) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 100;
    DwMesh mesh;
    mesh.mode = 0;
    DwGeom g;
    const float corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (const auto& c : corners) {
        DwVertex v;
        v.pos[0] = c[0];
        v.pos[1] = c[1];
        v.pos[2] = 0;
        v.uv[0] = c[0] > 0 ? 1.0f : 0.0f;
        v.uv[1] = c[1] > 0 ? 1.0f : 0.0f;
        g.vertices.push_back(v);  // normal +Z, tangent +X by default
    }
    // Both triangles run counter-clockwise seen from +Z, the side facing the camera.
    g.indices = {0, 1, 2, 0, 2, 3};
    mesh.geoms.push_back(g);
    d.meshes.push_back(mesh);
    DwScene& s = dw_add_scene(&d, "quad");
    float id[16];
    // Elements 0, 5, 10 and 15 are the diagonal, giving an identity matrix.
    for (int i = 0; i < 16; ++i) id[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    s.camera.keys = {dw_key_from_matrix(0, id)};
    DwObject obj = dw_object(0);
    obj.track.keys = {dw_key(0, 0, 0, -5)};
    DwMaterial mat;
    mat.metallic = metallic;
    mat.roughness = roughness;
    mat.color_keys = {{0, {rgba[0], rgba[1], rgba[2], rgba[3]}}};
    obj.materials = {mat};
    s.objects.push_back(obj);
    d.strips = {{0, 1, 0, 100, 0}};
    return d;
}

}  // namespace render_test
