#include "main/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// GLFW aborts on sizes below 1 and X fails on sizes beyond what a server can
// allocate; both are refused like a malformed word.
bool res_in_limits(int width, int height, int refresh) {
    const bool size_ok = width >= 1 && width <= CLI_MAX_SIDE && height >= 1 && height <= CLI_MAX_SIDE;
    // A refresh part of 0 stands for "not given", as before.
    const bool refresh_ok = refresh == 0 || (refresh >= 1 && refresh <= CLI_MAX_REFRESH);
    return size_ok && refresh_ok;
}

// A whole number from lo to hi written as digits alone: "20abc", " 20",
// "+20", "2e1" and "20.0" are all refused rather than read as something else.
bool whole_in_range(const std::string& word, long lo, long hi, long* out) {
    if (word.empty() || word.size() > 9) return false;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A plain decimal ("30", "59.94") and nothing else: no sign, exponent,
// "nan", "inf" or trailing characters.
bool decimal_in_range(const std::string& word, double lo_exclusive, double hi, double* out) {
    int dots = 0, digits = 0;
    for (char c : word) {
        if (c == '.') {
            ++dots;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    if (digits == 0 || dots > 1 || word.size() > 32) return false;
    const double v = strtod(word.c_str(), nullptr);
    if (!(v > lo_exclusive && v <= hi)) return false;
    *out = v;
    return true;
}

}  // namespace

CliResult cli_parse(const std::vector<std::string>& words, LaunchOptions* out, bool dev_default) {
    LaunchOptions o;
    o.dev_mode = dev_default;
    for (const std::string& w : words) {
        if (w == "--lua" || w == "--dumplua") {
            o.open_console = true;
            break;
        }
    }

    const size_t n = words.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& w = words[i];
        // An option that takes an argument counts only when a word follows it.
        const bool has_next = i + 1 < n;
        if (w == "--frame" && has_next) {
            o.start_frame = static_cast<float>(atof(words[++i].c_str()));
        } else if (w == "--screenshot" && has_next) {
            o.screenshot_path = words[++i];
        } else if (w == "--dump-frames" && has_next) {
            o.dump_dir = words[++i];
        } else if (w == "--capture" && has_next) {
            o.capture_path = words[++i];
        } else if (w == "--capture-fps" && has_next) {
            double v = 0.0;
            if (!decimal_in_range(words[++i], 0.0, CLI_MAX_CAPTURE_FPS, &v)) {
                fprintf(stderr, "Bad --capture-fps value '%s': use a number above 0 and at most %d\n",
                        words[i].c_str(), CLI_MAX_CAPTURE_FPS);
                return CLI_BAD_VALUE;
            }
            o.capture_fps = static_cast<float>(v);
        } else if (w == "--capture-crf" && has_next) {
            long v = 0;
            if (!whole_in_range(words[++i], 0, CLI_MAX_CAPTURE_CRF, &v)) {
                fprintf(stderr, "Bad --capture-crf value '%s': use a whole number from 0 to %d\n", words[i].c_str(),
                        CLI_MAX_CAPTURE_CRF);
                return CLI_BAD_VALUE;
            }
            o.capture_crf = static_cast<int>(v);
        } else if (w == "--pause") {
            o.pause = true;
        } else if (w == "--windowed" || w == "-w") {
            o.windowed = true;
        } else if ((w == "--res" || w == "-res") && has_next) {
            int refresh = 0;
            int got = sscanf(words[++i].c_str(), "%dx%d@%d", &o.width, &o.height, &refresh);
            if (got < 2 || !res_in_limits(o.width, o.height, refresh)) {
                fprintf(stderr, "Bad -res format, use WxH or WxH@RR (e.g. 1920x1080@60)\n");
                return CLI_BAD_RES;
            }
            o.res_given = true;
            if (refresh > 0) o.refresh_hz = refresh;
        } else if (w == "--lua" && has_next) {
            o.lua_dir = words[++i];
            o.has_lua_dir = true;
            o.dev_mode = true;
        } else if (w == "--bench") {
            o.bench = true;
        } else if (w == "--verify") {
            o.verify = true;
        } else if (w == "--dumplua") {
            o.dump_embedded = true;
        } else if (w == "--release") {
            o.dev_mode = false;
        } else {
            o.demo_path = w;
        }
    }
    // "nan", "inf" and values beyond float range are no frame at all.
    if (!std::isfinite(o.start_frame) || o.start_frame < 0.0f) o.start_frame = -1.0f;

    // Development mode opens a window unless a resolution is asked for explicitly.
    o.fullscreen = o.dev_mode ? (o.res_given && !o.windowed) : !o.windowed;
    o.save_window_cfg = o.dev_mode && (o.windowed || !o.res_given);
    *out = o;
    return CLI_OK;
}
