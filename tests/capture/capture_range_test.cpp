// A capture of a stretch of the demo (--frame N --frames K), a capture where
// playback has no audio device, and a capture whose display goes away: the
// development player as a process, the video read back with libavformat.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "media_fixture.h"
#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");
// The colour script's red channel is the cube's x position: 10 + 1 per frame.
const double X0 = 10.0, STEP = 1.0;
const double AAC_FRAME = 1024.0 / 48000;

// Global frames 0..199 at 24 fps (8.3 s) and ten seconds of music, silent for
// its first half second.
struct LongShow {
    ScratchDir dir;
    explicit LongShow(const std::string& script_tail = "") {
        EXPECT_TRUE(write_text_file(dir.at("main.lua"), colour_script() + script_tail));
        EXPECT_TRUE(write_line_demo(dir.at("show.demo"), 0, 199, static_cast<float>(X0), static_cast<float>(STEP)));
        EXPECT_TRUE(write_test_music(dir.at("scene.ogg"), 10.0, 44100, 2, 0.5));
    }
    std::set<std::string> inputs() const { return {"main.lua", "show.demo", "scene.ogg"}; }
    // `env` and `prelude` go before the player in the shell that starts it.
    ProcessResult run(const std::string& args, const std::string& env = "SDL_AUDIODRIVER=dummy",
                      const std::string& prelude = "") const {
        return run_process(prelude + "cd '" + dir.path() + "' && env TMPDIR=\"$PWD\" " + env +
                               " LIBGL_ALWAYS_SOFTWARE=1 timeout 300 " + kDevPlayer + " -w --res 64x48 " + args +
                               " show.demo",
                           false);
    }
};

// The frame script ends the X server (XVFB_PID) after rendering frame 5 and
// gives it time to go.
const char kKillsTheServerAtFrame5[] =
    "local ffi = require('ffi')\n"
    "pcall(ffi.cdef, 'int kill(int pid, int sig); int usleep(unsigned int us);')\n"
    "local render = on_render\n"
    "function on_render(frame, aspect)\n"
    "  local r = render(frame, aspect)\n"
    "  if frame == 5 then ffi.C.kill(tonumber(os.getenv('XVFB_PID')), 15); ffi.C.usleep(300000) end\n"
    "  return r\n"
    "end\n";

// Shell lines that start an X server of the test's own, as tools/xvfb.sh
// starts one, its number kept in `dir`, and point DISPLAY and XVFB_PID at it.
std::string own_server(const ScratchDir& dir) {
    const std::string number = dir.at("display");
    return "Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp -noreset 3>'" + number + "' >/dev/null 2>&1 & "
           "XVFB_PID=$!; export XVFB_PID; "
           "for i in $(seq 1 100); do grep -q '^[0-9]' '" + number + "' && break; sleep 0.1; done; "
           "export DISPLAY=:$(head -n 1 '" + number + "'); ";
}

}  // namespace

// --frame 100 --frames 30: thirty frames from frame 100, and the music's
// stretch of them (4.17 s to 5.42 s, all tone), nothing before or after.
TEST(CaptureRange, FrameAndFramesCutVideoAndMusic) {
    LongShow show;
    const ProcessResult r = show.run("--frame 100 --frames 30 --capture x.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Capturing 30 frames at 64x48, 24 fps, to x.mp4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Captured x.mp4: 30 frames, 1.25 s, "), std::string::npos) << r.out;
    const VideoInfo v = read_video(show.dir.at("x.mp4"), true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.audio_streams, 1);
    EXPECT_EQ(v.video_packets, 30);
    ASSERT_EQ(v.pictures.size(), 30u);
    EXPECT_NEAR(colour_red(v.pictures[0]), X0 + STEP * 100, 3);
    EXPECT_NEAR(colour_red(v.pictures[29]), X0 + STEP * 129, 3);
    EXPECT_NEAR(v.duration, 1.25, 1.0 / 24);
    EXPECT_NEAR(v.audio_seconds, 1.25, AAC_FRAME + 0.001);
    EXPECT_GT(audio_rms(v, 0.02, 1.2), 0.25);
}

