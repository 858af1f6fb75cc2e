// Host side: where a frame's output goes. Framebuffer 0, as the scripts bind
// it, is the frame's output: the window, or an off-screen target of the
// host's own while it renders frames it reads back (verification,
// screenshots, frame dumps, capture). A read-back then reads pixels the
// frame wrote, whatever the window's size or visibility.
#pragma once

// Makes a w x h sRGB target (depth included) the frame's output, binds it
// and sets the viewport to it. The target is kept and resized on demand.
// False (and the window stays the output) when GL cannot make it.
bool nivra_api_output_begin(int w, int h);

// The window is the output again; binds it.
void nivra_api_output_end(void);

// The framebuffer that framebuffer 0 stands for now (0: the window).
unsigned nivra_api_output_fbo(void);

// Reads the whole output target as RGB bytes (width x height x 3, rows
// tightly packed, bottom row first as GL returns them). False without a
// target or with a size that is not the target's.
bool nivra_api_output_read_rgb(int w, int h, unsigned char* out);

// Copies the output target into the window's back buffer (scaled to the
// window's framebuffer size), so an offline run still shows its progress.
void nivra_api_output_show(int window_w, int window_h);

// Deletes the target (the window is the output again).
void nivra_api_output_release(void);
