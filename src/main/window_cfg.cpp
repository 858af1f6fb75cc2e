#include "main/window_cfg.h"

#include <cstdio>

bool window_cfg_read(const char* path, WindowCfg* out) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    WindowCfg c = {};
    int got = fscanf(f, "%d %d %d %d", &c.x, &c.y, &c.w, &c.h);
    fclose(f);
    if (got != 4) return false;
    *out = c;
    return true;
}

bool window_cfg_fits(const WindowCfg& cfg, int ax, int ay, int aw, int ah) {
    // 64-bit sums: file values near INT_MAX must not wrap around into range.
    const long long x = cfg.x, y = cfg.y, w = cfg.w, h = cfg.h;
    if (w < 1 || h < 1 || aw < 1 || ah < 1) return false;
    return x >= ax && y >= ay && x + w <= static_cast<long long>(ax) + aw && y + h <= static_cast<long long>(ay) + ah;
}

bool window_cfg_write(const char* path, const WindowCfg& cfg) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    fprintf(f, "%d %d %d %d\n", cfg.x, cfg.y, cfg.w, cfg.h);
    fclose(f);
    return true;
}
