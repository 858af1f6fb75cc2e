// Command-line parsing: a pure function from the argument words to the
// launch options of one run and the flags derived from them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct LaunchOptions {
    std::string demo_path = "scene.demo";
    bool demo_path_given = false;  // a demo path among the words
    std::string lua_dir;  // empty: none
    bool has_lua_dir = false;
    bool dev_mode = false;  // --lua sets, --release clears
    float start_frame = -1.0f;  // -1: none; else a plain decimal from 0 up
    std::string screenshot_path;  // empty: none
    std::string dump_dir;         // empty: none
    bool pause = false;
    bool windowed = false;
    int width = 1920;
    int height = 1080;
    int refresh_hz = 60;
    bool res_given = false;
    bool bench = false;
    bool verify = false;
    bool flash_check = false;      // --flash-check: the photosensitivity check, then exit
    std::string flash_report;      // --flash-report FILE: its spans as JSON; empty: none
    // --frames N: the frames the benchmark renders (0: the demo's length, at
    // least 100), and the length of the stretch a capture or a frame dump
    // covers from its first frame (0: up to the demo's end).
    int bench_frames = 0;
    bool dump_embedded = false;
    std::string capture_path;  // empty: none
    float capture_fps = 0.0f;  // 0: the demo's frame rate
    int capture_crf = 18;

    // Derived once after parsing.
    bool fullscreen = false;
    bool save_window_cfg = false;
    bool open_console = false;  // --lua or --dumplua anywhere in the words
};

// Limits of --res: width and height 1..16384, refresh 1..1000 (0: not given).
enum { CLI_MAX_SIDE = 16384, CLI_MAX_REFRESH = 1000 };
// --capture-fps takes a plain decimal above 0 and at most 1000, --capture-crf
// a whole number from 0 to 51; anything else is a usage error.
enum { CLI_MAX_CAPTURE_FPS = 1000, CLI_MAX_CAPTURE_CRF = 51 };
// Limit of --frames.
enum { CLI_MAX_FRAMES = 100000000 };

enum CliResult {
    CLI_OK = 0,
    CLI_HELP = 2,     // -h or --help: print cli_print_help, exit status 0
    CLI_VERSION = 3,  // --version: print cli_print_version, exit status 0
    CLI_USAGE = 4,    // the offending word already named on stderr; usage line, exit status 2
};

// words: the arguments after the program name. -h, --help and --version win
// over everything else. A word starting with '-' that is no option, an option
// standing last without its argument, a --frame that is no plain decimal from
// 0 up (a fraction only without --dump-frames, whose files are whole frames),
// a --frames count that is not a whole number from 1 up, a --res that is not
// WxH or WxH@HZ within the limits, and a malformed --capture-fps or
// --capture-crf value are named on stderr, with the option as --help spells
// it, and answered with CLI_USAGE. dev_default: development mode without
// --lua (the development player; --release still clears it).
CliResult cli_parse(const std::vector<std::string>& words, LaunchOptions* out,
                    bool dev_default = false);

// --lua or --dumplua anywhere in the words: the console is opened before
// parsing, so that its messages are seen (LaunchOptions::open_console).
bool cli_wants_console(const std::vector<std::string>& words);

// The one-line synopsis ("usage: PROGRAM [options] [demo-file]" and where the
// full list is), the full option list, and the version line; program is the
// name the player was started by.
void cli_print_usage_line(FILE* out, const char* program);
void cli_print_help(FILE* out, const char* program, bool dev_by_default);
void cli_print_version(FILE* out, const char* program);
