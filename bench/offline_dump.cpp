// Frame dump throughput against render-only throughput, in the same run, on
// the same demo and window size: frames per second of the frame dump
// (render, read back, swap, BMP files written by the writer thread) over the
// frames per second of the render benchmark (bench_render, never presenting).
// Target: at least 0.8 (the writer thread keeps the disk off the render path).
// The frames are rendered by the repository's scripts (scripts/main.lua).
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/demo.h"
#include "bench_figure.h"
#include "offline_bench.h"
#include "main/frame_writer.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/window.h"

using namespace offline_bench;

int main() {
    char tmpl[] = "/tmp/nivra_bench_dump_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string out = dir + "/frames";
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (!write_demo(dir + "/bench.demo") || system(("mkdir -p '" + out + "'").c_str()) != 0) return 1;

    const int saved_stdout = quiet_stdout();
    Demo* demo = demo_alloc();
    bool ok = start_player(demo, dir + "/bench.demo");
    // 0 seconds: no bench_render, or it failed.
    const double bench_s = ok ? scripting_bench_render(100) : 0.0;
    double dump_s = 0.0;
    int status = 1;
    if (ok && bench_s > 0.0) {
        const double t0 = now_s();
        const RunRange all = {static_cast<double>(demo->frame_start), demo->frame_end - demo->frame_start + 1};
        status = offline_dump_frames(demo, out.c_str(), all, frame_writer_default_budget());
        dump_s = now_s() - t0;
    }
    restore_stdout(saved_stdout);
    if (!ok || status != 0 || bench_s <= 0.0) {
        if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
        bench_figure::fail("frame dump ratio", "the run failed (no display, or no bench_render in scripts/main.lua)");
        return bench_figure::exit_status();
    }
    const double render_fps = 100.0 / bench_s;
    const double dump_fps = FRAMES / dump_s;
    const double ratio = dump_fps / render_fps;
    if (bench_figure::check("frame dump ratio", ratio))
        printf("  frame dump %dx%d, %d frames: %.2f fps dumping, %.2f fps render-only, ratio %.2fx (target >= 0.80x) %s\n",
           W, H, FRAMES, dump_fps, render_fps, ratio,
           ratio >= 0.8 ? "ok" : "UNDER");
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    return bench_figure::exit_status();
}
