// Video capture by the development player as a process: writer-made demos,
// music made with libvorbisenc, the colour script of the offline tests (its
// pictures are known), and the result opened and decoded with libavformat.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>        // stbi_load_from_memory, to read screenshots back (libstb)
#include <stb/stb_image_write.h>  // stbi_write_png, stills on request (libstb)

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media_fixture.h"
#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");
const int W = 64, H = 48;
const std::string kSize = "-w --res 64x48 ";
// The colour script's red channel is the cube's x position: 10 + 5 per frame.
const double X0 = 10.0, STEP = 5.0;

// Script, demo (global frames 0..23 at 24 fps, one second) and three seconds
// of music that is silent for its first half second.
struct Show {
    ScratchDir dir;
    explicit Show(float step = static_cast<float>(STEP), const std::string& script_tail = "") {
        EXPECT_TRUE(write_text_file(dir.at("main.lua"), colour_script() + script_tail));
        EXPECT_TRUE(write_line_demo(dir.at("show.demo"), 0, 23, static_cast<float>(X0), step));
        EXPECT_TRUE(write_test_music(dir.at("scene.ogg"), 3.0, 44100, 2, 0.5));
    }
    ProcessResult capture(const std::string& args) const {
        return run_in_split(dir.path(), kDevPlayer, kSize + args + " show.demo");
    }
};

bool near_white_edge(int x, int y) { return std::abs(x - W / 2) < 3 || std::abs(y - H / 2) < 3; }

}  // namespace

// The default container: every frame of the demo once, at its rate, with the
// music beside it, tagged BT.709 limited range; each decoded frame shows the
// demo frame of its time.
TEST(Capture, Mp4HoldsEveryFrameWithTheMusic) {
    Show show;
    const ProcessResult r = show.capture("--capture out.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\r  frame 24/24 (100%)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Captured out.mp4: 24 frames, 1.00 s, "), std::string::npos) << r.out;
    EXPECT_EQ(files_in(show.dir.path()), (std::set<std::string>{"main.lua", "show.demo", "scene.ogg", "out.mp4"}));

    const VideoInfo v = read_video(show.dir.at("out.mp4"), true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.video_streams, 1);
    EXPECT_EQ(v.audio_streams, 1);
    EXPECT_EQ(v.video_codec, "h264");
    EXPECT_EQ(v.audio_codec, "aac");
    EXPECT_EQ(v.width, W);
    EXPECT_EQ(v.height, H);
    EXPECT_EQ(v.pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v.rate_num * 1, v.rate_den * 24);
    EXPECT_EQ(v.color_range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(v.color_space, AVCOL_SPC_BT709);
    EXPECT_EQ(v.color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(v.color_trc, AVCOL_TRC_BT709);
    EXPECT_EQ(v.video_packets, 24);
    ASSERT_EQ(v.pictures.size(), 24u);
    EXPECT_NEAR(v.duration, 1.0, 1.0 / 24);
    // One AAC frame of padding at most, on top of the video's length.
    EXPECT_NEAR(v.audio_seconds, 1.0, 1024.0 / 48000 + 0.001);
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(colour_red(v.pictures[k]), X0 + STEP * k, 3) << "frame " << k;
}

// A decoded frame has the colours of the screenshot of the same frame, within
// what the YUV conversion loses (chroma is shared by 2x2 pixels, so pixels at
// the white quarter's edges are left out). Quality 0 makes H.264 lossless, so
// the conversion is all that differs.
TEST(Capture, DecodedFrameMatchesTheScreenshot) {
    Show show;
    const ProcessResult r = show.capture("--capture-crf 0 --capture out.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const VideoInfo v = read_video(show.dir.at("out.mp4"), true);
    ASSERT_EQ(v.pictures.size(), 24u);
    for (int frame : {0, 13, 23}) {
        SCOPED_TRACE(frame);
        const ProcessResult s = run_in(show.dir.path(), kDevPlayer,
                                       kSize + "--pause --screenshot s.png --frame " + std::to_string(frame) + " show.demo");
        ASSERT_EQ(s.status, 0) << s.out;
        std::vector<uint8_t> png;
        ASSERT_TRUE(read_bytes(show.dir.at("s.png"), &png));
        int w = 0, h = 0, comp = 0;
        stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 3);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        int worst = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (near_white_edge(x, y)) continue;
                int rgb[3];
                picture_rgb(v.pictures[frame], x, y, rgb);
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(rgb[c] - px[(y * W + x) * 3 + c]);
                    worst = std::max(worst, d);
                }
            }
        }
        stbi_image_free(px);
        EXPECT_LE(worst, 2);
    }
}

