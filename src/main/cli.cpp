/*
 * Turns the argument words into a LaunchOptions and prints the usage, help and version texts.
 * cli_parse walks the words once, hands numeric arguments to strict helpers that write their
 * results only on success, and remembers the first problem instead of stopping, so that a later
 * --help or --version still wins. Rules that join several options, such as the whole start frame
 * of a dump or the window flags, wait until the walk is over, because the options may come in any
 * order. The caller's struct is written only for CLI_OK.
 */
#include "main/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifndef NIVRA_VERSION
// Used when the build defines no version; a definition must be a string, since it is printed with
// %s.
#define NIVRA_VERSION "(unversioned build)"
#endif

namespace {

// Chooses between "needs an argument" and "unknown option" once no branch of cli_parse has
// matched. An option added there with has_next belongs in this list too, or standing last it would
// be reported as unknown.
bool takes_argument(const std::string& w) {
    for (const char* o : {"--frame", "--screenshot", "--dump-frames", "--capture", "--capture-fps",
                          "--capture-crf", "--res", "-res", "--lua", "--frames", "--flash-report"}) {
        if (w == o) return true;
    }
    return false;
}

// A whole number from lo to hi written as digits alone: "20abc", " 20",
// "+20", "2e1" and "20.0" are all refused rather than read as something else.
bool whole_in_range(const std::string& word, long lo, long hi, long* out) {
    // Nine digits at most keep v below 1000000000, which fits even a 32-bit long, so the loop
    // cannot overflow. Leading zeros count towards the nine.
    if (word.empty() || word.size() > 9) return false;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        // "240" builds up as 2, 24, 240.
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A plain decimal ("30", "59.94") and nothing else: no sign, exponent,
// "nan", "inf", trailing characters or a dot without digits on both sides.
bool decimal_in_range(const std::string& word, double lo_exclusive, double hi, double* out) {
    // The lower bound is exclusive: 0.0 refuses "0", while -1.0 lets "0" in, and negative numbers
    // still fail because '-' is not an accepted character.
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
    // No digits covers the empty word and a lone ".", so front() and back() below have a character
    // to read.
    if (digits == 0 || dots > 1 || word.size() > 32) return false;
    if (word.front() == '.' || word.back() == '.') return false;  // "3." and ".5" are typos as often as not
    const double v = strtod(word.c_str(), nullptr);
    if (!(v > lo_exclusive && v <= hi)) return false;
    *out = v;
    return true;
}

// "WxH" or "WxH@HZ", digits only, within the limits: GLFW aborts on sizes
// below 1 and X fails on sizes beyond what a server can allocate.
bool parse_res(const std::string& word, int* width, int* height, int* refresh) {
    // For "1920x1080@60", x is 4 and at is 9, so the height is the 4 characters from position 5
    // and the refresh part starts at 10. The outputs are set only after all parts pass, so a bad
    // word leaves them as they were.
    const size_t x = word.find('x');
    if (x == std::string::npos) return false;
    // Searching from behind the 'x' leaves an earlier '@' in the width part, where the digit check
    // refuses it.
    const size_t at = word.find('@', x + 1);
    const std::string h = word.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1);
    long w_v = 0, h_v = 0, r_v = 0;
    if (!whole_in_range(word.substr(0, x), 1, CLI_MAX_SIDE, &w_v)) return false;
    if (!whole_in_range(h, 1, CLI_MAX_SIDE, &h_v)) return false;
    // A refresh part of 0 stands for "not given".
    if (at != std::string::npos && !whole_in_range(word.substr(at + 1), 0, CLI_MAX_REFRESH, &r_v)) return false;
    *width = static_cast<int>(w_v);
    *height = static_cast<int>(h_v);
    *refresh = static_cast<int>(r_v);
    return true;
}

}  // namespace

// Compares words without regard to their position, so "--lua" counts even where cli_parse would
// take it as another option's argument or find it standing last.
bool cli_wants_console(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == "--lua" || w == "--dumplua") return true;
    }
    return false;
}

