// One iteration per frame until the close flag (or the screenshot's one
// frame), then the parameter listing and the window file.
#include "main/loop.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "audio/audio.h"
#include "base/demo.h"
#include "base/params.h"
#include "main/app.h"
#include "base/file_io.h"
#include "main/beat_sync.h"
#include "main/offline.h"
#include "main/waveform.h"
#include "main/window_cfg.h"
#include "nivra_api/api_output.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scripting/scripting.h"
#include "window/window.h"

namespace {

// A reload with new environment maps takes seconds: the refresh screen with
// the loader's progress shows that the window is alive, not hung.
void reload_progress_cb(float progress) {
    scripting_draw_refresh(progress);
    window_swap_buffers();
    glfwPollEvents();
}

// The parameters as the run started, so that the listing at exit can say
// when the tuner changed none of them.
float g_params_at_start[PARAM_COUNT];

}  // namespace

// The authoring tool's reload file is an explicit request. Where the file
// system keeps sub-second times the change check already sees every export,
// and forcing a reload would load an export twice when the check ran between
// the demo's and the request's writes; a time on a whole second may come from
// a file system that keeps no finer ones, where only the request tells.
bool app_check_demo_reload(Demo* demo) {
    if (nivra_api_take_demo_reload_request() && demo->path[0] && demo->file_mtime % 1000000000LL == 0) {
        demo->file_mtime = -1;
    }
    return demo_check_reload(demo, reload_progress_cb);
}

void app_upload_waveform(void) {
    const int16_t* samples = nullptr;
    int frames = 0, channels = 0, rate = 0;
    if (!audio_get_pcm(&samples, &frames, &channels, &rate)) return;
    float bins[WAVEFORM_BINS];
    if (waveform_compute(samples, frames, channels, bins)) {
        scripting_upload_waveform(bins, WAVEFORM_BINS);
    }
}

namespace {

// The parameter listing and the window file: the end of a run that played.
void end_of_play(const LaunchOptions& opt) {
    printf("\n=== Tunable parameters on exit ===\n");
    bool changed = false;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        printf("  %d %-18s = %.3f\n", i + 1, scripting_param_name(i), scripting_get_param(i));
        if (scripting_get_param(i) != g_params_at_start[i]) changed = true;
    }
    if (!changed) printf("  (no parameter was changed in this run)\n");
    printf("==================================\n");
    fflush(stdout);

    if (opt.save_window_cfg && window_get_handle()) {
        WindowCfg cfg = {};
        glfwGetWindowPos(window_get_handle(), &cfg.x, &cfg.y);
        glfwGetWindowSize(window_get_handle(), &cfg.w, &cfg.h);
        int error = 0;
        // A directory or FIFO there is never replaced: say so rather than
        // lose the window's place without a word.
        if (!window_cfg_write(WINDOW_CFG_FILE, cfg, &error))
            printf("Window place not saved: cannot write %s (%s)\n", WINDOW_CFG_FILE, file_out_reason(error));
    }
}

// Frames until the window is asked to close; with `shot`, the first frame
// goes to an off-screen target and into the screenshot file instead.
// Returns the exit status: 1 when the screenshot could not be written.
int play(App& app, bool shot) {
    Demo* demo = app.demo;
    const LaunchOptions& opt = app.opt;
    for (int i = 0; i < PARAM_COUNT; ++i) g_params_at_start[i] = scripting_get_param(i);
    PlayState* ps = nivra_get_play_state();
    double prev_start = glfwGetTime();
    double last_reload_check = 0.0;
    while (!window_should_close()) {
        window_poll_events();
        // The frame time is measured between the frame starts the window
        // module records, the same instants the frame limiter paces from.
        const double now = window_frame_start();
        const double dt = now - prev_start;
        prev_start = now;
        window_update_fps(dt);

        int w = 0, h = 0;
        window_get_size(&w, &h);
        const int hud_w = w, hud_h = h;
        const float aspect = static_cast<float>(w) / static_cast<float>(h > 0 ? h : 1);
        // The screenshot's frame goes to an off-screen target of the window's
        // size, so that the file holds exactly what this frame drew.
        const bool shooting = shot && nivra_api_output_begin(w, h);

        scripting_update(ps->frame, static_cast<float>(dt));
        scripting_render_frame(ps->frame, aspect);
        window_get_size(&w, &h);
        scripting_post_render(w, h);

        if (opt.dev_mode) {
            app_beat_poll();
            const double t = glfwGetTime();
            if (t - last_reload_check > 0.5) {
                app_check_demo_reload(demo);
                scripting_check_reload();
                last_reload_check = t;
            }
            if (ps->hud_visible) {
                scripting_draw_hud(demo, ps->frame, ps->paused != 0, hud_w, hud_h);
            }
        }
        if (shot) {
            const bool saved = shooting && offline_screenshot(opt.screenshot_path.c_str());
            if (!shooting) fprintf(stderr, "Failed to write %s\n", opt.screenshot_path.c_str());
            nivra_api_output_end();
            return saved ? 0 : 1;
        }
        window_swap_buffers();
        window_frame_limit();
    }
    return 0;
}

}  // namespace

int app_main_loop(App& app) {
    const int status = play(app, false);
    end_of_play(app.opt);
    return status;
}

int app_screenshot(App& app) {
    const int status = play(app, true);
    end_of_play(app.opt);
    return status;
}
