// Cost of motion blur at 1280x720: frame time of the showcase scene (camera
// pan, spinning cube, sky, sun shadow) with blur on at 8 samples as a ratio
// to the same frames with blur off, measured in one run. Target: at most 1.6.
// The split: the refresh alone (gather program removed) against blur off
// gives the refresh; blur on against the refresh alone gives the gather.
// The machine is shared and llvmpipe renders on worker threads of this
// process, so the target is checked on the process's CPU time (all threads),
// which other processes' load does not inflate; wall time is printed beside.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "base/demo.h"
#include "bench_figure.h"
#include "mbdemo/mb_showcase.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "bench_lua.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include <lua.hpp>

namespace {

bool run_lua(const std::string& chunk) { return bench_lua::run(chunk.c_str()); }

double cpu_now(void) {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Cost {
    double wall = bench_figure::kNone, cpu = bench_figure::kNone;  // seconds per frame; none until measured
};

double lower(double best, double v) { return std::isnan(best) || v < best ? v : best; }

// Renders `frames` frames of the first scene (distinct frames, so the camera
// and the cube move between them), finished on the GPU, and keeps the lower
// per-frame wall and CPU times in *best; false on a script error (or when
// a frame did not render).
bool measure(int frames, Cost* best) {
    const std::string chunk = "local t0 = require('ffi_decls').E.time()\n"
                              "local ps = require('ffi').C.nivra_get_play_state()\n"
                              "for i = 0, " + std::to_string(frames - 1) + " do\n"
                              "  ps.frame = 5 + i * 0.7\n"
                              "  assert(on_render(ps.frame, 1280 / 720), 'the frame did not render')\n"
                              "end\n"
                              "require('ffi_decls').G.finish()\n"
                              "return require('ffi_decls').E.time() - t0";
    const double c0 = cpu_now();
    const double seconds = bench_lua::number(chunk.c_str(), bench_figure::kNone);
    if (std::isnan(seconds)) return false;
    const double cpu = (cpu_now() - c0) / frames;
    const double wall = seconds / frames;
    best->wall = lower(best->wall, wall);
    best->cpu = lower(best->cpu, cpu);
    return true;
}

const char* const kModes[3] = {
    "require('motion_blur').user_enabled = false; require('gl').shaders.motion_blur = mb_prog",
    "require('motion_blur').user_enabled = nil; require('gl').shaders.motion_blur = 0",
    "require('motion_blur').user_enabled = nil; require('gl').shaders.motion_blur = mb_prog",
};

}  // namespace

int main(int argc, char** argv) {
    int frames = 12, rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--frames") frames = std::max(1, atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, atoi(argv[i + 1]));
    }
    if (!window_init(1280, 720, "nivra motion blur benchmark", false, 0)) {
        fprintf(stderr, "no window (needs a display)\n");
        return 1;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    char path[] = "/tmp/nivra_bench_mb_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    DwDemo d;
    if (!mb_showcase::build(&d, 8) || !dw_write_file(d, path)) return 1;
    Demo* demo = demo_alloc();
    const bool loaded = demo_load(demo, path);
    remove(path);
    if (!loaded || !scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") || !scripting_init_gl()) return 1;
    scripting_bind_demo(demo);
    if (!run_lua("mb_prog = require('gl').shaders.motion_blur; require('gpu_prof').set_enabled(false)"))
        return 1;
    glViewport(0, 0, 1280, 720);

    // Rounds interleave the modes so that load on the shared machine hits all
    // three alike; the cheapest round of each mode counts.
    // A script error in any round fails that mode's figure.
    Cost best[3];
    bool failed[3] = {false, false, false};
    Cost warm;
    run_lua(kModes[2]);
    measure(2, &warm);  // targets at this size, shaders warm
    for (int r = 0; r < rounds; ++r) {
        for (int m = 0; m < 3; ++m) {
            failed[m] = !run_lua(kModes[m]) || !measure(frames, &best[m]) || failed[m];
        }
    }
    run_lua(kModes[2]);

    const char* names[3] = {"blur off", "velocity refresh only", "blur on (8 samples)"};
    bool all = true;
    for (int m = 0; m < 3; ++m) {
        if (failed[m]) {
            bench_figure::fail(names[m], "a script error in a timed round");
            all = false;
        } else {
            all = bench_figure::check(names[m], best[m].cpu) && bench_figure::check(names[m], best[m].wall) && all;
        }
    }
    if (!all) {
        scripting_shutdown();
        demo_unload(demo);
        demo_free(demo);
        window_shutdown();
        return bench_figure::exit_status();
    }
    printf("%-44s %12s %12s\n", "per frame, 1280x720", "CPU (ms)", "wall (ms)");
    for (int m = 0; m < 3; ++m) printf("%-44s %12.1f %12.1f\n", names[m], best[m].cpu * 1e3, best[m].wall * 1e3);
    printf("%-44s %12.1f %12.1f\n", "  the refresh (refresh only - off)", (best[1].cpu - best[0].cpu) * 1e3,
           (best[1].wall - best[0].wall) * 1e3);
    printf("%-44s %12.1f %12.1f\n", "  the gather (on - refresh only)", (best[2].cpu - best[1].cpu) * 1e3,
           (best[2].wall - best[1].wall) * 1e3);
    const double ratio = best[2].cpu / best[0].cpu;
    printf("%-44s %12.2f    target <= 1.60   %s\n", "ratio blur on / off (CPU time)", ratio,
           bench_figure::verdict(ratio <= 1.6));
    printf("%-44s %12.2f    (information: wall time on a shared machine)\n", "ratio blur on / off (wall time)",
           best[2].wall / best[0].wall);
    scripting_shutdown();
    demo_unload(demo);
    demo_free(demo);
    window_shutdown();
    return bench_figure::exit_status();
}
