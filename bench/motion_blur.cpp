// Cost of motion blur at 1280x720: frame time of the showcase scene (camera
// pan, spinning cube, sky, sun shadow) with blur on at 8 samples as a ratio
// to the same frames with blur off, measured in one run. Target: at most 1.6.
// The split: the refresh alone (gather program removed) against blur off
// gives the refresh; blur on against the refresh alone gives the gather.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/demo.h"
#include "mbdemo/mb_showcase.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include <lua.hpp>

namespace {

bool run_lua(const std::string& chunk) {
    lua_State* L = scripting_state();
    if (luaL_dostring(L, chunk.c_str()) != 0) {
        fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Seconds per frame over `frames` frames of the first scene (distinct frames,
// so the camera and the cube move between them), finished on the GPU.
double frame_seconds(int frames) {
    lua_State* L = scripting_state();
    const std::string chunk = "local t0 = require('ffi_decls').E.time()\n"
                              "local ps = require('ffi').C.nivra_get_play_state()\n"
                              "for i = 0, " + std::to_string(frames - 1) + " do\n"
                              "  ps.frame = 5 + i * 0.7\n"
                              "  on_render(nil, 1280 / 720)\n"
                              "end\n"
                              "require('ffi_decls').G.finish()\n"
                              "return require('ffi_decls').E.time() - t0";
    if (luaL_dostring(L, chunk.c_str()) != 0) {
        fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return -1;
    }
    const double s = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return s / frames;
}

const char* const kModes[3] = {
    "nivra_mb_user_enabled = false; require('gl').shaders.motion_blur = mb_prog",
    "nivra_mb_user_enabled = nil; require('gl').shaders.motion_blur = 0",
    "nivra_mb_user_enabled = nil; require('gl').shaders.motion_blur = mb_prog",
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
    // three alike; the fastest round of each mode counts.
    double best[3] = {1e30, 1e30, 1e30};
    run_lua(kModes[2]);
    frame_seconds(2);  // targets at this size, shaders warm
    for (int r = 0; r < rounds; ++r) {
        for (int m = 0; m < 3; ++m) {
            run_lua(kModes[m]);
            best[m] = std::min(best[m], frame_seconds(frames));
        }
    }
    run_lua(kModes[2]);

    const double off = best[0], refresh_only = best[1], on = best[2];
    printf("%-52s %8.2f ms\n", "frame, blur off", off * 1e3);
    printf("%-52s %8.2f ms\n", "frame, velocity refresh only", refresh_only * 1e3);
    printf("%-52s %8.2f ms\n", "frame, blur on (8 samples)", on * 1e3);
    printf("%-52s %8.2f ms\n", "  of which the refresh", (refresh_only - off) * 1e3);
    printf("%-52s %8.2f ms\n", "  of which the gather", (on - refresh_only) * 1e3);
    const double ratio = on / off;
    printf("%-52s %8.2f    target <= 1.60   %s\n", "ratio blur on / blur off, 1280x720", ratio,
           ratio <= 1.6 ? "ok" : "OVER");
    scripting_shutdown();
    demo_unload(demo);
    demo_free(demo);
    window_shutdown();
    return 0;
}