CliResult cli_parse(const std::vector<std::string>& words, LaunchOptions* out, bool dev_default) {
    // Parsing fills this local copy; returning early for help, version or a usage error leaves
    // `out` untouched.
    LaunchOptions o;
    o.dev_mode = dev_default;
    o.open_console = cli_wants_console(words);

    bool help = false, version = false;
    std::string problem;  // the first word that is no option, or an option without its argument
    const size_t n = words.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& w = words[i];
        // An option that takes an argument counts only when a word follows it;
        // standing last it is a usage error (below), never a demo path.
        const bool has_next = i + 1 < n;
        // The following word is consumed whatever it looks like: "--frame --pause" is a bad frame
        // value, not a pause. Since ++i has already moved on, words[i] in the message is the
        // refused argument.
        if (w == "--frame" && has_next) {
            double v = 0.0;
            // With -1.0 as the exclusive bound, frame 0 is accepted and the default of -1 stays
            // free to mean "none".
            if (decimal_in_range(words[++i], -1.0, CLI_MAX_FRAMES, &v)) {
                o.start_frame = static_cast<float>(v);
            } else if (problem.empty()) {
                problem = "Bad --frame value '" + words[i] + "': use a frame number from 0 up (e.g. 240 or 240.5)";
            }
        } else if (w == "--screenshot" && has_next) {
            o.screenshot_path = words[++i];
        } else if (w == "--dump-frames" && has_next) {
            o.dump_dir = words[++i];
        } else if (w == "--capture" && has_next) {
            // The path is stored unchecked; capture_check_output later judges its extension, the
            // file and its directory.
            o.capture_path = words[++i];
        } else if (w == "--capture-fps" && has_next) {
            double v = 0.0;
            // An explicit 0 is refused because capture_fps 0 already means the demo's own rate.
            if (decimal_in_range(words[++i], 0.0, CLI_MAX_CAPTURE_FPS, &v)) {
                o.capture_fps = static_cast<float>(v);
            } else if (problem.empty()) {
                problem = "Bad --capture-fps value '" + words[i] + "': use a number above 0 and at most " +
                          std::to_string(CLI_MAX_CAPTURE_FPS);
            }
        } else if (w == "--capture-crf" && has_next) {
            long v = 0;
            if (whole_in_range(words[++i], 0, CLI_MAX_CAPTURE_CRF, &v)) {
                o.capture_crf = static_cast<int>(v);
            } else if (problem.empty()) {
                problem = "Bad --capture-crf value '" + words[i] + "': use a whole number from 0 to " +
                          std::to_string(CLI_MAX_CAPTURE_CRF);
            }
        } else if (w == "--pause") {
            o.pause = true;
        } else if (w == "--windowed" || w == "-w") {
            o.windowed = true;
        } else if ((w == "--res" || w == "-res") && has_next) {
            int width = 0, height = 0, refresh = 0;
            if (parse_res(words[++i], &width, &height, &refresh)) {
                o.width = width;
                o.height = height;
                o.res_given = true;
                // Without a refresh part, or with "@0", the earlier value stays: 60 by default, or
                // 75 if a previous --res ended in "@75".
                if (refresh > 0) o.refresh_hz = refresh;
            } else if (problem.empty()) {
                problem = "Bad --res value '" + words[i] + "': use WxH or WxH@HZ (e.g. 1920x1080@60), sides 1 to " +
                          std::to_string(CLI_MAX_SIDE) + ", HZ 1 to " + std::to_string(CLI_MAX_REFRESH);
            }
        } else if (w == "--lua" && has_next) {
            o.lua_dir = words[++i];
            o.has_lua_dir = true;
            // --lua and --release both write dev_mode, so the later of the two decides. --release
            // leaves lua_dir and has_lua_dir set.
            o.dev_mode = true;
        } else if (w == "--bench") {
            o.bench = true;
        } else if (w == "--verify") {
            o.verify = true;
        } else if (w == "--flash-check") {
            o.flash_check = true;
        } else if (w == "--flash-report" && has_next) {
            o.flash_report = words[++i];
        } else if (w == "--dumplua") {
            o.dump_embedded = true;
        } else if (w == "--release") {
            o.dev_mode = false;
        } else if (w == "--frames" && has_next) {
            long v = 0;
            // The minimum is 1 because bench_frames 0 stands for "not given".
            if (whole_in_range(words[++i], 1, CLI_MAX_FRAMES, &v)) {
                o.bench_frames = static_cast<int>(v);
            } else if (problem.empty()) {
                problem = "--frames needs a whole number of frames from 1 up, not '" + words[i] + "'";
            }
        } else if (w == "-h" || w == "--help") {
            help = true;
        } else if (w == "--version") {
            // Words starting with '-' that matched nothing arrive here, including options that
            // take an argument but stand last, since has_next was false for them.
            version = true;
        } else if (!w.empty() && w[0] == '-') {
            if (problem.empty()) {
                // Named as --help spells it ("-res" is the old spelling of --res).
                const std::string name = w == "-res" ? "--res" : w;
                problem = takes_argument(w) ? name + " needs an argument" : "unknown option '" + w + "'";
            }
        } else {
            // Any other word is the demo path, even an empty one; when several are given, the last
            // wins.
            o.demo_path = w;
            o.demo_path_given = true;
        }
    }
    // The dump names its files by whole frame numbers.
    if (problem.empty() && !o.dump_dir.empty() && o.start_frame != std::floor(o.start_frame)) {
        // A start of 240.5 ends up here, while "240.0" passes. The default of -1 equals its own
        // floor, so a dump without --frame passes too.
        char line[128];
        snprintf(line, sizeof line, "Bad --frame value '%g' for --dump-frames: the dump starts at a whole frame",
                 static_cast<double>(o.start_frame));
        problem = line;
    }
    // Help is tested before version, and both before the problem, so "--bogus --help" returns
    // CLI_HELP and prints no complaint.
    if (help) return CLI_HELP;
    if (version) return CLI_VERSION;
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        return CLI_USAGE;
    }

    // Development mode opens a window unless a resolution is asked for explicitly.
    o.fullscreen = o.dev_mode ? (o.res_given && !o.windowed) : !o.windowed;
    // In development mode this is the opposite of fullscreen: --res alone gives fullscreen and no
    // saving, --res with -w gives a window that is saved, and no --res gives a saved window as
    // well. In release mode it stays false, even with -w.
    o.save_window_cfg = o.dev_mode && (o.windowed || !o.res_given);
    *out = o;
    return CLI_OK;
}

