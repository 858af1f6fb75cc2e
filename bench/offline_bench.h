// What the offline-mode benchmarks (frame dump, video capture) share: the
// demo they render, the player started on it, a clock, and a way to keep the
// player's lines off the figures.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/window.h"

namespace offline_bench {

const int W = 1280, H = 720;
const int FRAMES = 60;  // frames 0..59 for the offline mode; bench_render draws 100

inline double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sixteen cubes moving over the whole range at 24 fps.
inline bool write_demo(const std::string& path) {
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

// The window at W x H, the demo file at `path` read into `demo` and uploaded,
// and the repository's scripts started on it; false when any step fails.
inline bool start_player(Demo* demo, const std::string& path) {
    if (!window_init(W, H, "nivra", false, 0)) return false;
    demo_set_upload_step(scene_gpu_upload_step());
    if (!demo_load(demo, path.c_str())) return false;
    if (!scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") || !scripting_init_gl()) return false;
    scripting_bind_demo(demo);
    return true;
}

// Standard output to /dev/null until restore_stdout(saved): the player's
// messages would drown the figures.
inline int quiet_stdout() {
    fflush(stdout);
    const int saved = dup(1);
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return saved;
}

inline void restore_stdout(int saved) {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

}  // namespace offline_bench