// The other containers and frame rates: other rates sample the demo between
// its frames (or skip some), at the same duration.
TEST(Capture, ContainersAndFrameRates) {
    struct Case {
        const char* file;
        const char* extra;
        const char* video_codec;
        const char* audio_codec;
        int fps;
    };
    const Case cases[] = {
        {"out.mkv", "", "h264", "opus", 24},
        {"out.webm", "", "vp9", "opus", 24},
        {"fast.mp4", "--capture-fps 48", "h264", "aac", 48},
        {"slow.mp4", "--capture-fps 12 --capture-crf 30", "h264", "aac", 12},
    };
    Show show;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult r = show.capture(std::string(c.extra) + " --capture " + c.file);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const VideoInfo v = read_video(show.dir.at(c.file), true);
        EXPECT_EQ(v.video_streams, 1);
        EXPECT_EQ(v.audio_streams, 1);
        EXPECT_EQ(v.video_codec, c.video_codec);
        EXPECT_EQ(v.audio_codec, c.audio_codec);
        EXPECT_EQ(v.rate_num, v.rate_den * c.fps);
        EXPECT_EQ(v.video_packets, c.fps);
        ASSERT_EQ(v.pictures.size(), static_cast<size_t>(c.fps));
        EXPECT_NEAR(v.duration, 1.0, 1.0 / c.fps);
        EXPECT_NEAR(v.audio_seconds, 1.0, 1024.0 / 48000 + 0.001);
        for (int k = 0; k < c.fps; ++k) {
            // The cube holds its last position after frame 23.
            const double frame = std::min(23.0, k * 24.0 / c.fps);
            EXPECT_NEAR(colour_red(v.pictures[k]), X0 + STEP * frame, 3) << "frame " << k;
        }
    }
}