void cli_print_usage_line(FILE* out, const char* program) {
    fprintf(out, "usage: %s [options] [demo-file]   (%s --help lists the options)\n", program, program);
}

// `dev_by_default` changes only the introduction; the option list is shared by both players.
void cli_print_help(FILE* out, const char* program, bool dev_by_default) {
    fprintf(out, "usage: %s [options] [demo-file]\n\n", program);
    if (dev_by_default) {
        fputs("The development player: plays demo-file (default scene.demo) with its music\n"
              "(scene.ogg, or the demo's name with .ogg) from disk, in a window, with hot\n"
              "reload and the timeline HUD.\n\n", out);
    } else {
        fputs("The release player: plays the demo and music built into it, fullscreen.\n"
              "With --lua DIR it plays demo-file (default scene.demo) from disk instead.\n\n", out);
    }
    // fputs prints the text as it stands, so a '%' would need no doubling. Defaults are written
    // out by hand: the 18 of --capture-crf must follow LaunchOptions::capture_crf, and scene.demo
    // above must follow demo_path.
    fputs("Playing:\n"
          "  --lua DIR          development mode, scripts from DIR (hot reload, HUD, control files)\n"
          "  --release          release mode (after --lua; the development player plays\n"
          "                     demo-file in release mode, with its embedded scripts)\n"
          "  -w, --windowed     a window instead of fullscreen\n"
          "  --res WxH[@HZ]     window or video-mode size, and the refresh-rate target\n"
          "  --frame N          start at frame N (within the demo; 240 or 240.5), also the\n"
          "                     first frame of --screenshot, --dump-frames and --capture\n"
          "  --pause            start paused (development mode: the mouse parameter tuner)\n"
          "Offline (the window shows the frames being rendered):\n"
          "  --screenshot FILE  render one frame (the first, or --frame N) as PNG and exit\n"
          "  --dump-frames DIR  render every frame (or --frame N --frames K) to DIR/0000.bmp...\n"
          "                     and exit (DIR must exist)\n"
          "  --capture FILE     render every frame (or --frame N --frames K) into a video with\n"
          "                     the music and exit\n"
          "                     (.mp4, .mkv: H.264; .webm: VP9 + Opus)\n"
          "  --capture-fps N    the video's frame rate (default: the demo's)\n"
          "  --capture-crf N    the video's quality, lower is better (default 18)\n"
          "  --verify           render every frame at 1280x720, print frame hashes, then play\n"
          "  --flash-check      render every frame (or --frame N --frames K) at 320x180 and\n"
          "                     check it against the flash and red-flash limits; exit status 1\n"
          "                     when a span fails (development mode: the report is written\n"
          "                     beside the demo for the HUD)\n"
          "  --flash-report FILE  with --flash-check, the failing spans as JSON\n"
          "  --bench            render benchmark, then play\n"
          "  --frames N         frames the benchmark renders (default: the demo's, at least 100);\n"
          "                     with --capture or --dump-frames, how many from the first\n"
          "  --dumplua          write the embedded scripts, shaders, demo and music to the\n"
          "                     current directory and exit\n"
          "Other:\n"
          "  -h, --help         this text\n"
          "  --version          the version\n\n"
          "Keys: Escape quits, Alt+Enter toggles fullscreen. In development mode also Space\n"
          "pause, T timeline HUD, Left/Right strips, Up/Down camera cuts, Page Up/Page Down\n"
          "bars of the music's beat grid, M motion blur.\n"
          "Exit status: 0 done, 1 failed, 2 bad command line.\n",
          out);
}

void cli_print_version(FILE* out, const char* program) { fprintf(out, "%s %s\n", program, NIVRA_VERSION); }
