/*
 * Checks how cli_parse turns a list of words into LaunchOptions, a result code and, for bad input,
 * one exact line on stderr. Accepted command lines sit in a table whose rows start from the
 * defaults and name just what differs, and one loop compares the options field by field. Refused
 * ones are grouped by kind of mistake and compared with the full message, so rewording a message
 * means changing it here too. Nothing is started or opened: parsing is tested on its own, with a
 * fresh LaunchOptions for every line.
 */
#include <gtest/gtest.h>

#include "main/cli.h"

namespace {

// The initial values are what an empty command line must give. A field added to LaunchOptions
// needs a default here and a comparison in the loop, or the table won't notice it changing.
struct CliCase {
    const char* name;
    std::vector<std::string> words;
    // Expected values; the rest must stay at their defaults.
    std::string demo_path = "scene.demo";
    bool dev_mode = false;
    std::string lua_dir;
    // Negative means that no --frame was given, which keeps it apart from an explicit frame 0.
    float start_frame = -1.0f;
    bool windowed = false;
    int width = 1920, height = 1080, refresh_hz = 60;
    bool res_given = false;
    bool fullscreen = true;
    // In this table it is true just for development mode in a window; a release window (-w alone)
    // isn't saved.
    bool save_window_cfg = false;
    bool open_console = false;
    std::string screenshot, dump_dir;
    bool pause = false, bench = false, verify = false, dumplua = false;
    // Filled by --frames and 0 without it. The flash check takes its length from the same field.
    int bench_frames = 0;
    bool flash_check = false;
    std::string flash_report;
};

std::vector<CliCase> cases() {
    std::vector<CliCase> v;
    { CliCase c; c.name = "no arguments: release fullscreen"; v.push_back(c); }
    { CliCase c; c.name = "frame"; c.words = {"--frame", "240"}; c.start_frame = 240; v.push_back(c); }
    { CliCase c; c.name = "frame 0"; c.words = {"--frame", "0"}; c.start_frame = 0; v.push_back(c); }
    { CliCase c; c.name = "fractional frame"; c.words = {"--frame", "12.25"}; c.start_frame = 12.25f; v.push_back(c); }
    { CliCase c; c.name = "whole frame with a dump"; c.words = {"--dump-frames", "out", "--frame", "100.0"};
      // "100.0" passes because its value is whole, though it is written with a point; 7.5 with a
      // dump is refused in the error table below.
      c.dump_dir = "out"; c.start_frame = 100; v.push_back(c); }
    { CliCase c; c.name = "later words override"; c.words = {"a.demo", "--frame", "3", "b.demo", "--frame", "7.5"};
      // Both the demo path and the frame come from their last mention: b.demo and 7.5.
      c.demo_path = "b.demo"; c.start_frame = 7.5f; v.push_back(c); }
    { CliCase c; c.name = "res"; c.words = {"--res", "1280x720"}; c.width = 1280; c.height = 720; c.res_given = true; v.push_back(c); }
    { CliCase c; c.name = "res with rate"; c.words = {"--res", "1280x720@144"}; c.width = 1280; c.height = 720;
      c.refresh_hz = 144; c.res_given = true; v.push_back(c); }
    { CliCase c; c.name = "res rate 0 keeps 60"; c.words = {"-res", "800x600@0"}; c.width = 800; c.height = 600;
      // A rate of 0 is no error but leaves the default, hence no refresh_hz here. The single-dash
      // spelling -res is accepted as well.
      c.res_given = true; v.push_back(c); }
    { CliCase c; c.name = "res at its limits"; c.words = {"--res", "16384x1@1000"}; c.width = 16384; c.height = 1;
      // The limits are inclusive: 16384 and 1000 pass here, while 16385 and 1001 are among the bad
      // sizes below.
      c.refresh_hz = 1000; c.res_given = true; v.push_back(c); }
    { CliCase c; c.name = "smallest res"; c.words = {"--res", "1x16384@1"}; c.width = 1; c.height = 16384;
      c.refresh_hz = 1; c.res_given = true; v.push_back(c); }
    { CliCase c; c.name = "-w"; c.words = {"-w"}; c.windowed = true; c.fullscreen = false; v.push_back(c); }
    { CliCase c; c.name = "--windowed"; c.words = {"--windowed"}; c.windowed = true; c.fullscreen = false; v.push_back(c); }
    { CliCase c; c.name = "lua: dev mode windowed, saves cfg"; c.words = {"--lua", "scripts"}; c.dev_mode = true;
      // Without a resolution, --lua alone moves the run from fullscreen to a window.
      c.lua_dir = "scripts"; c.fullscreen = false; c.save_window_cfg = true; c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "lua with res: fullscreen, no cfg"; c.words = {"--lua", "d", "--res", "1280x720"};
      c.dev_mode = true; c.lua_dir = "d"; c.width = 1280; c.height = 720; c.res_given = true;
      // Asking for a resolution brings fullscreen back in development mode, and with it the window
      // file is left alone.
      c.fullscreen = true; c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "lua with res and windowed"; c.words = {"--lua", "d", "--res", "1280x720", "-w"};
      c.dev_mode = true; c.lua_dir = "d"; c.width = 1280; c.height = 720; c.res_given = true; c.windowed = true;
      // -w outweighs the fullscreen that --res would bring, so the window is saved again.
      c.fullscreen = false; c.save_window_cfg = true; c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "lua then release"; c.words = {"--lua", "d", "--release"}; c.lua_dir = "d";
      // --release takes back development mode and its window, but the script directory and the
      // console stay as --lua set them.
      c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "lua as another option's argument"; c.words = {"--screenshot", "--lua"};
      // --screenshot swallows the next word, so "--lua" becomes a file name and development mode
      // stays off. The console opens all the same: that choice goes by the word being on the line,
      // not by its role.
      c.screenshot = "--lua"; c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "dumplua"; c.words = {"--dumplua"}; c.dumplua = true; c.open_console = true; v.push_back(c); }
    { CliCase c; c.name = "a plain word is the demo path"; c.words = {"show.demo"}; c.demo_path = "show.demo"; v.push_back(c); }
    { CliCase c; c.name = "a dash word as an option's argument"; c.words = {"--dump-frames", "-out"}; c.dump_dir = "-out";
      v.push_back(c); }
    { CliCase c; c.name = "benchmark frames"; c.words = {"--bench", "--frames", "500"}; c.bench = true;
      c.bench_frames = 500; v.push_back(c); }
    { CliCase c; c.name = "offline switches"; c.words = {"--screenshot", "s.png", "--dump-frames", "out", "--pause",
      "--bench", "--verify"}; c.screenshot = "s.png"; c.dump_dir = "out"; c.pause = true; c.bench = true;
      // These switches don't exclude one another while parsing. A dump without --frame is fine and
      // leaves start_frame at -1.
      c.verify = true; v.push_back(c); }
    { CliCase c; c.name = "flash check of a range, with a report"; c.words = {"--flash-check", "--frame", "10",
      "--frames", "48", "--flash-report", "f.json"}; c.flash_check = true; c.start_frame = 10; c.bench_frames = 48;
      c.flash_report = "f.json"; v.push_back(c); }
    return v;
}

TEST(Cli, TableOfCommandLines) {
    for (const CliCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LaunchOptions o;
        // The third argument is left out, which selects the rules of the release player; the
        // development player's tests pass true.
        ASSERT_EQ(cli_parse(c.words, &o), CLI_OK);
        EXPECT_EQ(o.demo_path, c.demo_path);
        EXPECT_EQ(o.dev_mode, c.dev_mode);
        EXPECT_EQ(o.lua_dir, c.lua_dir);
        EXPECT_FLOAT_EQ(o.start_frame, c.start_frame);
        EXPECT_EQ(o.windowed, c.windowed);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.refresh_hz, c.refresh_hz);
        EXPECT_EQ(o.res_given, c.res_given);
        EXPECT_EQ(o.fullscreen, c.fullscreen);
        EXPECT_EQ(o.save_window_cfg, c.save_window_cfg);
        EXPECT_EQ(o.open_console, c.open_console);
        EXPECT_EQ(o.screenshot_path, c.screenshot);
        EXPECT_EQ(o.dump_dir, c.dump_dir);
        EXPECT_EQ(o.pause, c.pause);
        EXPECT_EQ(o.bench, c.bench);
        EXPECT_EQ(o.verify, c.verify);
        EXPECT_EQ(o.dump_embedded, c.dumplua);
        EXPECT_EQ(o.bench_frames, c.bench_frames);
        EXPECT_EQ(o.flash_check, c.flash_check);
        EXPECT_EQ(o.flash_report, c.flash_report);
        // Derived rather than stored, which works as long as no row names scene.demo explicitly.
        // Such a row would expect false here although a path was given.
        EXPECT_EQ(o.demo_path_given, c.demo_path != "scene.demo");
    }
}

