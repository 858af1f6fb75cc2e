// "nivra_window.cfg": one line "x y w h" in screen coordinates.
#pragma once

#define WINDOW_CFG_FILE "nivra_window.cfg"

// Smaller windows are not remembered: a file saved from a window shrunk to
// nothing would make every later start unusable.
enum { WINDOW_CFG_MIN_W = 320, WINDOW_CFG_MIN_H = 180 };

struct WindowCfg {
    int x, y, w, h;
};

// The four integers of the file's text; false when there are not four or one
// does not fit an int (then *out is left alone).
bool window_cfg_parse(const char* text, WindowCfg* out);
// False when the file is missing, not a regular file (never waited on),
// does not hold four integers or names a size below the minimum.
bool window_cfg_read(const char* path, WindowCfg* out);
// True when the window lies wholly inside the work area (ax, ay, aw, ah) and
// has a size of at least 1 x 1; window-file values are used only then (a file
// written by a huge or off-screen window must not break later starts).
bool window_cfg_fits(const WindowCfg& cfg, int ax, int ay, int aw, int ah);
// The frame the window system draws around a window's client area.
struct WindowFrame {
    int left, top, right, bottom;
};

// Where a windowed window of want.w x want.h goes in the work area (x, y, w,
// h): its size shrunk so that it and its frame fit the area, its position
// want.x, want.y kept when have_pos and the window with its frame lies wholly
// inside the area there, else centred. A size below 1 counts as 1; a work area
// of no size leaves everything as wanted.
WindowCfg window_cfg_place(const WindowCfg& want, bool have_pos, const WindowCfg& area,
                           const WindowFrame& frame);
// Replaces the file whole (a failure leaves the previous one); false when it
// cannot be written, with the reason's code in *error when given (see
// file_out_reason).
bool window_cfg_write(const char* path, const WindowCfg& cfg, int* error = nullptr);
