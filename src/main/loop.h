// The main loop and the screenshot, which is the loop's first frame saved
// (app.h declares both modes).
#pragma once

struct Demo;

// Development mode: the music's waveform to the HUD, once before the loop.
void app_upload_waveform(void);
// Development mode's demo reload check: reloads when the file changed or a
// script asked for it, drawing the refresh screen with the loader's progress.
// True when it reloaded.
bool app_check_demo_reload(Demo* demo);
