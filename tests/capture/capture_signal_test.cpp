// Ctrl-C and SIGTERM during a capture by the development player: the frame
// script sends the signals to its own process at a known frame, so the test
// knows which frames were rendered before the capture noticed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "media_fixture.h"
#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");
// The colour script's red channel is the cube's x position: 10 + 5 per frame.
const double X0 = 10.0, STEP = 5.0;

// After rendering frame 5 the script sends `signals` (numbers, in order) to
// its own process, as a terminal or `kill` would: to the process, not to a
// thread.
std::string script_sending(const std::string& signals) {
    return colour_script() +
           "local ffi = require('ffi')\n"
           "pcall(ffi.cdef, 'int kill(int pid, int sig); int getpid(void);')\n"
           "local sent = false\n"
           "local render = on_render\n"
           "function on_render(frame, aspect)\n"
           "  local r = render(frame, aspect)\n"
           "  if frame >= 5 and not sent then\n"
           "    sent = true\n"
           "    for _, s in ipairs({" + signals + "}) do ffi.C.kill(ffi.C.getpid(), s) end\n"
           "  end\n"
           "  return r\n"
           "end\n";
}

// Global frames 0..23 at 24 fps and three seconds of music, silent for its
// first half second. `prelude` runs in the shell that starts the player.
struct SignalShow {
    ScratchDir dir;
    explicit SignalShow(const std::string& signals) {
        EXPECT_TRUE(write_text_file(dir.at("main.lua"), script_sending(signals)));
        EXPECT_TRUE(write_line_demo(dir.at("show.demo"), 0, 23, static_cast<float>(X0), static_cast<float>(STEP)));
        EXPECT_TRUE(write_test_music(dir.at("scene.ogg"), 3.0, 44100, 2, 0.5));
    }
    ProcessResult capture(const std::string& prelude) const {
        // The shell inside `timeout`: timeout hands its child default
        // dispositions, whatever the test runner was started with.
        return run_process("cd '" + dir.path() + "' && env TMPDIR=\"$PWD\" SDL_AUDIODRIVER=dummy " +
                               "LIBGL_ALWAYS_SOFTWARE=1 timeout 300 sh -c \"" + prelude + "exec " + kDevPlayer +
                               " -w --res 64x48 --capture cut.mp4 show.demo\"",
                           false);
    }
    std::set<std::string> inputs() const { return {"main.lua", "show.demo", "scene.ogg"}; }
};

}  // namespace

// One signal ends the capture as the close button does: the frames rendered so
// far (frame 5 included) become a playable file with its stretch of the music,
// renamed into place, with the same message and status 0.
TEST(CaptureSignal, OneSignalKeepsTheFramesRendered) {
    for (const char* sig : {"2", "15"}) {
        SCOPED_TRACE(sig);
        SignalShow show(sig);
        const ProcessResult r = show.capture("");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Capture interrupted at frame 6 of 24: keeping the frames rendered\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Captured cut.mp4: 6 frames, 0.25 s, "), std::string::npos) << r.out;
        std::set<std::string> expected = show.inputs();
        expected.insert("cut.mp4");
        EXPECT_EQ(files_in(show.dir.path()), expected);

        const VideoInfo v = read_video(show.dir.at("cut.mp4"), true);
        ASSERT_TRUE(v.opened);
        EXPECT_EQ(v.video_streams, 1);
        EXPECT_EQ(v.audio_streams, 1);
        ASSERT_EQ(v.pictures.size(), 6u);
        EXPECT_NEAR(colour_red(v.pictures[5]), X0 + STEP * 5, 3);
        EXPECT_NEAR(v.duration, 0.25, 1.0 / 24);
        EXPECT_NEAR(v.audio_seconds, 0.25, 1024.0 / 48000 + 0.001);
    }
}

// A second signal while the shorter file is being finished gives it up: no
// file, temporary or final, and the process ends by that signal (the shell
// reports 128 + its number).
TEST(CaptureSignal, SecondSignalLeavesNoFile) {
    struct Case {
        const char* signals;
        int status;
    };
    const Case cases[] = {{"2, 2", 128 + 2}, {"15, 15", 128 + 15}, {"2, 15", 128 + 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals);
        SignalShow show(c.signals);
        const ProcessResult r = show.capture("");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find("Capture interrupted at frame 6 of 24"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Captured"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("Capture to cut.mp4 given up on a second signal: no file written\n"),
                  std::string::npos) << r.err;
        EXPECT_EQ(files_in(show.dir.path()), show.inputs());
    }
}

// Signals ignored by whoever started the player (nohup, a background job of a
// script) stay ignored: the capture runs to its end.
TEST(CaptureSignal, IgnoredSignalsStayIgnored) {
    SignalShow show("2, 15");
    const ProcessResult r = show.capture("trap '' INT TERM; ");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Captured cut.mp4: 24 frames, 1.00 s, "), std::string::npos) << r.out;
    const VideoInfo v = read_video(show.dir.at("cut.mp4"), false);
    EXPECT_EQ(v.video_packets, 24);
}
