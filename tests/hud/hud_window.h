// One real window (Xvfb + llvmpipe) running the repository's scripts, for the
// screen and input tests. A missing display fails the tests that need it.
#pragma once

#include <string>

enum { HW_WIDTH = 640, HW_HEIGHT = 400 };

// The window and the host's script state with main.lua and init_gl done.
bool hw_start(void);

// The colour of pixel (x, y) (bottom-left origin) of the back buffer, as the
// linear values the scripts wrote: decoded when the window stores sRGB.
struct Linear {
    double r, g, b;
};
Linear hw_pixel(int x, int y);

struct Demo;
// A demo of frames 0..240 at 24 fps whose `scenes` scenes play one after
// another, on strips of equal length; free it with demo_free.
Demo* hw_demo(int scenes);
// The HUD of `demo` at `frame` drawn over a mid-grey back buffer.
void hw_draw_hud(const Demo* demo, float frame, bool paused);

// tostring() of a Lua expression in the host's state, or "error: ...".
std::string hw_eval(const std::string& expr);

// The window's X11 id (0 without a window).
unsigned long hw_x11_window(void);

// Starts a private Xvfb for this test program and points DISPLAY at it, so
// the real key and mouse events of the input tests reach this program's
// window whatever else runs on the shared display. Call before hw_start.
bool hw_private_display(void);
