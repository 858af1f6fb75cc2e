// "nivra_window.cfg": one line "x y w h" in screen coordinates.
#pragma once

#define WINDOW_CFG_FILE "nivra_window.cfg"

struct WindowCfg {
    int x, y, w, h;
};

// False when the file is missing or does not hold four integers.
bool window_cfg_read(const char* path, WindowCfg* out);
// False when the file cannot be opened for writing.
bool window_cfg_write(const char* path, const WindowCfg& cfg);
