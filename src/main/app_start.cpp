// Start-up in named phases, each filling its part of the application
// record: the checks that need no window, the window, the scripts and GL
// ("setup"), the demo, the music, the capture's preparation and the warm-up
// renders; then the play state and the start of playback.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "audio/audio.h"
#include "base/demo.h"
#include "base/params.h"
#include "main/app.h"
#include "main/capture.h"
#include "main/demo_file.h"
#include "main/embedded_assets.h"
#include "main/music_file.h"
#include "main/no_display.h"
#include "main/offline.h"
#include "main/run_range.h"
#include "main/script_source.h"
#include "main/window_cfg.h"
#include "nivra_api/nivra_api.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/display_lost.h"
#include "window/window.h"

namespace {


void gl_clear_black(void) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void loader_screen(float progress, float fade, bool poll) {
    scripting_draw_loader(progress, fade);
    window_swap_buffers();
    if (poll) glfwPollEvents();
}

// Keeps the window responsive while the loader works.
void load_progress_cb(float p) { loader_screen(0.05f + 0.8f * p, 1.0f, true); }

float demo_fps_or_default(const Demo* demo) { return demo->fps > 0.0f ? demo->fps : 24.0f; }

// A warm-up render exists to have every program compiled and every target
// allocated before the first real frame; its pixels are never seen. The
// scissor keeps all of it (targets, programs and sizes as in a real frame)
// but rasterises a single pixel per pass, and tells the temporal resolve
// that its history was not written.
void warm_up_render(float frame, float aspect) {
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
    scripting_render_frame(frame, aspect);
    glDisable(GL_SCISSOR_TEST);
}

float framebuffer_aspect(void) {
    int w = 0, h = 0;
    window_get_size(&w, &h);
    if (h <= 0) h = 1;
    return static_cast<float>(w) / static_cast<float>(h);
}

// The primary monitor's work area; false without a monitor.
bool primary_work_area(WindowCfg* area) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return false;
    *area = WindowCfg{};
    glfwGetMonitorWorkarea(monitor, &area->x, &area->y, &area->w, &area->h);
    return area->w > 0 && area->h > 0;
}

// A screenshot, frame dump or video asked for at a size gets that size, even
// beyond the screen: the size is the output's, not the window's.
bool output_size_asked(const LaunchOptions& opt) {
    return opt.res_given &&
           (!opt.screenshot_path.empty() || !opt.dump_dir.empty() || !opt.capture_path.empty());
}

// Where the window goes: inside the work area, at the window file's position
// when the window fits there, else centred. Before the window exists the frame
// around it is unknown; once it exists the window system tells.
WindowCfg fitted_window(const LaunchOptions& opt, bool have_pos, const WindowCfg& cfg,
                        const WindowCfg& area, GLFWwindow* window) {
    WindowFrame frame = {0, 0, 0, 0};
    if (window) glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
    return window_cfg_place(WindowCfg{cfg.x, cfg.y, opt.width, opt.height}, have_pos, area, frame);
}

void place_window(const LaunchOptions& opt, bool have_pos, int x, int y) {
    GLFWwindow* window = window_get_handle();
    if (have_pos) {
        glfwSetWindowPos(window, x, y);
        return;
    }
    if (opt.fullscreen) return;
    WindowCfg area = {};
    if (!primary_work_area(&area)) return;
    glfwSetWindowPos(window, area.x + (area.w - opt.width) / 2, area.y + (area.h - opt.height) / 2);
}

// Creates the window at the size and place the options, the window file and
// the work area give, and records the size it got in `opt`.
bool open_window(LaunchOptions* opt) {
    bool have_pos = false;
    WindowCfg cfg = {};
    if (opt->save_window_cfg && window_cfg_read(WINDOW_CFG_FILE, &cfg)) {
        have_pos = true;
        if (cfg.w > 0 && cfg.h > 0 && !opt->res_given) {
            opt->width = cfg.w;
            opt->height = cfg.h;
        }
    }
    WindowCfg area = {};
    const bool fit = !opt->fullscreen && !output_size_asked(*opt) && primary_work_area(&area);
    if (fit) {
        const WindowCfg r = fitted_window(*opt, have_pos, cfg, area, nullptr);
        opt->width = r.w;
        opt->height = r.h;
    } else if (have_pos) {
        // Where the size is kept, a file position is used only when the window fits there.
        WindowCfg monitor = {};
        have_pos = primary_work_area(&monitor) &&
                   window_cfg_fits(cfg, monitor.x, monitor.y, monitor.w, monitor.h);
    }
    if (!window_init(opt->width, opt->height, "nivra", opt->fullscreen, opt->refresh_hz)) return false;
    if (fit) {
        const WindowCfg r = fitted_window(*opt, have_pos, cfg, area, window_get_handle());
        if (r.w != opt->width || r.h != opt->height) glfwSetWindowSize(window_get_handle(), r.w, r.h);
        glfwSetWindowPos(window_get_handle(), r.x, r.y);
        opt->width = r.w;
        opt->height = r.h;
    } else {
        place_window(*opt, have_pos, cfg.x, cfg.y);
    }
    return true;
}

