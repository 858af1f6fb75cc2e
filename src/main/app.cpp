// The run: the options parsed, start-up, the modes the options ask for, and
// the one release.
#include "main/app.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "base/demo.h"
#include "main/beat_sync.h"
#include "main/capture.h"
#include "main/flash_hud.h"
#include "main/frame_writer.h"
#include "main/loop.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scripting/scripting.h"
#include "platform/platform_win.h"
#include "window/window.h"

int app_extract(App& app) { return offline_extract(app.program); }

int app_verify(App& app) {
    scripting_verify_frames(app.demo);
    return 0;
}

int app_bench(App& app) {
    const Demo* demo = app.demo;
    const int frames = app.opt.bench_frames > 0 ? app.opt.bench_frames
                                                : std::max(100, demo->frame_end - demo->frame_start);
    scripting_bench_render(frames);
    return 0;
}

int app_flash_check(App& app) {
    const LaunchOptions& opt = app.opt;
    // Development mode keeps the report beside the demo, where its HUD finds it.
    const std::string beside = opt.dev_mode ? offline_flash_report_beside(opt.demo_path) : std::string();
    return offline_flash_check(app.demo, run_range_of(app.demo, opt), FLASH_CHECK_W, FLASH_CHECK_H,
                               opt.flash_report.c_str(), beside.c_str());
}

// Offline, in place of the intro, the music and the loop.
int app_capture(App& app) { return capture_run(app.opt); }

int app_frame_dump(App& app) {
    return offline_dump_frames(app.demo, app.opt.dump_dir.c_str(), run_range_of(app.demo, app.opt),
                               frame_writer_default_budget());
}

void app_release(App* app) {
    scripting_shutdown();
    app_beat_stop();
    audio_shutdown();
    demo_unload(app->demo);
    nivra_api_set_demo(nullptr);
    demo_free(app->demo);
    app->demo = nullptr;
    app->demo_loaded = false;
    window_shutdown();
}

namespace {

// The mode that renders after start-up: a capture, a frame dump, a
// screenshot or the loop; verification and the benchmark first when asked.
int run_modes(App& app) {
    const LaunchOptions& opt = app.opt;
    if (opt.verify) app_verify(app);
    if (opt.bench) app_bench(app);
    app_set_play_state(app);
    if (opt.flash_check) return app_flash_check(app);
    if (!opt.capture_path.empty()) return app_capture(app);
    app_start_playback(app);
    if (!opt.dump_dir.empty()) return app_frame_dump(app);
    if (opt.dev_mode) {
        app_upload_waveform();
        flash_hud_upload(opt.demo_path);
        app_beat_start();
    }
    if (!opt.screenshot_path.empty()) return app_screenshot(app);
    return app_main_loop(app);
}

}  // namespace

int app_run(int argc, char** argv, const AppBuild& build) {
    App app;
    app.build = build;
    app.words.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::vector<std::string>& words = app.words;
    if (cli_wants_console(words)) platform_open_console();
    if (argc > 0 && argv[0]) app.program = argv[0];
    switch (cli_parse(words, &app.opt, build.dev_by_default)) {
        case CLI_OK: break;
        case CLI_HELP: cli_print_help(stdout, app.program, build.dev_by_default); return 0;
        case CLI_VERSION: cli_print_version(stdout, app.program); return 0;
        case CLI_USAGE: cli_print_usage_line(stderr, app.program); return 2;
        default: return 1;
    }
    // The embedded files need nothing started.
    if (app.opt.dump_embedded) return app_extract(app);

    int status = app_start(&app);
    if (status == 0) status = run_modes(app);
    app_release(&app);
    return status;
}
