// What bounce light costs a frame: the frame-driver benchmarks' scene (4096
// moving meshes, point lights, a sky with a sun) rendered by the whole
// pipeline at 640x360 without the "bounce_light" track, with it (the probe
// made once and kept, as for a scene whose light does not change), and with
// the probe made again every frame (the worst case: light that changes on
// every frame). Information only: ratios against the frame without the
// track, measured in the same run, alternating, the fastest of three rounds.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/demo.h"
#include "bench_figure.h"
#include "bench_lua.h"
#include "demowriter/demo_writer.h"
#include "frame_scene.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include <lua.hpp>

namespace {

const int W = 640, H = 360, FRAMES = 6, ROUNDS = 3;

// Seconds of bench_render over FRAMES frames, each frame preceded by
// `before` (a Lua statement, may be empty); negative on a script error.
double render_seconds(const char* before) {
    char chunk[256];
    snprintf(chunk, sizeof chunk,
             "local t = 0 for i = 0, %d - 1 do %s t = t + bench_render(1, i) end return t", FRAMES, before);
    return bench_lua::number(chunk, -1);
}

// The scene with the track; `off` renders it as a file without one.
Demo* load(void) {
    DwDemo d = frame_scene::bench_demo(2);
    d.scenes[0].scalars.push_back({"bounce_light", {{0, 1.0f}}});
    char path[] = "/tmp/nivra_bench_bounce_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    close(fd);
    Demo* demo = dw_write_file(d, path) ? demo_alloc() : nullptr;
    const bool loaded = demo && demo_load(demo, path);
    remove(path);
    if (!loaded && demo) {
        demo_free(demo);
        demo = nullptr;
    }
    return demo;
}

// The frame driver asks the host whether the scene has the track on every
// frame: answering no renders it as a file without it.
const char* const kSwitch =
    "local S = require('ffi_decls').S\n"
    "local asks = S.bounce_light\n"
    "function bounce(on) S.bounce_light = on and asks or function() return 0 end end\n";

}  // namespace

int main() {
    if (!window_init(W, H, "nivra bounce light benchmark", false, 0)) {
        fprintf(stderr, "no window (needs a display)\n");
        return 1;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    if (!scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") || !scripting_init_gl()) return 1;
    Demo* demo = load();
    if (!demo) return 1;
    scripting_bind_demo(demo);
    if (!bench_lua::run(kSwitch)) return 1;
    glViewport(0, 0, W, H);

    double without = 1e30, kept = 1e30, remade = 1e30;
    bool ok = true;
    for (int r = 0; r < ROUNDS && ok; ++r) {
        render_seconds("bounce(false)");  // targets and shaders warm
        const double a = render_seconds("bounce(false)");
        render_seconds("bounce(true)");  // the probe made
        const double b = render_seconds("bounce(true)");
        const double c = render_seconds("bounce(true) require('probe').forget()");
        ok = a > 0 && b > 0 && c > 0;
        without = std::min(without, a);
        kept = std::min(kept, b);
        remade = std::min(remade, c);
    }
    const double ms = 1000.0 / FRAMES;
    if (!ok) without = kept = remade = bench_figure::kNone;
    printf("\n");
    if (bench_figure::check("frame without bounce light", without))
        printf("%-52s %8.1f ms (information)\n", "frame without bounce light", without * ms);
    if (bench_figure::check("frame with the probe kept", kept))
        printf("%-52s %8.1f ms  x %.2f (information)\n", "frame with the probe kept", kept * ms, kept / without);
    if (bench_figure::check("frame that makes the probe again", remade))
        printf("%-52s %8.1f ms  x %.2f (information)\n", "frame that makes the probe again", remade * ms,
               remade / without);
    scripting_shutdown();
    demo_unload(demo);
    demo_free(demo);
    window_shutdown();
    return bench_figure::exit_status();
}