void print_pause_banner(const PlayState* ps) {
    printf("\n=== Paused \xE2\x80\x94 mouse XY parameter tuner ===\n");
    for (int i = 0; i < PARAM_PAIR_COUNT; ++i) printf("  %s\n", scripting_pair_name(i));
    printf("  Move mouse to tune \xE2\x80\x94 X=left/right, Y=top(max)/bot(min)\n");
    printf("  Esc to quit \xE2\x80\x94 all %d param values printed on exit\n", int(PARAM_COUNT));
    printf("==========================================\n\n");
    printf("[active] %s\n", scripting_pair_name(ps->selected_pair));
    fflush(stdout);
}

void release_intro(void) {
    const double fade_start = glfwGetTime();
    for (;;) {
        double elapsed = glfwGetTime() - fade_start;
        if (elapsed >= 0.4) break;
        loader_screen(1.0f, static_cast<float>(1.0 - elapsed / 0.4), true);
    }
    const double black_start = glfwGetTime();
    while (glfwGetTime() - black_start < 1.0 && !window_should_close()) {
        gl_clear_black();
        window_swap_buffers();
        glfwPollEvents();
    }
}

// One line per startup phase, so that a slow start shows where its time went.
double startup_phase(const char* name, double since) {
    const double now = glfwGetTime();
    printf("[startup] %-8s %5.2fs\n", name, now - since);
    return now;
}

// A start-up failure the player cannot show in its own window: the line on
// stderr and the stage in a message box.
int fail_startup(const char* line, const char* stage) {
    fputs(line, stderr);
    window_show_fatal(stage);
    return 1;
}

// What can be refused before a window exists.
bool phase_checks(const App& app) {
    const LaunchOptions& opt = app.opt;
    if (!opt.dump_dir.empty() && !offline_dump_dir_ok(opt.dump_dir.c_str())) return false;
    if (!opt.capture_path.empty() && !capture_check_output(opt)) return false;
    if (app_demo_from_disk(opt) &&
        !app_demo_file_ready(opt.demo_path, app.program, opt.has_lua_dir ? "--lua " + opt.lua_dir + " " : "")) {
        return false;
    }
    if (!app_display_ready(app.program, app.words)) return false;
    app_note_ignored_demo_path(opt, app.program);
    return true;
}

// The native size of a release player in fullscreen, unless one was asked for.
void phase_native_size(LaunchOptions* opt) {
    if (!opt->fullscreen || opt->res_given || opt->dev_mode) return;
    int w = 0, h = 0, hz = 0;
    if (!window_query_native_res(&w, &h, &hz)) return;
    opt->width = w;
    opt->height = h;
    if (hz > 0) {
        opt->refresh_hz = hz;
        printf("Native fullscreen: %dx%d @ %d Hz\n", opt->width, opt->height, hz);
    } else {
        // Some drivers report no rate (0); the target stays the default.
        printf("Native fullscreen: %dx%d @ unknown Hz (targeting %d)\n", opt->width, opt->height,
               opt->refresh_hz);
    }
}

// The window, the scripts and their GL resources.
int phase_setup(App* app) {
    if (!open_window(&app->opt)) {
        fprintf(stderr, "Failed to create window\n");
        return 1;
    }
    window_on_display_lost(nullptr);  // one line and status 1, never an abort
    demo_set_upload_step(scene_gpu_upload_step());
    glfwSetInputMode(window_get_handle(), GLFW_CURSOR, GLFW_CURSOR_HIDDEN);

    scene_cache_set_enabled(app->build.caches_enabled);
    if (!app_start_scripts(app->opt)) {
        return fail_startup("Failed to init Lua VM\n",
                            "scripting_init_vm() \xE2\x80\x94 Lua VM / embedded scripts");
    }
    if (!scripting_init_gl()) {
        return fail_startup("Failed to init GL (gl_mod.init)\n",
                            "scripting_init_gl() \xE2\x80\x94 shader compile / GL setup");
    }
    loader_screen(0.0f, 1.0f, false);
    return 0;
}

