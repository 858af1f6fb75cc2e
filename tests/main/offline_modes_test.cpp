// The offline modes of the development player as a process: screenshot,
// frame dump, verification and benchmark, with a frame script whose pictures
// the tests compute (offline_fixture.h) and demos made by the writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include "support/quiet_regex.h"  // std::regex
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>  // stbi_load_from_memory, to read screenshots back (libstb)

#include "offline_fixture.h"
#include "screenshot/screenshot.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");

std::string hex8(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// A directory holding the colour script and a demo whose cube moves `step`
// units a frame from x0 over frames first..last.
struct Show {
    ScratchDir dir;
    Show(int first, int last, float x0, float step) {
        EXPECT_TRUE(write_colour_script(dir.path()));
        EXPECT_TRUE(write_line_demo(dir.at("show.demo"), first, last, x0, step));
    }
};

}  // namespace

// The development player takes the current directory's main.lua without
// --lua; the frame asked for with --frame is the one saved, right way up.
TEST(OfflineScreenshot, SavesTheRequestedFrameAsPng) {
    Show show(0, 120, 0.0f, 1.0f);
    for (const char* extra : {"", "--pause"}) {
        SCOPED_TRACE(extra);
        const ProcessResult r = run_in(show.dir.path(), kDevPlayer,
                                       std::string("-w --res 30x20 --screenshot a.png --frame 100 ") + extra + " show.demo");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("[lua] Loaded ./main.lua\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Screenshot saved: a.png (30x20)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("=== Tunable parameters on exit ==="), std::string::npos);
        std::vector<uint8_t> png;
        ASSERT_TRUE(read_bytes(show.dir.at("a.png"), &png));
        int w = 0, h = 0, comp = 0;
        stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 0);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w, 30);
        ASSERT_EQ(h, 20);
        ASSERT_EQ(comp, 3);
        EXPECT_EQ(std::vector<uint8_t>(px, px + w * h * 3), colour_picture(30, 20, 100));
        stbi_image_free(px);
    }
}

TEST(OfflineScreenshot, UnwritableFileFailsWithStatusOne) {
    Show show(0, 10, 0.0f, 1.0f);
    const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer,
                                         "-w --res 16x16 --screenshot missing/a.png show.demo");
    EXPECT_EQ(r.status, 1);
    // The show has no music: its line comes first, then the screenshot's.
    EXPECT_EQ(r.err, "No music found (looked for 'scene.ogg' and 'show.ogg'): playing without music\n"
                     "Failed to write missing/a.png: No such file or directory\n");
    EXPECT_EQ(r.out.find("Screenshot saved"), std::string::npos) << r.out;
    // Shutdown still happens in its order.
    EXPECT_NE(r.out.find("=== Tunable parameters on exit ==="), std::string::npos) << r.out;
}

// Scripts embedded in the player; a frame far beyond the demo renders black
// (up to the tonemap's dither of one linear step, 13 once sRGB-encoded)
// without a crash.
// A frame beyond the demo would show nothing of it: one line, status 1, no file.
TEST(OfflineScreenshot, FrameBeyondTheDemo) {
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 10, 0.0f, 1.0f));
    const ProcessResult r = run_in_split(dir.path(), kDevPlayer, "-w --res 16x16 --screenshot a.png --frame 99999 show.demo");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "Frame 99999 is beyond the demo's last frame, 10 (frames 0 to 10)\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"show.demo"}));
}