// Words that start with '-' but are no option (options are case-sensitive),
// options standing last without their argument, and benchmark frame counts
// that are not whole numbers from 1 up: named on stderr, usage status.
TEST(Cli, UnknownOptionsAndMissingArguments) {
    // Parsing reports the first mistake alone: of -x and -y just -x is named. An option takes the
    // next word whatever it looks like, so in "--frame --help" the help word is a bad frame
    // number. 100000001 is whole but still refused, as there is an upper bound too.
    const struct {
        std::vector<std::string> words;
        const char* line;
    } cases[] = {
        {{"-windowed"}, "unknown option '-windowed'\n"},
        {{"--PAUSE"}, "unknown option '--PAUSE'\n"},
        {{"-"}, "unknown option '-'\n"},
        {{"show.demo", "-x", "-y"}, "unknown option '-x'\n"},
        {{"--frame"}, "--frame needs an argument\n"},
        {{"--lua"}, "--lua needs an argument\n"},
        {{"-w", "--res"}, "--res needs an argument\n"},
        {{"--frames"}, "--frames needs an argument\n"},
        {{"--flash-check", "--flash-report"}, "--flash-report needs an argument\n"},
        {{"--capture"}, "--capture needs an argument\n"},
        {{"--capture-crf"}, "--capture-crf needs an argument\n"},
        {{"--frames", "0"}, "--frames needs a whole number of frames from 1 up, not '0'\n"},
        {{"--frames", "-3"}, "--frames needs a whole number of frames from 1 up, not '-3'\n"},
        {{"--frames", "12x"}, "--frames needs a whole number of frames from 1 up, not '12x'\n"},
        {{"--frames", "100000001"}, "--frames needs a whole number of frames from 1 up, not '100000001'\n"},
        {{"-res"}, "--res needs an argument\n"},
        {{"--frame", "--help"}, "Bad --frame value '--help': use a frame number from 0 up (e.g. 240 or 240.5)\n"},
        {{"--dump-frames", "out", "--frame", "7.5"},
         "Bad --frame value '7.5' for --dump-frames: the dump starts at a whole frame\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LaunchOptions o;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli_parse(c.words, &o), CLI_USAGE);
        // Compared whole, so a second message or a missing newline fails as well.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// Help and version win over everything else on the line and print nothing
// while parsing.
TEST(Cli, HelpAndVersion) {
    // A mistake earlier on the line (-x, or abc as a frame) must neither stop the search for
    // --help nor leave its message behind. With both words present, help comes before version.
    const struct {
        std::vector<std::string> words;
        CliResult result;
    } cases[] = {
        {{"--help"}, CLI_HELP},          {{"-h"}, CLI_HELP},
        {{"-x", "--help"}, CLI_HELP},    {{"--version"}, CLI_VERSION},
        {{"--help", "--version"}, CLI_HELP}, {{"--frame", "abc", "--help"}, CLI_HELP},
    };
    for (const auto& c : cases) {
        LaunchOptions o;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli_parse(c.words, &o), c.result) << c.words.size();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// A frame that is no plain decimal from 0 up: the word, usage status.
TEST(Cli, BadFrameIsAUsageError) {
    // Several of these would get through a plain strtof: nan, inf, 2e1, " 3", and "3." among them,
    // and 1e39 overflows a float to infinity. "-0" equals 0 but is refused for its sign, and a
    // point needs digits on both sides.
    for (const char* arg : {"abc", "-5", "-0", "nan", "NaN", "inf", "-inf", "infinity", "1e39", "2e1", "+3", " 3",
                            "3 ", "3.", ".5", ".", "1.2.3", "240abc", "", "100000001"}) {
        SCOPED_TRACE(arg);
        LaunchOptions o;
        testing::internal::CaptureStderr();
        // The words around the bad value are valid, so the error can come from nothing else.
        EXPECT_EQ(cli_parse({"-w", "--frame", arg, "show.demo"}, &o), CLI_USAGE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Bad --frame value '" + std::string(arg) + "': use a frame number from 0 up (e.g. 240 or 240.5)\n");
    }
}

// A size that is not WxH or WxH@HZ within the limits: the word, usage status,
// the option named as the help spells it (also when given as -res).
TEST(Cli, BadResolutionIsAUsageError) {
    // Each side is taken past its limit separately (16385x100, 100x16385), so a check on just one
    // of them would show. The rest covers signs, spaces, a capital X, trailing letters and an @
    // with no rate after it.
    for (const char* arg : {"1280", "x720", "", "abc", "-100x-100", "0x600", "800x0", "100000x100000",
                            "16385x100", "100x16385", "800x600@1001", "800x600@-5", "-1x600@60", "1920x1080abc",
                            "+800x600", "800x600@", "800x 600", "800X600"}) {
        // Both spellings must lead to the same message, so the parser can't simply echo the word
        // it was given.
        for (const char* option : {"--res", "-res"}) {
            SCOPED_TRACE(std::string(option) + " " + arg);
            LaunchOptions o;
            testing::internal::CaptureStderr();
            EXPECT_EQ(cli_parse({option, arg}, &o), CLI_USAGE);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Bad --res value '" + std::string(arg) +
                          "': use WxH or WxH@HZ (e.g. 1920x1080@60), sides 1 to 16384, HZ 1 to 1000\n");
        }
    }
}

}  // namespace
