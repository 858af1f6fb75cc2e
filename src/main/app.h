// The player's run: one application record, filled by start-up in named
// phases, handed to the mode the options ask for, and released by one
// function in one order. Returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "main/cli.h"

struct Demo;

struct AppBuild {
    // The development build keeps decoded-asset caches next to the demo file.
    bool caches_enabled;
    // The development player runs in development mode without --lua.
    bool dev_by_default;
};

struct App {
    AppBuild build = {false, false};
    LaunchOptions opt;
    const char* program = "nivra";
    std::vector<std::string> words;  // the command line, after the program
    // Start-up's results: the demo (allocated by the demo phase, loaded or
    // not), the music (decoded by the music phase) and the frame rate.
    Demo* demo = nullptr;
    bool demo_loaded = false;
    bool has_audio = false;
    double music_seconds = 0.0;
    float fps = 24.0f;
};

int app_run(int argc, char** argv, const AppBuild& build);

// Start-up (app_start.cpp): window, scripts and GL ("setup"), then the demo,
// the music and the warm-up renders, each phase timed on one line. Returns
// the exit status: 0 when the run can go on. A capture is prepared after the
// music, before any frame is rendered.
int app_start(App* app);
// The play state from the options and the demo, before any mode renders.
void app_set_play_state(const App& app);
// Before the loop, the screenshot and the frame dump: the pause banner, the
// release intro, the music started, the cursor.
void app_start_playback(const App& app);

// The modes; each returns the exit status. --dumplua needs no start-up;
// verification and the benchmark run before the mode that follows them.
int app_extract(App& app);
int app_verify(App& app);
int app_bench(App& app);
int app_flash_check(App& app);
int app_capture(App& app);
int app_frame_dump(App& app);
int app_screenshot(App& app);
int app_main_loop(App& app);  // loop.cpp

// The one end of every run: scripts, music, demo, window, in that order;
// each only when it was started. The record's demo is gone afterwards.
void app_release(App* app);