// Every frame from the demo's start to its end, named by its number, each
// file the BMP of the frame the script renders (30 pixels wide: 90 bytes of
// pixels and 2 of padding per row).
TEST(OfflineDump, WritesEveryFrameAsNumberedBmp) {
    const struct {
        int first, last;
        std::vector<std::string> names;
    } cases[] = {
        {0, 0, {"0000.bmp"}},
        {1, 3, {"0001.bmp", "0002.bmp", "0003.bmp"}},
        {9999, 10001, {"10000.bmp", "10001.bmp", "9999.bmp"}},
    };
    const int w = 30, h = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Show show(c.first, c.last, 0.0f, 1.0f);
        ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
        // The dump wins over the screenshot.
        const ProcessResult r = run_in(show.dir.path(), kDevPlayer,
                                       "-w --res 30x10 --screenshot shot.png --dump-frames out show.demo");
        ASSERT_EQ(r.status, 0) << r.out;
        const int n = c.last - c.first + 1;
        const std::string lines = "Rendering " + std::to_string(n) + " frames to RAM...\n  Rendered 0/" +
                                  std::to_string(n) + "\nWriting " + std::to_string(n) + " BMP files...\nDone.\n";
        EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Tunable parameters"), std::string::npos) << r.out;
        EXPECT_EQ(files_in(show.dir.at("out")), std::set<std::string>(c.names.begin(), c.names.end()));
        EXPECT_FALSE(files_in(show.dir.path()).count("shot.png"));
        for (int f = c.first; f <= c.last; ++f) {
            char name[32];
            snprintf(name, sizeof name, "%04d.bmp", f);
            std::vector<uint8_t> got;
            ASSERT_TRUE(read_bytes(show.dir.at("out/") + name, &got)) << name;
            ASSERT_EQ(got.size(), 54u + 92u * h);
            const std::vector<uint8_t> rgb = colour_picture(w, h, static_cast<uint8_t>(f - c.first));
            ScratchDir ref;
            ASSERT_TRUE(screenshot_write_bmp(ref.at("f.bmp").c_str(), rgb.data(), w, h));
            std::vector<uint8_t> want;
            ASSERT_TRUE(read_bytes(ref.at("f.bmp"), &want));
            EXPECT_EQ(got, want) << name;
        }
    }
}

TEST(OfflineDump, ProgressLineEveryThirtyFrames) {
    Show show(0, 61, 0.0f, 1.0f);
    ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
    const ProcessResult r = run_in(show.dir.path(), kDevPlayer, "-w --res 8x8 --dump-frames out show.demo");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Rendering 62 frames to RAM...\n  Rendered 0/62\n  Rendered 30/62\n  Rendered 60/62\n"
                         "Writing 62 BMP files...\nDone.\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(files_in(show.dir.at("out")).size(), 62u);
}

// Bad directories are refused before any window exists; a frame that cannot
// be written is reported and stops the dump with status 1.
TEST(OfflineDump, BadDirectoriesAndUnwritableFrames) {
    Show show(0, 2, 0.0f, 1.0f);
    ASSERT_TRUE(write_text_file(show.dir.at("plain"), "x"));
    const struct {
        const char* dir;
        const char* err;
    } refused[] = {
        {"nothere", "Cannot dump frames to nothere: No such file or directory\n"},
        {"plain", "Cannot dump frames to plain: Not a directory\n"},
    };
    for (const auto& c : refused) {
        const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer,
                                             std::string("-w --res 8x8 --dump-frames ") + c.dir + " show.demo");
        EXPECT_EQ(r.status, 1) << c.dir;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");  // no window, no rendering
    }

    ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(show.dir.at("out/0001.bmp").c_str(), 0755), 0);  // in the way of frame 1
    const ProcessResult r = run_in_split(show.dir.path(), kDevPlayer, "-w --res 8x8 --dump-frames out show.demo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "Failed to write"), 1) << r.err;
    EXPECT_NE(r.err.find("Failed to write out/0001.bmp: Is a directory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done.\n"), std::string::npos) << r.out;
    EXPECT_EQ(files_in(show.dir.at("out")), (std::set<std::string>{"0000.bmp", "0001.bmp"}));
}

