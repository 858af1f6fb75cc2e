// Video capture throughput against render-only throughput, in the same run,
// on the same demo and window size (1280x720): frames per second of the
// capture (render, pixel-buffer read-back, swap, conversion and H.264 + AAC
// encoding on the encoder thread) over the frames per second of the render
// benchmark (bench_render, never presenting). Target: at least 0.7 (the
// encoder hides behind rendering on two cores). The frames are rendered by
// the repository's scripts (scripts/main.lua), the music made with
// libvorbisenc.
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
#include "capture/media_fixture.h"
#include "main/capture.h"
#include "main/cli.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/window.h"


using namespace offline_bench;

int main() {
    char tmpl[] = "/tmp/nivra_bench_capture_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string cleanup = "rm -rf '" + dir + "'";
    // The capture takes the development run's music, "scene.ogg" in the current directory.
    if (!write_demo(dir + "/bench.demo") || !write_test_music(dir + "/scene.ogg", 4.0, 44100, 2, 0.0) ||
        chdir(dir.c_str()) != 0) {
        return 1;
    }

    LaunchOptions opt;
    opt.dev_mode = true;
    opt.capture_path = dir + "/bench.mp4";

    const int saved_stdout = quiet_stdout();
    bool ok = capture_check_output(opt) && window_init(W, H, "nivra", false, 0);
    if (ok) demo_set_upload_step(scene_gpu_upload_step());
    Demo* demo = demo_alloc();
    const bool loaded = ok && demo_load(demo, "bench.demo");
    ok = loaded && scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") && scripting_init_gl();
    if (ok) scripting_bind_demo(demo);
    // 0 seconds: no bench_render, or it failed.
    const double bench_s = ok ? scripting_bench_render(100) : 0.0;
    double capture_s = 0.0;
    int status = 1;
    if (ok && bench_s > 0.0 && capture_prepare(demo, loaded, opt)) {
        const double t0 = now_s();
        status = capture_run(opt);
        capture_s = now_s() - t0;
    }
    restore_stdout(saved_stdout);
    scripting_shutdown();
    demo_unload(demo);
    nivra_api_set_demo(nullptr);
    demo_free(demo);
    window_shutdown();
    if (!ok || status != 0 || bench_s <= 0.0) {
        if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
        bench_figure::fail("capture ratio", "the run failed (no display, no encoder, or no bench_render in scripts/main.lua)");
        return bench_figure::exit_status();
    }
    const double render_fps = 100.0 / bench_s;
    const double capture_fps = FRAMES / capture_s;
    const double ratio = capture_fps / render_fps;
    if (bench_figure::check("capture ratio", ratio))
        printf("  capture %dx%d, %d frames to H.264 + AAC: %.2f fps capturing, %.2f fps render-only, ratio %.2fx (target >= 0.70x) %s\n",
           W, H, FRAMES, capture_fps, render_fps, ratio, ratio >= 0.7 ? "ok" : "UNDER");
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    return bench_figure::exit_status();
}
