// The main loop and the shutdown that follows it.
#pragma once

#include "main/cli.h"

struct Demo;

// Development mode: the music's waveform to the HUD, once before the loop.
void app_upload_waveform(void);
// Development mode's demo reload check: reloads when the file changed or a
// script asked for it, drawing the refresh screen with the loader's progress.
// True when it reloaded.
bool app_check_demo_reload(Demo* demo);
// Runs frames until the window is asked to close (or a screenshot is taken).
// Returns the exit status: 1 when the screenshot could not be written.
int app_main_loop(Demo* demo, const LaunchOptions& opt);
// Parameter listing, window file, then app_release.
void app_shutdown(Demo* demo, const LaunchOptions& opt);
// Scripts, music, demo and window, in that order: the end of every run that
// started them, also of an offline one that replaced the loop.
void app_release(Demo* demo);