TEST(Capture, StillDemoGivesIdenticalFrames) {
    Show show(0.0f);
    const ProcessResult r = show.capture("--capture still.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const VideoInfo v = read_video(show.dir.at("still.mp4"), true);
    ASSERT_EQ(v.pictures.size(), 24u);
    for (size_t k = 1; k < v.pictures.size(); ++k) {
        EXPECT_EQ(v.pictures[k].y, v.pictures[0].y) << "frame " << k;
        EXPECT_EQ(v.pictures[k].u, v.pictures[0].u) << "frame " << k;
        EXPECT_EQ(v.pictures[k].v, v.pictures[0].v) << "frame " << k;
    }
}

// The music is silent for its first half second; starting at frame 12 (half
// a second in) starts the sound track there too.
TEST(Capture, StartFrameShiftsVideoAndMusic) {
    Show show;
    ASSERT_EQ(show.capture("--capture whole.mp4").status, 0);
    const ProcessResult r = show.capture("--frame 12 --capture late.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const VideoInfo whole = read_video(show.dir.at("whole.mp4"), false);
    const VideoInfo late = read_video(show.dir.at("late.mp4"), true);
    EXPECT_LT(audio_rms(whole, 0.05, 0.45), 0.01);
    EXPECT_GT(audio_rms(whole, 0.55, 0.95), 0.25);
    EXPECT_GT(audio_rms(late, 0.05, 0.45), 0.25);
    EXPECT_EQ(late.video_packets, 12);
    ASSERT_EQ(late.pictures.size(), 12u);
    EXPECT_NEAR(colour_red(late.pictures[0]), X0 + STEP * 12, 3);
    EXPECT_NEAR(late.duration, 0.5, 1.0 / 24);
    EXPECT_NEAR(late.audio_seconds, 0.5, 1024.0 / 48000 + 0.001);
}

// The close flag (here raised by the frame script at frame 5, as the close
// button or Escape raise it) ends the capture with a playable, shorter file.
TEST(Capture, CloseFlagKeepsTheFramesRendered) {
    Show show(static_cast<float>(STEP),
              "local render = on_render\n"
              "function on_render(frame, aspect)\n"
              "  if frame >= 5 then C.nivra_request_quit() end\n"
              "  return render(frame, aspect)\n"
              "end\n");
    const ProcessResult r = show.capture("--capture cut.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Capture interrupted at frame 6 of 24: keeping the frames rendered\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Captured cut.mp4: 6 frames, 0.25 s, "), std::string::npos) << r.out;
    const VideoInfo v = read_video(show.dir.at("cut.mp4"), true);
    EXPECT_EQ(v.video_streams, 1);
    EXPECT_EQ(v.audio_streams, 1);
    ASSERT_EQ(v.pictures.size(), 6u);
    EXPECT_NEAR(colour_red(v.pictures[5]), X0 + STEP * 5, 3);
    EXPECT_NEAR(v.audio_seconds, 0.25, 1024.0 / 48000 + 0.001);
}

// Whatever cannot be captured is refused with one line before any frame is
// rendered, with status 1 and no file (temporary or final) left behind.
TEST(Capture, BadInputIsRefusedWithoutAFile) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--capture out.avi show.demo", "Cannot capture to out.avi: unknown extension (use .mp4, .mkv or .webm)\n"},
        {"--capture out show.demo", "Cannot capture to out: unknown extension (use .mp4, .mkv or .webm)\n"},
        {"--capture missing/out.mp4 show.demo", "Cannot capture to missing/out.mp4: No such file or directory\n"},
        {"--capture show.demo/out.mp4 show.demo", "Cannot capture to show.demo/out.mp4: Not a directory\n"},
        {"--capture taken.mp4 show.demo", "Cannot capture to taken.mp4: Is a directory\n"},
        {"--res 16384x16384 --capture out.mp4 show.demo",
         "Cannot capture to out.mp4: frames of 16384x16384 pixels are more than the encoder takes"},
        {"--capture out.mp4 empty.demo", "Cannot capture to out.mp4: the demo has no frames from 5 to 4\n"},
    };
    Show show;
    ASSERT_EQ(mkdir(show.dir.at("taken.mp4").c_str(), 0755), 0);
    ASSERT_TRUE(write_line_demo(show.dir.at("empty.demo"), 5, 4, 0.0f, 1.0f));
    ASSERT_TRUE(write_text_file(show.dir.at("broken.demo"), "not a demo"));
    const std::set<std::string> before = files_in(show.dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer, kSize + c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "Cannot capture"), 1) << r.err;
        EXPECT_EQ(r.out.find("Capturing"), std::string::npos) << r.out;
        EXPECT_EQ(files_in(show.dir.path()), before);
    }
    // A demo that does not load, or a start outside it, ends the run before
    // the capture is prepared, with one line of its own.
    const Case before_capture[] = {
        {"--capture out.mp4 broken.demo", "No demo was loaded: nothing to play\n"},
        {"--frame 30 --capture out.mp4 show.demo", "Frame 30 is beyond the demo's last frame, 23 (frames 0 to 23)\n"},
        {"--frame 2 --capture out.mp4 empty.demo", "Frame 2: the demo has no frames (its last frame 4 is before its first 5)\n"},
    };
    for (const Case& c : before_capture) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer, kSize + c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Capturing"), std::string::npos) << r.out;
        EXPECT_EQ(files_in(show.dir.path()), before);
    }
    // Malformed values are usage errors (status 2), before any window.
    for (const char* args : {"--capture-fps 0 --capture out.mp4 show.demo", "--capture-crf abc --capture out.mp4 show.demo",
                             "--frame -5 --capture out.mp4 show.demo", "--frame 3 --frames 0 --capture out.mp4 show.demo"}) {
        SCOPED_TRACE(args);
        const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer, kSize + args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(count_of(r.err, "--capture-") + count_of(r.err, "--frame"), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files_in(show.dir.path()), before);
    }
}

