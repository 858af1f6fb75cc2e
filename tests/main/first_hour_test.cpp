// What a newcomer types in the first hour, and the one line and status each
// gets back: the players as processes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "offline_fixture.h"

namespace {

const std::string kRelease = built_program("tests/nivra_test_release");  // frames 0..48
const std::string kDevPlayer = built_program("nivra_devrel");

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Each command in a directory holding show.demo (frames 0..20), a broken
// bad.demo and nothing else; the line on stderr and the status.
TEST(FirstHour, EachStumbleEndsInOneLineAndItsStatus) {
    const struct {
        const std::string& program;
        const char* args;
        int status;
        const char* line;  // on stderr; "" for none
    } cases[] = {
        {kRelease, "--frame abc", 2, "Bad --frame value 'abc': use a frame number from 0 up (e.g. 240 or 240.5)\n"},
        {kRelease, "--frame -5", 2, "Bad --frame value '-5': use a frame number from 0 up (e.g. 240 or 240.5)\n"},
        {kRelease, "--frame 99999", 1, "Frame 99999 is beyond the demo's last frame, 48 (frames 0 to 48)\n"},
        {kRelease, "--frame 48.5", 1, "Frame 48.5 is beyond the demo's last frame, 48 (frames 0 to 48)\n"},
        {kRelease, "--frame 12.5", 0, ""},
        {kDevPlayer, "--frame 21 show.demo", 1, "Frame 21 is beyond the demo's last frame, 20 (frames 0 to 20)\n"},
        {kDevPlayer, "--frame 20 show.demo", 0, ""},
        {kDevPlayer, "--release show.demo", 0, ""},
        {kDevPlayer, "--release bad.demo", 1, "No demo was loaded: nothing to play\n"},
        {kDevPlayer, "bad.demo", 1, "No demo was loaded: nothing to play\n"},
    };
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 20, 0.0f, 1.0f));
    ASSERT_TRUE(write_text_file(dir.at("bad.demo"), "not a demo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r =
            run_in_split(dir.path(), c.program, std::string("-w --res 32x24 --pause --screenshot s.png ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.line[0]) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        }
        EXPECT_EQ(exists(dir.at("s.png")), c.status == 0) << r.out;
        remove(dir.at("s.png").c_str());
    }
}

// A missing demo named after --lua gets the command for the built-in demo
// with the --lua it was given.
TEST(FirstHour, MissingDemoHintKeepsTheLuaDirectory) {
    ScratchDir dir;
    const ProcessResult r = run_in_split(dir.path(), built_program("nivra"), "--lua scripts nosuch.demo");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(built_program("nivra") + " --lua scripts "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("builtin/scene.demo\n"), std::string::npos) << r.err;
}

// Without a display every player says so in one line, with the command to
// run under Xvfb in the words of tools/play.sh, and ends with status 1.
TEST(FirstHour, NoDisplayIsOneLineWithTheXvfbCommand) {
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("scene.demo"), 0, 20, 0.0f, 1.0f));
    for (const std::string& program : {built_program("nivra"), kDevPlayer, kRelease}) {
        SCOPED_TRACE(program);
        const ProcessResult r = run_process("cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                                program + " -w --res 640x360 --capture 'my end.mp4'",
                                            false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, program + ": there is no display (DISPLAY and WAYLAND_DISPLAY are unset). Without a screen, "
                                   "run it under a virtual X server (xvfb-run, from tools/install-deps.sh): "
                                   "xvfb-run -a " + program + " -w --res 640x360 --capture 'my end.mp4'\n");
        EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"scene.demo"}));
    }
    // A display named but not there is no display either.
    const ProcessResult r = run_process("cd '" + dir.path() + "' && env -u WAYLAND_DISPLAY DISPLAY=:4321 " +
                                            kRelease + " -w",
                                        false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kRelease + ": there is no display (cannot open the display :4321). Without a screen, run it "
                                "under a virtual X server (xvfb-run, from tools/install-deps.sh): xvfb-run -a " +
                                kRelease + " -w\n");
}

// The shader line says where the shaders come from: a release run's are the
// embedded copies, also beside a shaders/ directory (here one that would not
// compile), which is never read.
TEST(FirstHour, ShaderLineNamesTheEmbeddedCopies) {
    const struct {
        bool disk_copy;
        const char* line;
    } cases[] = {
        {false, "[gl] Shaders: the embedded copies (no shader directory on disk)\n"},
        {true, "[gl] Shaders: the embedded copies (they come before shaders/ on disk)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchDir dir;
        if (c.disk_copy) {
            ASSERT_TRUE(write_text_file(dir.at("shaders/mesh.vert"), "this is no shader\n"));
        }
        const ProcessResult r = run_in_split(dir.path(), kRelease, "-w --res 32x24 --pause --screenshot s.png");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[gl] Shader dir:"), std::string::npos) << r.out;
        EXPECT_TRUE(exists(dir.at("s.png")));
    }
}