void phase_demo(App* app) {
    app->demo = demo_alloc();
    loader_screen(0.02f, 1.0f, true);
    if (app_demo_from_disk(app->opt)) {
        app->demo_loaded = demo_load_with_progress(app->demo, app->opt.demo_path.c_str(), load_progress_cb);
    } else {
        EmbeddedBlob blob = embedded_demo();
        app->demo_loaded = demo_load_from_memory(app->demo, blob.data, blob.size, load_progress_cb);
    }
    app->fps = demo_fps_or_default(app->demo);
}

void phase_music(App* app) {
    const LaunchOptions& opt = app->opt;
    if (app_demo_from_disk(opt)) {
        const std::string music = music_find(opt.demo_path);
        if (music.empty()) {
            fputs(music_missing_line(opt.demo_path).c_str(), stderr);
        } else {
            app->has_audio = audio_load(music.c_str(), &app->music_seconds);
            if (app->has_audio) printf("Audio file: %s\n", music.c_str());
        }
    } else {
        EmbeddedBlob music = embedded_music();
        // A player built without music (the development build run with
        // --release) has nothing to decode, and says so.
        if (music.size == 0) {
            fputs(music_none_embedded_line, stderr);
        } else {
            app->has_audio = audio_load_from_memory(music.data, music.size, &app->music_seconds);
        }
    }
    if (app->has_audio) printf("Audio loaded: %.2f sec\n", app->music_seconds);
    if (app->has_audio && app->demo_loaded) {
        const Demo* demo = app->demo;
        music_warn_if_short(app->music_seconds, demo->frame_start, demo->frame_end, app->fps);
    }
}

// Every scene's first frame and the demo's, so that no program compiles and
// no target is allocated during the first real frames.
void phase_warm_up(App* app) {
    loader_screen(0.9f, 1.0f, true);
    const Demo* demo = app->demo;
    scripting_bind_demo(app->demo);
    const float aspect = framebuffer_aspect();
    for (int i = 0; i < demo->scene_count; ++i) {
        gl_clear_black();
        warm_up_render(static_cast<float>(demo->scenes[i].frame_start), aspect);
    }
    glFinish();
    loader_screen(0.95f, 1.0f, true);
    for (int i = 0; i < 3; ++i) {
        gl_clear_black();
        warm_up_render(static_cast<float>(demo->frame_start), aspect);
    }
    glFinish();
    loader_screen(1.0f, 1.0f, true);
}

}  // namespace

int app_start(App* app) {
    if (!phase_checks(*app)) return 1;
    phase_native_size(&app->opt);
    glfwInit();  // the startup clock is GLFW time
    const double t0 = glfwGetTime();
    const int status = phase_setup(app);
    if (status != 0) return status;
    double t = startup_phase("setup", t0);
    phase_demo(app);
    t = startup_phase("demo", t);
    // Nothing of a demo that did not load (the loader said why) or outside
    // its frames would be seen.
    if (!app->demo_loaded || !run_range_start_ok(app->demo, app->opt)) {
        if (!app->demo_loaded) fputs("No demo was loaded: nothing to play\n", stderr);
        return 1;
    }
    phase_music(app);
    t = startup_phase("music", t);
    if (!app->opt.capture_path.empty() && !capture_prepare(app->demo, app->demo_loaded, app->opt)) return 1;
    phase_warm_up(app);
    startup_phase("warm-up", t);
    printf("[startup] total %.2fs\n", glfwGetTime() - t0);
    return 0;
}

void app_set_play_state(const App& app) {
    const LaunchOptions& opt = app.opt;
    PlayState* ps = nivra_get_play_state();
    const float first = opt.start_frame >= 0.0f ? opt.start_frame
                                                : static_cast<float>(app.demo->frame_start);
    ps->frame = first;
    ps->paused_frame = first;
    // A screenshot is of exactly its frame: the music's clock, started before
    // the first frame, would move it by however long the start took.
    const bool still = !opt.screenshot_path.empty();
    ps->paused = (opt.pause || still) ? 1 : 0;
    ps->hud_visible = 0;
    ps->dev_mode = opt.dev_mode ? 1 : 0;
    ps->has_audio = app.has_audio ? 1 : 0;
    ps->fps = app.fps;
    ps->selected_pair = 0;
}

void app_start_playback(const App& app) {
    const LaunchOptions& opt = app.opt;
    if (opt.pause) print_pause_banner(nivra_get_play_state());
    if (!opt.dev_mode && opt.fullscreen) release_intro();
    glFinish();
    const bool still = !opt.screenshot_path.empty();
    if (!opt.pause && !still && app.has_audio) {
        const float s = static_cast<float>(app.demo->frame_start);
        if (opt.start_frame > s) {
            audio_seek_and_play((opt.start_frame - s) / app.fps);
        } else {
            audio_play();
        }
    }
    if (opt.dev_mode) glfwSetInputMode(window_get_handle(), GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}
