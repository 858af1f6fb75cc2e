// The player as a process: what the command line does before any window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/process_run.h"
#include "support/temp_dir.h"


// A bad size is a usage error like any other: the word, the option as the
// help spells it, the usage line and status 2, before any window (without a
// display a window attempt would print GLFW errors).
TEST(PlayerProcess, BadResolutionFailsBeforeAnyWindow) {
    const struct {
        const char* args;
        const char* word;
    } cases[] = {
        {"--res 1280", "1280"}, {"-w --res 1280 --frame 3", "1280"}, {"--res -100x-100", "-100x-100"},
        {"-w -res 100000x100000", "100000x100000"}, {"-w --res 800x600@5000", "800x600@5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = run_process("env -u DISPLAY -u WAYLAND_DISPLAY " + built_program("nivra") + " " +
                                                c.args, false);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Bad --res value '" + std::string(c.word) +
                             "': use WxH or WxH@HZ (e.g. 1920x1080@60), sides 1 to 16384, HZ 1 to 1000\nusage: " +
                             built_program("nivra") + " [options] [demo-file]   (" + built_program("nivra") +
                             " --help lists the options)\n");
    }
}

// --help and -h print the whole usage and succeed, with no window and no
// display; --version prints the version.
TEST(PlayerProcess, HelpAndVersionNeedNoDisplay) {
    for (const char* program : {"nivra", "nivra_devrel"}) {
        for (const char* word : {"--help", "-h", "-w --help --frame 3"}) {
            SCOPED_TRACE(std::string(program) + " " + word);
            const ProcessResult r = run_process(
                "env -u DISPLAY -u WAYLAND_DISPLAY " + built_program(program) + " " + word, false);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("usage: " + built_program(program) + " [options] [demo-file]\n", 0), 0u)
                << r.out;
            for (const char* option : {"--lua DIR", "--release", "-w, --windowed", "--res WxH[@HZ]",
                                       "--frame N", "--pause", "--screenshot FILE", "--dump-frames DIR",
                                       "--capture FILE", "--capture-fps N", "--capture-crf N", "--verify",
                                       "--bench", "--frames N", "--dumplua", "-h, --help", "--version"}) {
                EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
            }
        }
        const ProcessResult v =
            run_process("env -u DISPLAY " + built_program(program) + " --version", false);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out, built_program(program) + " " NIVRA_VERSION_TEXT "\n");
    }
}

// A word that looks like an option but is none, or an option without its
// argument, is named with the usage line and status 2, before any window.
TEST(PlayerProcess, UnknownOptionsExitWithStatusTwo) {
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"-x", "unknown option '-x'"},
        {"--PAUSE", "unknown option '--PAUSE'"},
        {"-windowed show.demo", "unknown option '-windowed'"},
        {"--frame", "--frame needs an argument"},
        {"-w --lua", "--lua needs an argument"},
        {"--bench --frames 0", "--frames needs a whole number of frames from 1 up, not '0'"},
    };
    for (const char* program : {"nivra", "nivra_devrel"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.args);
            const ProcessResult r = run_process(
                "env -u DISPLAY -u WAYLAND_DISPLAY " + built_program(program) + " " + c.args, false);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string(c.line) + "\nusage: " + built_program(program) +
                                 " [options] [demo-file]   (" + built_program(program) +
                                 " --help lists the options)\n");
        }
    }
}

// A development run without its demo file ends at once with one line that
// names the file and the built-in demo, instead of black frames for ever.
TEST(PlayerProcess, AMissingDemoFileEndsTheRunWithStatusOne) {
    const std::string dir = test_make_temp_dir("player_nodemo");
    ASSERT_FALSE(dir.empty());
    const struct {
        const char* program;
        const char* args;
        const char* path;
    } cases[] = {
        {"nivra_devrel", "", "scene.demo"},
        {"nivra_devrel", "-w missing.demo", "missing.demo"},
        {"nivra", "--lua . -w", "scene.demo"},
        {"nivra_devrel", "--screenshot s.png sub/gone.demo", "sub/gone.demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const ProcessResult r = run_process("cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                                built_program(c.program) + " " + c.args,
                                            false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string start = std::string("No demo file '") + c.path +
                                  "' (No such file or directory); the built-in demo is ";
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("builtin/scene.demo"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    test_remove_temp_dir(dir);
}

// Without a display tools/play.sh says how to play, capture and take a still
// under Xvfb, and builds nothing (cmake here only records that it was run).
TEST(PlayScript, WithoutADisplayItSaysWhatToDoBeforeBuilding) {
    const std::string dir = test_make_temp_dir("play_nodisplay");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0700), 0);
    const std::string fake = dir + "/bin/cmake";
    FILE* f = fopen(fake.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\necho \"$@\" >> '%s/cmake.log'\nexit 1\n", dir.c_str());
    fclose(f);
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);

    const ProcessResult r = run_process("env -u DISPLAY -u WAYLAND_DISPLAY PATH='" + dir + "/bin':\"$PATH\" " +
                                            NIVRA_SOURCE_DIR "/tools/play.sh -w",
                                        false);
    EXPECT_EQ(r.status, 1);
    struct stat st;
    EXPECT_NE(stat((dir + "/cmake.log").c_str(), &st), 0) << "play.sh started a build";
    for (const char* hint : {"xvfb-run -a tools/play.sh -w\n", "--capture demo.mp4\n",
                             "--frame N --screenshot still.png\n", "N from 0 to the demo's last frame"}) {
        EXPECT_NE(r.err.find(hint), std::string::npos) << hint << "\n" << r.err;
    }
    test_remove_temp_dir(dir);
}
