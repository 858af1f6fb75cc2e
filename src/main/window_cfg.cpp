#include "main/window_cfg.h"

#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"

namespace {
// The file holds one short line; anything longer is not ours.
const size_t WINDOW_CFG_MAX_BYTES = 256;
}  // namespace

bool window_cfg_read(const char* path, WindowCfg* out) {
    uint8_t* text = nullptr;
    size_t size = 0;
    if (file_in_read(path, WINDOW_CFG_MAX_BYTES, &text, &size, nullptr) != FILE_IN_OK) return false;
    WindowCfg c = {};
    const int got = sscanf(reinterpret_cast<const char*>(text), "%d %d %d %d", &c.x, &c.y, &c.w, &c.h);
    free(text);
    if (got != 4 || c.w < WINDOW_CFG_MIN_W || c.h < WINDOW_CFG_MIN_H) return false;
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
    char line[64];
    const int n = snprintf(line, sizeof line, "%d %d %d %d\n", cfg.x, cfg.y, cfg.w, cfg.h);
    return n > 0 && n < static_cast<int>(sizeof line) &&
           file_write_whole(path, line, static_cast<size_t>(n), 0666, nullptr);
}