// The release player captures its embedded demo through the real frame
// scripts. Its embedded "music" is not an OGG stream, so the video has no
// sound, and says so. A frame matches the screenshot of the same frame up to
// the conversion's loss at the cube's edges and the temporal history (the
// capture renders every frame before it, the screenshot only warms up).
TEST(Capture, ReleasePlayerCapturesItsEmbeddedDemo) {
    const std::string player = built_program("tests/nivra_test_release");
    ScratchDir dir;
    const std::string size = "-w --res 160x90 ";
    const ProcessResult r = run_in_split(dir.path(), player, size + "--capture-crf 0 --capture rel.mp4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Capture: no music, the video has no sound\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Captured rel.mp4: 49 frames, 2.04 s, "), std::string::npos) << r.out;
    const VideoInfo v = read_video(dir.at("rel.mp4"), true);
    EXPECT_EQ(v.video_streams, 1);
    EXPECT_EQ(v.audio_streams, 0);
    ASSERT_EQ(v.pictures.size(), 49u);

    const ProcessResult s = run_in(dir.path(), player, size + "--pause --frame 24 --screenshot s.png");
    ASSERT_EQ(s.status, 0) << s.out;
    std::vector<uint8_t> png;
    ASSERT_TRUE(read_bytes(dir.at("s.png"), &png));
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 90);
    std::vector<uint8_t> decoded(static_cast<size_t>(w) * h * 3);
    double sum = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int rgb[3];
            picture_rgb(v.pictures[24], x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                decoded[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(rgb[c]);
                sum += std::abs(rgb[c] - px[(y * w + x) * 3 + c]);
            }
        }
    }
    stbi_image_free(px);
    if (const char* stills = getenv("NIVRA_STILLS_DIR")) {
        stbi_write_png((std::string(stills) + "/capture_frame24.png").c_str(), w, h, 3, decoded.data(), w * 3);
    }
    EXPECT_LT(sum / (w * h * 3), 2.0);
}

// A file that cannot be written to the end (here a file-size limit of 8 KiB,
// the limit's signal ignored so that writes fail) stops the capture with one
// line and status 1, and nothing of it is left behind.
TEST(Capture, FailedWriteLeavesNoFile) {
    Show show;
    const std::set<std::string> before = files_in(show.dir.path());
    const ProcessResult r = run_process("cd '" + show.dir.path() + "' && trap '' XFSZ && ulimit -f 8 && " +
                                            "env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 300 " +
                                            kDevPlayer + " " + kSize + "--capture out.mp4 show.demo",
                                        false);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "Capture to out.mp4 failed: "), 1) << r.err;
    EXPECT_EQ(r.out.find("Captured"), std::string::npos) << r.out;
    EXPECT_EQ(files_in(show.dir.path()), before);
}

// A link planted at the output is replaced by the video; the file it points
// to keeps its bytes.
TEST(Capture, LinkAtTheOutputIsReplacedNotFollowed) {
    Show show;
    ASSERT_TRUE(write_text_file(show.dir.at("precious"), "keep me"));
    ASSERT_EQ(symlink("precious", show.dir.at("out.mkv").c_str()), 0);
    const ProcessResult r = show.capture("--capture out.mkv");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint8_t> kept;
    ASSERT_TRUE(read_bytes(show.dir.at("precious"), &kept));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    struct stat st;
    ASSERT_EQ(lstat(show.dir.at("out.mkv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_video(show.dir.at("out.mkv"), false).video_packets, 24);
}

// A development capture finds the music as playback does: a demo in a
// subdirectory has the scene.ogg beside it, which the video carries.
TEST(Capture, DemoInASubdirectoryHasItsMusic) {
    ScratchDir dir;
    ASSERT_TRUE(write_text_file(dir.at("main.lua"), colour_script()));
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_line_demo(dir.at("sub/show.demo"), 0, 23, static_cast<float>(X0), static_cast<float>(STEP)));
    ASSERT_TRUE(write_test_music(dir.at("sub/scene.ogg"), 3.0, 44100, 2, 0.5));
    const ProcessResult r = run_in_split(dir.path(), kDevPlayer, kSize + "--capture out.mp4 sub/show.demo");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Audio file: sub/scene.ogg\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Capture: no music"), std::string::npos) << r.out;
    const VideoInfo v = read_video(dir.at("out.mp4"), false);
    EXPECT_EQ(v.audio_streams, 1);
    EXPECT_GT(audio_rms(v, 0.55, 0.95), 0.25);
}