// The frame hash of every frame at 1280x720: a still scene repeats its hash
// (every frame after the first static), a moving one changes it every frame;
// both are the hashes of the pictures the test computes, in every run.
TEST(OfflineVerify, FrameHashesOfStillAndMovingScenes) {
    const struct {
        float x0, step;
        int static_frames;
        uint8_t first_red, last_red;
    } cases[] = {{7.0f, 0.0f, 29, 7, 7}, {0.0f, 1.0f, 0, 0, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Show show(0, 30, c.x0, c.step);
        std::string first_run;
        for (int run = 0; run < 2; ++run) {
            const ProcessResult r = run_in(show.dir.path(), kDevPlayer, "-w --res 1280x720 --verify --screenshot s.png show.demo");
            ASSERT_EQ(r.status, 0) << r.out;
            const size_t from = r.out.find("\n[verify] Rendering");
            const size_t to = r.out.find("static (identical to prev)\n\n");
            ASSERT_NE(from, std::string::npos) << r.out;
            ASSERT_NE(to, std::string::npos) << r.out;
            const std::string report = r.out.substr(from, to - from);
            const std::string want =
                "\n[verify] Rendering 30 frames via Lua at 1280x720...\n"
                "  [1/30] hash=" + hex8(fnv1a_bottom_up(colour_picture(1280, 720, c.first_red), 1280, 720)) + "\r"
                "  [30/30] hash=" + hex8(fnv1a_bottom_up(colour_picture(1280, 720, c.last_red), 1280, 720)) + "\r"
                "\n[verify] 30 frames rendered, " + std::to_string(c.static_frames) + " ";
            EXPECT_EQ(report, want);
            if (run == 0) first_run = report;
            EXPECT_EQ(report, first_run);
        }
    }
}

// --verify --bench: verification, then the benchmark, then playback.
TEST(OfflineVerify, VerifyThenBenchmarkThenPlayback) {
    Show show(0, 40, 0.0f, 1.0f);
    const ProcessResult r = run_in(show.dir.path(), kDevPlayer, "-w --res 1280x720 --bench --verify --screenshot s.png show.demo");
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t startup = r.out.find("[startup] total");
    const size_t verify = r.out.find("[verify] 40 frames rendered, 0 static (identical to prev)\n\n");
    const size_t bench = r.out.find(
        "\n================================================================\n"
        "  Render Benchmark (100 frames)\n"
        "================================================================\n");
    const size_t shot = r.out.find("Screenshot saved: s.png (1280x720)");
    ASSERT_NE(startup, std::string::npos) << r.out;
    ASSERT_NE(verify, std::string::npos) << r.out;
    ASSERT_NE(bench, std::string::npos) << r.out;
    ASSERT_NE(shot, std::string::npos) << r.out;
    EXPECT_LT(startup, verify);
    EXPECT_LT(verify, bench);
    EXPECT_LT(bench, shot);
    const std::regex line("  100 frames in [0-9]+\\.[0-9]{2} ms \\([0-9]+\\.[0-9] fps\\)\n"
                          "================================================================\n");
    EXPECT_TRUE(std::regex_search(r.out.substr(bench), line)) << r.out;
}

// A demo of a single frame (zero frames to verify), a script without
// bench_render and one whose bench_render fails: the report lines, and the
// run goes on. (A demo that does not load ends the run before either.)
TEST(OfflineVerify, ReportsWithoutDemoFramesOrBenchFunction) {
    const std::string zero_report = "\n[verify] Rendering 0 frames via Lua at 1280x720...\n"
                                    "\n[verify] 0 frames rendered, 0 static (identical to prev)\n\n";
    const struct {
        const char* what;
        const char* script_tail;
        const char* out;
        const char* err;
    } cases[] = {
        {"one frame", "", "  100 frames in ", ""},
        {"no bench_render", "bench_render = nil\n", "  (no bench_render() in main.lua)\n", ""},
        {"bench_render fails", "function bench_render(n) error('boom') end\n", "", "  error: ./main.lua:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(write_text_file(dir.at("main.lua"), colour_script() + c.script_tail));
        ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 0, 0.0f, 0.0f));
        const ProcessResult r = run_in_split(dir.path(), kDevPlayer,
                                             "-w --res 1280x720 --verify --bench --screenshot s.png show.demo");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(zero_report), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  Render Benchmark (100 frames)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Screenshot saved: s.png"), std::string::npos) << r.out;
    }
}