// A range that runs past the demo's end stops there.
TEST(CaptureRange, FramesPastTheEndStopAtTheLastFrame) {
    LongShow show;
    const ProcessResult r = show.run("--frame 190 --frames 30 --capture end.mkv");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Captured end.mkv: 10 frames, "), std::string::npos) << r.out;
    const VideoInfo v = read_video(show.dir.at("end.mkv"), true);
    ASSERT_EQ(v.pictures.size(), 10u);
    EXPECT_NEAR(colour_red(v.pictures[9]), X0 + STEP * 199, 3);
}

// Without a usable audio device playback has no samples; the capture decodes
// the same music itself, and the video has an AAC track as long as itself.
TEST(CaptureRange, NoAudioDeviceStillGivesTheMusic) {
    for (const char* driver : {"SDL_AUDIODRIVER=no-such-driver", "SDL_AUDIODRIVER=alsa AUDIODEV=hw:99"}) {
        SCOPED_TRACE(driver);
        LongShow show;
        const ProcessResult r = show.run("--frames 48 --capture x.mp4", driver);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("audio: failed to init device"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Capture: music decoded for the video (10.00 sec; playback has no audio device)\n"),
                  std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("no sound"), std::string::npos) << r.out;
        const VideoInfo v = read_video(show.dir.at("x.mp4"), false);
        EXPECT_EQ(v.audio_streams, 1);
        EXPECT_EQ(v.audio_codec, "aac");
        EXPECT_EQ(v.video_packets, 48);
        EXPECT_NEAR(v.audio_seconds, 2.0, AAC_FRAME + 0.001);
        EXPECT_NEAR(v.audio_seconds, v.duration, 1.0 / 24);
        EXPECT_LT(audio_rms(v, 0.05, 0.45), 0.01);
        EXPECT_GT(audio_rms(v, 0.55, 1.95), 0.25);
    }
}

// The X server ending under a capture (here killed by the frame script at
// frame 5) ends it as an interruption does: the frames the encoder has become
// a playable file, status 0, no abort and no temporary file.
TEST(CaptureRange, DisplayGoneKeepsTheFramesRendered) {
    ScratchDir server;
    LongShow show(kKillsTheServerAtFrame5);
    const std::string prelude = own_server(server);
    const ProcessResult r = show.run("--capture gone.mp4", "SDL_AUDIODRIVER=dummy", prelude);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[window] the display went away: stopping\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(", the display went away: keeping the frames rendered\n"), std::string::npos) << r.out;
    std::set<std::string> expected = show.inputs();
    expected.insert("gone.mp4");
    EXPECT_EQ(files_in(show.dir.path()), expected);
    const VideoInfo v = read_video(show.dir.at("gone.mp4"), true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.audio_streams, 1);
    ASSERT_GE(v.pictures.size(), 5u);
    EXPECT_LE(v.pictures.size(), 7u);
    EXPECT_NEAR(colour_red(v.pictures[4]), X0 + STEP * 4, 3);
    EXPECT_NEAR(v.audio_seconds, v.duration, 1.0 / 24 + AAC_FRAME);
}

// --dump-frames takes the same range: files named by their global frames.
TEST(CaptureRange, DumpFramesTakesTheRange) {
    LongShow show;
    ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
    const ProcessResult r = show.run("--frame 120 --frames 3 --dump-frames out");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Rendering 3 frames to RAM...\n"), std::string::npos) << r.out;
    EXPECT_EQ(files_in(show.dir.at("out")), (std::set<std::string>{"0120.bmp", "0121.bmp", "0122.bmp"}));
}

// A frame dump whose display goes away writes out the frames it rendered,
// each file whole, says so and ends with status 1.
TEST(CaptureRange, DisplayGoneDuringADumpWritesTheFramesRendered) {
    ScratchDir server;
    LongShow show(kKillsTheServerAtFrame5);
    ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
    const ProcessResult r = show.run("--dump-frames out", "SDL_AUDIODRIVER=dummy", own_server(server));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Frame dump stopped: the display went away after "), std::string::npos) << r.err;
    const std::set<std::string> files = files_in(show.dir.at("out"));
    EXPECT_GE(files.size(), 5u);
    EXPECT_LE(files.size(), 7u);
    int k = 0;
    for (const std::string& f : files) {
        char want[16];
        snprintf(want, sizeof want, "%04d.bmp", k++);
        EXPECT_EQ(f, want);
    }
}
