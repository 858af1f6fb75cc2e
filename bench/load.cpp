// Whole demo loads with every GPU step: a cold load (empty caches next to the
// demo) against a warm one (every texture and environment from the caches),
// measured in the same run on a demo of 4 environment maps and 64 textures.
// Target: the warm load at least 20 times faster. The GL's own allocation of
// the environment textures is measured too, as the floor of the warm load.
// NIVRA_BENCH_VERBOSE=1 shows the loader's lines.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_figure.h"
#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "support/gl_context.h"

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Textures of 256 x 256 with some structure (the encoder is lossless, so flat
// images would be unrealistically cheap to decode).
std::vector<uint8_t> texture_image(int seed) {
    const int n = 256;
    std::vector<uint8_t> rgba(static_cast<size_t>(n) * n * 4);
    uint32_t x = 2654435761u * static_cast<uint32_t>(seed + 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            x = x * 1664525u + 1013904223u;
            uint8_t* p = &rgba[(static_cast<size_t>(r) * n + c) * 4];
            p[0] = static_cast<uint8_t>(c + seed * 9);
            p[1] = static_cast<uint8_t>(r * 2);
            p[2] = static_cast<uint8_t>((c ^ r) + (x >> 29));
            p[3] = 255;
        }
    }
    std::vector<uint8_t> out;
    dw_avif_encode_rgba8(rgba.data(), n, n, &out);
    return out;
}

// 1024 x 512 maps: the common export size, enlarged and convolved on load.
std::vector<uint8_t> env_image(int seed, int w = 1024, int h = 512) {
    std::vector<float> rgb(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            float* v = &rgb[(static_cast<size_t>(r) * w + c) * 3];
            const float u = (c + 0.5f) / w, t = (r + 0.5f) / h;
            v[0] = 0.3f + 2.0f * u * (1 - t) + (r < h * 40 / 512 && c * 64 / w == seed ? 25.0f : 0.0f);
            v[1] = 0.2f + t + 0.3f * std::sin(12.0f * u + static_cast<float>(seed));
            v[2] = 1.5f * (1 - t) * (1 - t);
        }
    }
    std::vector<uint8_t> out;
    dw_avif_encode_env(rgb.data(), w, h, &out);
    return out;
}

DwDemo bench_demo() {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube(1));
    for (int i = 0; i < 64; ++i) {
        DwTexture t;
        t.name = "tex" + std::to_string(i);
        t.image = texture_image(i);
        d.textures.push_back(t);
    }
    for (int k = 0; k < 4; ++k) {
        DwEnv e;
        e.image = env_image(k);
        d.envs.push_back(e);
    }
    DwScene& s = dw_add_scene(&d, "bench");
    s.objects.push_back(dw_object(0));
    s.has_env = true;
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

// One load into a fresh record with the loader's lines silenced; the GPU is
// drained so that its queued work counts.
double timed_load(const std::string& path, bool* ok, int envs = 4, int textures = 64) {
    Demo* demo = demo_alloc();
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* null_out = getenv("NIVRA_BENCH_VERBOSE") ? nullptr : fopen("/dev/null", "w");
    if (null_out) dup2(fileno(null_out), STDOUT_FILENO);
    const double t0 = now_s();
    *ok = demo_load_with_progress(demo, path.c_str(), nullptr) && demo->env_count == envs &&
          demo->texture_count == textures;
    glFinish();
    const double seconds = now_s() - t0;
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (null_out) fclose(null_out);
    for (int i = 0; i < demo->texture_count; ++i) *ok = *ok && demo->textures[i].gl_id != 0;
    for (int k = 0; k < demo->env_count; ++k) *ok = *ok && demo->envs[k].prefilter_tex != 0;
    demo_unload(demo);
    demo_free(demo);
    return seconds;
}

// A release start's load (the release player never caches) of a demo with
// three 2048 x 1024 maps and nothing else heavy.
double release_load_seconds(const std::string& dir, bool* ok) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube(1));
    for (int k = 0; k < 3; ++k) {
        DwEnv e;
        e.image = env_image(k, 2048, 1024);
        d.envs.push_back(e);
    }
    DwScene& s = dw_add_scene(&d, "release");
    s.objects.push_back(dw_object(0));
    s.has_env = true;
    d.strips.push_back({0, 1, 0, 100, 0});
    const std::string path = dir + "/release.demo";
    if (!dw_write_file(d, path.c_str())) {
        *ok = false;
        return 0.0;
    }
    scene_cache_set_enabled(false);
    const double s_load = timed_load(path, ok, 3, 0);
    scene_cache_set_enabled(true);
    return s_load;
}

// What the GL alone takes to create the textures a warm load fills: the four
// environment textures with their mip chains and both cube maps, created
// empty and deleted. Software GL zero-fills every new texture, so this is a
// floor no loader can go below.
double texture_allocation_floor(int env_count) {
    const double t0 = now_s();
    for (int k = 0; k < env_count; ++k) {
        GLuint tex[3];
        glGenTextures(3, tex);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glTexStorage2D(GL_TEXTURE_2D, 13, GL_RGB16F, 4096, 2048);
        glBindTexture(GL_TEXTURE_CUBE_MAP, tex[1]);
        glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGB16F, 512, 512);
        glBindTexture(GL_TEXTURE_CUBE_MAP, tex[2]);
        glTexStorage2D(GL_TEXTURE_CUBE_MAP, 8, GL_RGB16F, 128, 128);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        glDeleteTextures(3, tex);
    }
    glFinish();
    return now_s() - t0;
}

}  // namespace

int main() {
    if (!test_gl_context()) {
        fprintf(stderr, "bench_load: no GL context\n");
        return 1;
    }
    char tmpl[] = "/tmp/nivra_bench_load_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, path = dir + "/scene.demo";
    if (!dw_write_file(bench_demo(), path.c_str())) return 1;
    demo_set_upload_step(scene_gpu_upload_step());
    scene_cache_set_enabled(true);

    bool cold_ok = false, warm_ok = false;
    const double cold = timed_load(path, &cold_ok);
    const double warm = timed_load(path, &warm_ok);
    const double floor_s = texture_allocation_floor(4);
    const double ratio = cold / warm;
    const double target = 20.0;
    if (!cold_ok || !warm_ok)
        bench_figure::fail("load ratio", "a timed load failed");
    else if (bench_figure::check("load ratio", ratio))
        printf("  %-34s cold %8.3f s  warm %8.3f s  ratio %6.1fx (target >= %.1fx) %s\n",
               "load, 4 env maps + 64 textures", cold, warm, ratio, target, bench_figure::verdict(ratio >= target, "UNDER"));
    // The split: GL's own allocation of the environment textures, and the
    // rest of the warm load. The best ratio a loader can reach here is cold
    // against that floor.
    printf("  %-34s %8.3f s of the warm load; the rest %8.3f s; cold / floor %6.1fx\n",
           "GL allocation of the env textures", floor_s, warm - floor_s, floor_s > 0 ? cold / floor_s : 0);

    bool release_ok = false;
    const double release = release_load_seconds(dir, &release_ok);
    if (!release_ok)
        bench_figure::fail("release load", "the release player's load failed");
    else
        printf("  %-34s %8.3f s\n", "release load, 3 env maps 2048x1024", release);

    const std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) return 1;
    return bench_figure::exit_status();
}
