// "nivra_window.cfg": one line "x y w h" in screen coordinates.
#pragma once

#define WINDOW_CFG_FILE "nivra_window.cfg"

struct WindowCfg {
    int x, y, w, h;
};

// False when the file is missing or does not hold four integers.
bool window_cfg_read(const char* path, WindowCfg* out);
// True when the window lies wholly inside the work area (ax, ay, aw, ah) and
// has a size of at least 1 x 1; window-file values are used only then (a file
// written by a huge or off-screen window must not break later starts).
bool window_cfg_fits(const WindowCfg& cfg, int ax, int ay, int aw, int ah);
// False when the file cannot be opened for writing.
bool window_cfg_write(const char* path, const WindowCfg& cfg);
