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
            o.capture_fps = static_cast<float>(atof(words[++i].c_str()));
        } else if (w == "--capture-crf" && has_next) {
            o.capture_crf = atoi(words[++i].c_str());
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
