#include "main/window_cfg.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"

namespace {
// The file holds one short line; anything longer is not ours.
const size_t WINDOW_CFG_MAX_BYTES = 256;
}  // namespace

bool window_cfg_parse(const char* text, WindowCfg* out) {
    // As "%d %d %d %d" reads it, but a number beyond an int is refused
    // rather than left to the conversion (which is undefined there).
    int* field[4] = {&out->x, &out->y, &out->w, &out->h};
    WindowCfg c = {};
    int* into[4] = {&c.x, &c.y, &c.w, &c.h};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
        if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) return false;
        errno = 0;
        char* end = nullptr;
        const long long v = strtoll(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
        *into[i] = static_cast<int>(v);
        p = end;
    }
    for (int i = 0; i < 4; ++i) *field[i] = *into[i];
    return true;
}

bool window_cfg_read(const char* path, WindowCfg* out) {
    uint8_t* text = nullptr;
    size_t size = 0;
    if (file_in_read(path, WINDOW_CFG_MAX_BYTES, &text, &size, nullptr) != FILE_IN_OK) return false;
    WindowCfg c = {};
    const bool got = window_cfg_parse(reinterpret_cast<const char*>(text), &c);
    free(text);
    if (!got || c.w < WINDOW_CFG_MIN_W || c.h < WINDOW_CFG_MIN_H) return false;
    *out = c;
    return true;
}

bool window_cfg_fits(const WindowCfg& cfg, int ax, int ay, int aw, int ah) {
    // 64-bit sums: file values near INT_MAX must not wrap around into range.
    const long long x = cfg.x, y = cfg.y, w = cfg.w, h = cfg.h;
    if (w < 1 || h < 1 || aw < 1 || ah < 1) return false;
    // Touching edges count as inside: x 0 and width 1920 fit an area of 0 to 1920.
    return x >= ax && y >= ay && x + w <= static_cast<long long>(ax) + aw && y + h <= static_cast<long long>(ay) + ah;
}

WindowCfg window_cfg_place(const WindowCfg& want, bool have_pos, const WindowCfg& area,
                           const WindowFrame& frame) {
    if (area.w < 1 || area.h < 1) return want;
    // A frame wider than the area is not believed: the client area keeps a pixel.
    const long long fw = std::clamp<long long>(static_cast<long long>(std::max(0, frame.left)) +
                                                   std::max(0, frame.right), 0, area.w - 1);
    const long long fh = std::clamp<long long>(static_cast<long long>(std::max(0, frame.top)) +
                                                   std::max(0, frame.bottom), 0, area.h - 1);
    WindowCfg out;
    // An area 1920 wide with frame sides of 8 and 8 leaves at most 1904 for the client width.
    out.w = static_cast<int>(std::clamp<long long>(want.w, 1, area.w - fw));
    out.h = static_cast<int>(std::clamp<long long>(want.h, 1, area.h - fh));
    const int left = static_cast<int>(std::min<long long>(std::max(0, frame.left), fw));
    const int top = static_cast<int>(std::min<long long>(std::max(0, frame.top), fh));
    // 64-bit sums, as in window_cfg_fits: file values near the int limits must not wrap.
    const long long ox = static_cast<long long>(want.x) - left;
    const long long oy = static_cast<long long>(want.y) - top;
    // The shrunk size is tested, so a wanted position can survive even when the wanted size did
    // not fit.
    const bool inside = ox >= area.x && oy >= area.y &&
                        ox + out.w + fw <= static_cast<long long>(area.x) + area.w &&
                        oy + out.h + fh <= static_cast<long long>(area.y) + area.h;
    if (have_pos && inside) {
        out.x = want.x;
        out.y = want.y;
    } else {
        // Width 1280 in an area of 1920 from x 0, with sides of 8, leaves 624 free; half is 312,
        // and adding the left side puts the client area at 320.
        out.x = static_cast<int>(area.x + (area.w - out.w - fw) / 2 + left);
        out.y = static_cast<int>(area.y + (area.h - out.h - fh) / 2 + top);
    }
    return out;
}

bool window_cfg_write(const char* path, const WindowCfg& cfg, int* error) {
    char line[64];
    const int n = snprintf(line, sizeof line, "%d %d %d %d\n", cfg.x, cfg.y, cfg.w, cfg.h);
    if (error) *error = 0;
    return n > 0 && n < static_cast<int>(sizeof line) &&
           file_write_whole(path, line, static_cast<size_t>(n), 0666, error);
}
