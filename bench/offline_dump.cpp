// Frame dump throughput against render-only throughput, in the same run, on
// the same demo and window size: frames per second of the frame dump
// (render, read back, swap, BMP files written by the writer thread) over the
// frames per second of the render benchmark (bench_render, never presenting).
// Target: at least 0.8 (the writer thread keeps the disk off the render path).
//
// The frames are rendered by the repository's scripts when their main.lua has
// bench_render; until then by a stand-in frame script that fills the window a
// fixed number of times per frame (the figure says which).
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "main/frame_writer.h"
#include "main/offline.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/window.h"

namespace {

const int W = 1280, H = 720;
const int FRAMES = 60;  // frames 0..59: 60 dumped, max(100, 59) = 100 benchmarked

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* const STAND_IN =
    "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
    "local C = require('ffi_decls').C\n"
    "function init_gl() return true end\n"
    "function on_render(frame, aspect)\n"
    "  for i = 1, 24 do\n"
    "    C.nivra_gl_clear_color((frame % 256) / 255, i / 24, 0.5, 1)\n"
    "    C.nivra_gl_clear_ex(0x4100)\n"
    "  end\n"
    "  return true\n"
    "end\n"
    "function bench_render(n)\n"
    "  local t0 = C.nivra_get_time()\n"
    "  local s, e = C.nivra_get_frame_start(), C.nivra_get_frame_end()\n"
    "  local r = math.max(1, e - s)\n"
    "  for i = 0, n - 1 do on_render(s + i % r, 1) end\n"
    "  C.nivra_gl_finish()\n"
    "  return C.nivra_get_time() - t0\n"
    "end\n";

bool write_demo(const std::string& path) {
    DwDemo demo;
    demo.fps = 24.0f;
    demo.frame_start = 0;
    demo.frame_end = FRAMES - 1;
    demo.meshes.push_back(dw_mesh_cube());
    DwScene& scene = dw_add_scene(&demo, "bench");
    scene.frame_start = 0;
    scene.frame_end = FRAMES - 1;
    for (int i = 0; i < 16; ++i) {
        DwObject cube = dw_object(0);
        cube.track.keys = {dw_key(0, float(i % 4) * 3 - 4.5f, float(i / 4) * 3 - 4.5f, 0),
                           dw_key(FRAMES - 1, float(i % 4) * 3 - 4.5f, float(i / 4) * 3 - 4.5f, 2)};
        scene.objects.push_back(cube);
    }
    demo.strips = {{0, 0, 0, FRAMES, 0}};
    return dw_write_file(demo, path.c_str());
}

bool start_scripts(const std::string& dir, Demo* demo) {
    if (!scripting_init_vm(dir.c_str()) || !scripting_init_gl()) return false;
    scripting_bind_demo(demo);
    return true;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/nivra_bench_dump_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string out = dir + "/frames";
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (!write_demo(dir + "/bench.demo") || system(("mkdir -p '" + out + "'").c_str()) != 0) return 1;
    FILE* f = fopen((dir + "/main.lua").c_str(), "w");
    if (!f) return 1;
    fputs(STAND_IN, f);
    fclose(f);

    // The player's messages would drown the figures.
    fflush(stdout);
    const int saved_stdout = dup(1);
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    bool ok = window_init(W, H, "nivra", false, 0);
    if (ok) demo_set_upload_step(scene_gpu_upload_step());
    Demo* demo = demo_alloc();
    ok = ok && demo_load(demo, (dir + "/bench.demo").c_str());
    ok = ok && start_scripts(NIVRA_SOURCE_DIR "/scripts", demo);
    double bench_s = ok ? scripting_bench_render(100) : 0.0;
    const bool stand_in = ok && bench_s <= 0.0;
    if (stand_in) {
        ok = start_scripts(dir, demo);
        bench_s = ok ? scripting_bench_render(100) : 0.0;
    }
    double dump_s = 0.0;
    int status = 1;
    if (ok && bench_s > 0.0) {
        const double t0 = now_s();
        status = offline_dump_frames(demo, out.c_str(), frame_writer_default_budget());
        dump_s = now_s() - t0;
    }
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    if (!ok || status != 0 || bench_s <= 0.0) {
        fprintf(stderr, "bench_offline_dump: the run failed (display? scripts?)\n");
        if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
        return 1;
    }
    const double render_fps = 100.0 / bench_s;
    const double dump_fps = FRAMES / dump_s;
    const double ratio = dump_fps / render_fps;
    printf("  frame dump %dx%d (%s): %.1f fps dumping, %.1f fps render-only, ratio %.2fx (target >= 0.80x) %s\n",
           W, H, stand_in ? "stand-in frame script" : "scripts/main.lua", dump_fps, render_fps, ratio,
           ratio >= 0.8 ? "ok" : "BELOW TARGET");
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    return 0;
}
