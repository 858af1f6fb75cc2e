#include "main/cli.h"

#include <cstdio>
#include <cstdlib>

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
            if (got < 2) {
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
    if (o.start_frame < 0.0f) o.start_frame = -1.0f;

    // Development mode opens a window unless a resolution is asked for explicitly.
    o.fullscreen = o.dev_mode ? (o.res_given && !o.windowed) : !o.windowed;
    o.save_window_cfg = o.dev_mode && (o.windowed || !o.res_given);
    *out = o;
    return CLI_OK;
}
