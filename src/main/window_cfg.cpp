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

bool window_cfg_write(const char* path, const WindowCfg& cfg) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    fprintf(f, "%d %d %d %d\n", cfg.x, cfg.y, cfg.w, cfg.h);
    fclose(f);
    return true;
}
