// Startup in its fixed order, the main loop, and shutdown in its fixed order.
#include "main/app.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "base/demo.h"
#include "base/params.h"
#include "main/capture.h"
#include "main/cli.h"
#include "main/demo_file.h"
#include "main/embedded_assets.h"
#include "main/loop.h"
#include "main/frame_writer.h"
#include "main/music_file.h"
#include "main/offline.h"
#include "main/script_source.h"
#include "main/window_cfg.h"
#include "nivra_api/nivra_api.h"
#include "scene_cache/cache_switch.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "window/platform.h"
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

int fail_startup(const char* line, const char* stage) {
    fputs(line, stderr);
    window_show_fatal(stage);
    window_shutdown();
    return 1;
}

}  // namespace

int app_run(int argc, char** argv, const AppBuild& build) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    LaunchOptions opt;
    bool console_wanted = std::find(words.begin(), words.end(), "--lua") != words.end() ||
                          std::find(words.begin(), words.end(), "--dumplua") != words.end();
    if (console_wanted) platform_open_console();
    const char* program = argc > 0 && argv[0] ? argv[0] : "nivra";
    switch (cli_parse(words, &opt, build.dev_by_default)) {
        case CLI_OK: break;
        case CLI_HELP: cli_print_help(stdout, program, build.dev_by_default); return 0;
        case CLI_VERSION: cli_print_version(stdout, program); return 0;
        case CLI_USAGE: cli_print_usage_line(stderr, program); return 2;
        default: return 1;
    }

    if (opt.dump_embedded) return offline_extract();
    if (!opt.dump_dir.empty() && !offline_dump_dir_ok(opt.dump_dir.c_str())) return 1;
    const bool capturing = !opt.capture_path.empty();
    if (capturing && !capture_check_output(opt)) return 1;
    if (opt.dev_mode && !app_demo_file_ready(opt.demo_path, program)) return 1;

    if (opt.fullscreen && !opt.res_given && !opt.dev_mode) {
        int w = 0, h = 0, hz = 0;
        if (window_query_native_res(&w, &h, &hz)) {
            opt.width = w;
            opt.height = h;
            if (hz > 0) {
                opt.refresh_hz = hz;
                printf("Native fullscreen: %dx%d @ %d Hz\n", opt.width, opt.height, hz);
            } else {
                // Some drivers report no rate (0); the target stays the default.
                printf("Native fullscreen: %dx%d @ unknown Hz (targeting %d)\n", opt.width, opt.height,
                       opt.refresh_hz);
            }
        }
    }

    glfwInit();  // the startup clock is GLFW time
    const double startup_t0 = glfwGetTime();

    if (!open_window(&opt)) {
        fprintf(stderr, "Failed to create window\n");
        return 1;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    glfwSetInputMode(window_get_handle(), GLFW_CURSOR, GLFW_CURSOR_HIDDEN);

    scene_cache_set_enabled(build.caches_enabled);
    if (!app_start_scripts(opt)) {
        return fail_startup("Failed to init Lua VM\n",
                            "scripting_init_vm() \xE2\x80\x94 Lua VM / embedded scripts");
    }
    if (!scripting_init_gl()) {
        return fail_startup("Failed to init GL (gl_mod.init)\n",
                            "scripting_init_gl() \xE2\x80\x94 shader compile / GL setup");
    }
    loader_screen(0.0f, 1.0f, false);
    double phase_t0 = startup_phase("setup", startup_t0);

    Demo* demo = demo_alloc();
    loader_screen(0.02f, 1.0f, true);

    bool demo_loaded = false;
    if (opt.dev_mode) {
        demo_loaded = demo_load_with_progress(demo, opt.demo_path.c_str(), load_progress_cb);
    } else {
        EmbeddedBlob blob = embedded_demo();
        demo_loaded = demo_load_from_memory(demo, blob.data, blob.size, load_progress_cb);
    }

    phase_t0 = startup_phase("demo", phase_t0);

    double music_seconds = 0.0;
    bool has_audio = false;
    if (opt.dev_mode) {
        const std::string music = music_find(opt.demo_path);
        if (music.empty()) {
            fputs(music_missing_line(opt.demo_path).c_str(), stderr);
        } else {
            has_audio = audio_load(music.c_str(), &music_seconds);
            if (has_audio) printf("Audio file: %s\n", music.c_str());
        }
    } else {
        EmbeddedBlob music = embedded_music();
        // A player built without music (the development build run with
        // --release) has nothing to decode, and says so.
        if (music.size == 0) {
            fputs(MUSIC_NONE_EMBEDDED_LINE, stderr);
        } else {
            has_audio = audio_load_from_memory(music.data, music.size, &music_seconds);
        }
    }
    if (has_audio) printf("Audio loaded: %.2f sec\n", music_seconds);
    if (has_audio && demo_loaded) {
        music_warn_if_short(music_seconds, demo->frame_start, demo->frame_end, demo_fps_or_default(demo));
    }
    phase_t0 = startup_phase("music", phase_t0);
    if (capturing && !capture_prepare(demo, demo_loaded, opt)) {
        app_release(demo);  // no parameter listing, no window file
        return 1;
    }

    loader_screen(0.9f, 1.0f, true);
    scripting_bind_demo(demo);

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
    startup_phase("warm-up", phase_t0);
    printf("[startup] total %.2fs\n", glfwGetTime() - startup_t0);
    if (opt.verify) scripting_verify_frames(demo);
    if (opt.bench) {
        scripting_bench_render(opt.bench_frames > 0 ? opt.bench_frames
                                                    : std::max(100, demo->frame_end - demo->frame_start));
    }

    PlayState* ps = nivra_get_play_state();
    const float fps = demo_fps_or_default(demo);
    const float first = opt.start_frame >= 0.0f ? opt.start_frame
                                                : static_cast<float>(demo->frame_start);
    ps->frame = first;
    ps->paused_frame = first;
    // A screenshot is of exactly its frame: the music's clock, started before
    // the first frame, would move it by however long the start took.
    const bool still = !opt.screenshot_path.empty();
    ps->paused = (opt.pause || still) ? 1 : 0;
    ps->hud_visible = 0;
    ps->dev_mode = opt.dev_mode ? 1 : 0;
    ps->has_audio = has_audio ? 1 : 0;
    ps->fps = fps;
    ps->selected_pair = 0;

    if (capturing) {
        // Offline, in place of the intro, the music and the loop.
        const int status = capture_run(opt);
        app_release(demo);
        return status;
    }
    if (opt.pause) print_pause_banner(ps);

    if (!opt.dev_mode && opt.fullscreen) release_intro();
    glFinish();

    if (!opt.pause && !still && has_audio) {
        const float s = static_cast<float>(demo->frame_start);
        if (opt.start_frame > s) {
            audio_seek_and_play((opt.start_frame - s) / fps);
        } else {
            audio_play();
        }
    }
    if (opt.dev_mode) glfwSetInputMode(window_get_handle(), GLFW_CURSOR, GLFW_CURSOR_HIDDEN);

    if (!opt.dump_dir.empty()) {
        return offline_dump_frames(demo, opt.dump_dir.c_str(), frame_writer_default_budget());
    }
    if (opt.dev_mode) app_upload_waveform();
    const int status = app_main_loop(demo, opt);
    app_shutdown(demo, opt);
    return status;
}
