// The development input handler driven for real: key and mouse events go to
// the test window through xdotool, the frame driver's on_update runs frame
// after frame against a writer-made demo and generated music on SDL's dummy
// audio driver, and the play state is read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/ogg_fixture.h"
#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "hud/hud_window.h"
#include "nivra_api/api_beat.h"
#include "nivra_api/nivra_api.h"
#include "platform/platform_clock.h"
#include "scene_load/demo_load.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"

#include <GLFW/glfw3.h>
#include <lua.hpp>

namespace {

const float FPS = 24.0f;
const int STRIP_FRAMES = 48;
const int STRIPS = 6;  // starts 0, 48, ..., 240; the demo ends at 288

bool file_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void write_file(const std::string& p, const std::string& text) {
    FILE* f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    fputs(text.c_str(), f);
    fclose(f);
}

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hw_private_display()) << "cannot start Xvfb";
        ASSERT_TRUE(hw_start()) << "no GL window on the private display";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(system("command -v xdotool > /dev/null"), 0) << "xdotool is not installed";
        char tmpl[] = "/tmp/nivra_input_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);  // the window file lands here

        DwDemo d;
        d.fps = FPS;
        d.frame_start = 0;
        d.frame_end = STRIPS * STRIP_FRAMES;
        d.meshes.push_back(dw_mesh_cube());
        for (int s = 0; s < 2; ++s) {
            DwScene& sc = dw_add_scene(&d, s == 0 ? "first" : "second");
            sc.objects.push_back(dw_object(0));
        }
        for (int i = 0; i < STRIPS; ++i) {
            d.strips.push_back({i % 2, 1, i * STRIP_FRAMES, (i + 1) * STRIP_FRAMES, 0});
        }
        const std::string demo_path = dir_ + "/show.demo";
        ASSERT_TRUE(dw_write_file(d, demo_path.c_str()));
        demo_ = demo_alloc();
        ASSERT_TRUE(demo_load(demo_, demo_path.c_str()));
        scripting_bind_demo(demo_);

        const int rate = 22050, seconds = 15;
        const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(rate * seconds, 1, rate, 220.0), 1, rate);
        ASSERT_TRUE(audio_load_from_memory(ogg.data(), ogg.size(), nullptr));

        ps_ = nivra_get_play_state();
        *ps_ = PlayState{0.0f, 0.0f, 0, 0, 1, 1, FPS, 0};
        scripting_reset_params();
        window_ = std::to_string(hw_x11_window());
        xdo("windowfocus " + window_);
        xdo("mousemove --window " + window_ + " 320 200");
        pump(3);
        audio_play();
        pump(3);
    }
    void TearDown() override {
        xdo("mouseup 1");
        xdo("mouseup 3");
        audio_shutdown();
        nivra_api_set_demo(nullptr);
        if (demo_) {
            demo_unload(demo_);
            demo_free(demo_);
        }
        if (old_cwd_[0] && chdir(old_cwd_) != 0) perror("chdir");
        const std::string rm = "rm -rf '" + dir_ + "'";
        if (!dir_.empty() && system(rm.c_str()) != 0) perror("rm");
    }
    void xdo(const std::string& args) {
        const std::string cmd = "xdotool " + args;
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    // Frames of the main loop as the host runs them (without rendering).
    void pump(int frames) {
        for (int i = 0; i < frames; ++i) {
            window_poll_events();
            scripting_update(ps_->frame, 1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    // Frames until `done` holds (at most `seconds` of them).
    template <class Pred>
    void pump_until(Pred done, double seconds = 5.0) {
        const auto t0 = std::chrono::steady_clock::now();
        while (!done() &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
            pump(1);
        }
    }
    // A key held for a few frames, as a hand presses it.
    void tap(const std::string& key) {
        xdo("keydown " + key);
        pump(2);
        xdo("keyup " + key);
        pump(1);
    }
    std::string control_file(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    char old_cwd_[4096] = {0};
    Demo* demo_ = nullptr;
    PlayState* ps_ = nullptr;
    std::string window_;
};

TEST_F(Input, SpacePausesAndResumesAtThePausedFrame) {
    pump(20);
    ASSERT_GT(ps_->frame, 0.0f) << "the music clock does not move";
    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    const float held = ps_->paused_frame;
    EXPECT_EQ(ps_->frame, held);
    EXPECT_FALSE(audio_is_playing());
    pump(90);  // 1.5 s or more: 36 frames of music had it kept playing
    EXPECT_EQ(ps_->frame, held);

    tap("space");
    ASSERT_EQ(ps_->paused, 0);
    EXPECT_TRUE(audio_is_playing());
    EXPECT_GE(ps_->frame, held);
    // A few frames on, not the time spent paused (a second's margin for a loaded machine).
    EXPECT_LT(ps_->frame, held + 1.0f * FPS);
    pump(20);
    EXPECT_GT(ps_->frame, held);

    // The window file is kept up to date every 2 s.
    pump(130);
    FILE* f = fopen("nivra_window.cfg", "r");
    ASSERT_NE(f, nullptr) << "no window file after more than 2 s";
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(fscanf(f, "%d %d %d %d", &x, &y, &w, &h), 4);
    fclose(f);
    EXPECT_EQ(w, HW_WIDTH);
    EXPECT_EQ(h, HW_HEIGHT);
}

TEST_F(Input, LeftTwiceStepsBackTwoStripStarts) {
    audio_seek_and_play(150.0f / FPS);
    ps_->frame = 150.0f;
    pump(3);
    // Both presses come from one xdotool run in the background while the loop
    // keeps polling, 0.25 s apart, so the second lands within 0.8 s of the
    // first even on a loaded machine: it steps from the last target, not from
    // where playback got to.
    ASSERT_EQ(system("xdotool keydown Left sleep 0.15 keyup Left sleep 0.1 keydown Left "
                     "sleep 0.1 keyup Left &"),
              0);
    pump_until([&] { return ps_->frame < 149.5f; });
    EXPECT_GE(ps_->frame, 144.0f);
    EXPECT_LT(ps_->frame, 144.0f + 1.0f * FPS);
    const auto first = std::chrono::steady_clock::now();
    pump_until([&] { return ps_->frame < 140.0f; });
    const double gap = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    printf("second Left handled %.2f s after the first jump\n", gap);
    EXPECT_GE(ps_->frame, 96.0f);
    EXPECT_LT(ps_->frame, 96.0f + 1.0f * FPS);
    pump(20);  // the background run lets the key go

    // While paused each press steps back one start from the paused frame.
    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    ps_->frame = 100.0f;
    pump(1);
    tap("Left");
    EXPECT_EQ(ps_->frame, 96.0f);
    tap("Left");
    EXPECT_EQ(ps_->frame, 48.0f);
}

TEST_F(Input, TTogglesTheHud) {
    EXPECT_EQ(ps_->hud_visible, 0);
    tap("t");
    EXPECT_EQ(ps_->hud_visible, 1);
    tap("t");
    EXPECT_EQ(ps_->hud_visible, 0);
}

// A quick press and its release both land between two frames when a frame
// is slow (software GL, a reload, the first frame): it still counts, once.
TEST_F(Input, ATapBetweenTwoSlowFramesCounts) {
    const auto slow_frame = [&](const std::string& key) {
        xdo("keydown " + key + " keyup " + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pump(1);
    };
    slow_frame("t");
    EXPECT_EQ(ps_->hud_visible, 1);
    slow_frame("space");
    EXPECT_EQ(ps_->paused, 1);
    pump(3);  // counted once: the next frames see no press
    EXPECT_EQ(ps_->hud_visible, 1);
    EXPECT_EQ(ps_->paused, 1);
    slow_frame("space");
    EXPECT_EQ(ps_->paused, 0);

    // Escape quits on a tap as well.
    slow_frame("Escape");
    EXPECT_TRUE(window_should_close());
    glfwSetWindowShouldClose(window_get_handle(), GLFW_FALSE);
}

TEST_F(Input, RightDragTunesTheSelectedPair) {
    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    tap("2");
    EXPECT_EQ(ps_->selected_pair, 1);
    tap("1");
    ASSERT_EQ(ps_->selected_pair, 0);  // exposure and saturation

    xdo("mousemove --window " + window_ + " 0 0");
    xdo("mousedown 3");
    pump(3);
    EXPECT_NEAR(scripting_get_param(0), 0.05f, 1e-5f);  // left edge: X at its minimum
    EXPECT_NEAR(scripting_get_param(3), 2.0f, 1e-5f);   // top edge: Y at its maximum

    xdo("mousemove --window " + window_ + " 320 300");  // dragging
    pump(3);
    EXPECT_NEAR(scripting_get_param(0), 0.05f + 0.5f * 2.95f, 1e-4f);
    EXPECT_NEAR(scripting_get_param(3), 0.25f * 2.0f, 1e-4f);
    xdo("mouseup 3");
    xdo("mousemove --window " + window_ + " 0 0");
    pump(3);
    EXPECT_NEAR(scripting_get_param(0), 0.05f + 0.5f * 2.95f, 1e-4f);  // released: stays
}

TEST_F(Input, ScrubbingOnTheTimelineLanes) {
    tap("t");
    ASSERT_EQ(ps_->hud_visible, 1);
    // 640x400: waveform lane rows 32..71 from the bottom, strip lane 84..97.
    xdo("mousemove --window " + window_ + " 213 " + std::to_string(HW_HEIGHT - 1 - 50));
    xdo("mousedown 1");
    pump(2);
    EXPECT_NEAR(ps_->frame, 213.0f / 639.0f * 288.0f, 1.0f * FPS);
    xdo("mouseup 1");
    pump(1);
    xdo("mousemove --window " + window_ + " 200 " + std::to_string(HW_HEIGHT - 1 - 90));
    xdo("mousedown 1");
    pump(1);
    EXPECT_GE(ps_->frame, 48.0f);  // x 200 is frame 90: strip 1's start
    EXPECT_LT(ps_->frame, 48.0f + 1.0f * FPS);
    xdo("mouseup 1");
}

TEST_F(Input, JumpFileCommands) {
    const std::string jump = control_file("nivra_jump.txt");
    write_file(jump, "PLAY 120\n");
    pump(2);
    EXPECT_FALSE(file_exists(jump));
    EXPECT_EQ(ps_->paused, 0);
    EXPECT_GE(ps_->frame, 120.0f);
    EXPECT_LT(ps_->frame, 120.0f + 1.0f * FPS);
    EXPECT_TRUE(audio_is_playing());

    write_file(jump, "240\n");  // a bare frame is ignored while playing
    pump(2);
    EXPECT_FALSE(file_exists(jump));
    EXPECT_LT(ps_->frame, 200.0f);

    write_file(jump, "PLAY\n");  // no frame: ignored, still deleted
    pump(2);
    EXPECT_FALSE(file_exists(jump));
    EXPECT_EQ(ps_->paused, 0);

    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    write_file(jump, "240\n");
    pump(2);
    EXPECT_FALSE(file_exists(jump));
    EXPECT_EQ(ps_->frame, 240.0f);
    EXPECT_EQ(ps_->paused_frame, 240.0f);
    EXPECT_FALSE(audio_is_playing());

    write_file(jump, "PAUSE\n");
    pump(2);
    EXPECT_EQ(ps_->paused, 1);
    EXPECT_EQ(ps_->frame, 240.0f);
}

// "PLAY f t" starts where the authoring tool's clock is when the line is
// read: f plus the frames since t (by the wall clock both share). A stamp a
// second or more away, or not a number, is not used: the line plays from f.
TEST_F(Input, AStampedPlayStartsWhereTheToolsClockIsNow) {
    const std::string jump = control_file("nivra_jump.txt");
    struct Case {
        const char* stamp;  // "age" for the wall clock minus `age` seconds
        double age;
        bool used;
    };
    for (const Case& c : {Case{"age", 0.5, true}, Case{"age", 0.0, true}, Case{"age", -0.25, true},
                          Case{"age", 2.0, false}, Case{"age", -1.5, false}, Case{"soon", 0.0, false}}) {
        tap("space");  // paused between the cases, so each starts from a pause
        ASSERT_EQ(ps_->paused, 1);
        const double sent = platform_wall_seconds();
        char line[64];
        if (std::string(c.stamp) == "age") {
            snprintf(line, sizeof line, "PLAY 120 %.6f\n", sent - c.age);
        } else {
            snprintf(line, sizeof line, "PLAY 120 %s\n", c.stamp);
        }
        write_file(jump, line);
        pump(1);
        const double taken = platform_wall_seconds();
        EXPECT_FALSE(file_exists(jump)) << line;
        EXPECT_EQ(ps_->paused, 0) << line;
        // Within the frames the tool's clock (or the music) can have moved
        // between the write and the look.
        const double from = 120.0 + (c.used ? c.age * FPS : 0.0);
        EXPECT_GE(ps_->frame, from - 0.01) << line;
        EXPECT_LE(ps_->frame, from + (taken - sent) * FPS + 0.01) << line;
        // The music is there too: from there on by no more than the time
        // since (a dummy device plays up to a few percent fast).
        const double music = audio_get_time() * FPS;
        const double read = platform_wall_seconds();
        EXPECT_GE(music, from - 0.05) << line;
        EXPECT_LE(music, from + (read - sent) * FPS * 1.1 + 0.05) << line;
    }
}

// Once on the tool's clock the player stays on it, and keeps the music on it,
// however fast or slow the audio device plays (the dummy one runs a few
// percent off the wall clock).
TEST_F(Input, AStampedPlayKeepsTheToolsClock) {
    // At 48 kHz the dummy device waits 10 ms for each 10.7 ms period: its
    // music runs about 5 % fast, 3 frames in these 2.5 s.
    const int rate = 48000;
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(rate * 6, 1, rate, 220.0), 1, rate);
    ASSERT_TRUE(audio_load_from_memory(ogg.data(), ogg.size(), nullptr));
    tap("space");
    const double sent = platform_wall_seconds();
    char line[64];
    snprintf(line, sizeof line, "PLAY 24 %.6f\n", sent);
    write_file(control_file("nivra_jump.txt"), line);
    const auto t0 = std::chrono::steady_clock::now();
    double worst_music = 0.0;
    double longest_frame = 0.0, last = platform_wall_seconds();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < 2.5) {
        const double before = platform_wall_seconds();
        pump(1);
        const double after = platform_wall_seconds();
        longest_frame = std::max(longest_frame, after - last);
        last = after;
        ASSERT_EQ(ps_->paused, 0);
        // pump() sleeps after its update: the frame was taken within [before, after].
        EXPECT_GE(ps_->frame, 24.0 + (before - sent) * FPS - 0.01);
        EXPECT_LE(ps_->frame, 24.0 + (after - sent) * FPS + 0.01);
        // The music against the tool's clock at the moment it is read.
        const double music = audio_get_time() * FPS;
        const double tool = 24.0 + (platform_wall_seconds() - sent) * FPS;
        worst_music = std::max(worst_music, std::fabs(music - tool));
    }
    // Half a frame, a device period's hold after a seek (10.7 ms), and the
    // drift (a device up to 10 % off) over the 0.1 s a drift is let stand
    // and the longest frame of the loop, after which it is seen. Without the
    // music kept on the clock it would be 3 frames off by now.
    const double allowed = 0.5 + 0.0107 * FPS + (0.1 + longest_frame) * 0.1 * FPS;
    EXPECT_LE(worst_music, allowed) << "the music left the tool's clock";
    printf("music at most %.2f frames off the tool's clock over 2.5 s (allowed %.2f)\n", worst_music, allowed);

    tap("space");  // the artist's own pause and play: the music's clock again
    ASSERT_EQ(ps_->paused, 1);
    const float held = ps_->frame;
    tap("space");
    ASSERT_EQ(ps_->paused, 0);
    EXPECT_NEAR(ps_->frame, held, 0.5f * FPS);
    // One update between two looks at the music: its frame is the music's.
    const float m0 = audio_get_time();
    window_poll_events();
    scripting_update(ps_->frame, 1.0f / 60.0f);
    const float m1 = audio_get_time();
    EXPECT_GE(ps_->frame, m0 * FPS - 0.01f);
    EXPECT_LE(ps_->frame, m1 * FPS + 0.01f);
}

// The console names each stamped PLAY with the stamp's age, except a
// correction of the clock already followed by less than a frame; a stamp
// too far off is said to be unused.
TEST_F(Input, StampedPlaysAreSaidWithTheirAge) {
    const std::string jump = control_file("nivra_jump.txt");
    tap("space");
    const auto send = [&](double frame, double stamp) {
        char line[64];
        snprintf(line, sizeof line, "PLAY %g %.6f\n", frame, stamp);
        write_file(jump, line);
        pump_until([&] { return !file_exists(jump); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the folding period
        pump(1);
    };
    testing::internal::CaptureStdout();
    const double t0 = platform_wall_seconds();
    send(24, t0);
    // The same clock a third of a frame on, read after a slow frame of the
    // player's (the clock moved on five frames since): followed, not said.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(24, t0 - 0.33 / FPS);
    const double before = platform_wall_seconds();  // one update between two looks at the clock
    window_poll_events();
    scripting_update(ps_->frame, 1.0f / 60.0f);
    const double after = platform_wall_seconds();
    const double corrected = ps_->frame;
    send(240, platform_wall_seconds());        // a move: said
    send(96, platform_wall_seconds() - 2.5);  // a stamp 2.5 s old: not used, said
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(corrected, 24.0 + 0.33 + (before - t0) * FPS - 0.01) << "the small correction moved the clock on";
    EXPECT_LE(corrected, 24.0 + 0.33 + (after - t0) * FPS + 0.01) << "the small correction moved the clock on";
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        if (out.compare(at, 7, "[jump] ") == 0) lines.push_back(out.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 3u) << out;
    int ms = -1;
    float at_frame = 0;
    EXPECT_EQ(sscanf(lines[0].c_str(), "[jump] PLAY 24, sent %d ms ago: at %f", &ms, &at_frame), 2) << lines[0];
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(lines[1].rfind("[jump] PLAY 240, sent ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("[jump] PLAY 96 (its time stamp is 2.", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("s off this clock: not used)"), std::string::npos) << lines[2];
}

// Frames from the file beyond the demo's range are clamped to it (the demo
// runs 0 to 288); negative ones, NaN and infinity are ignored.
TEST_F(Input, JumpFileFramesAreClampedToTheDemo) {
    const std::string jump = control_file("nivra_jump.txt");
    struct Case {
        const char* line;
        bool paused_first;
        float frame;  // where it lands (paused: exactly; playing: at least)
    };
    for (const Case& c : {Case{"PLAY 3.5e38\n", false, 288.0f}, Case{"1e308\n", true, 288.0f},
                          Case{"AUDIO_SCRUB 1e300\n", true, 288.0f}, Case{"PLAY -5\n", true, 30.0f},
                          Case{"nan\n", true, 30.0f}, Case{"PLAY inf\n", true, 30.0f}}) {
        SCOPED_TRACE(c.line);
        write_file(jump, "PLAY 30\n");
        pump(2);
        if (c.paused_first) {
            write_file(jump, "PAUSE\n");
            pump(2);
            ps_->frame = ps_->paused_frame = 30.0f;
        }
        write_file(jump, c.line);
        pump(2);
        EXPECT_FALSE(file_exists(jump));
        if (ps_->paused) {
            EXPECT_EQ(ps_->frame, c.frame);
        } else {
            EXPECT_GE(ps_->frame, 0.0f);
            EXPECT_LE(ps_->frame, 288.0f + 1.0f * FPS);
        }
    }
}

// A jump file that cannot be removed (os.remove failing, as on a read-only
// directory) is applied once and said once, not again on every frame; a new
// line in it is applied once too.
TEST_F(Input, AJumpFileThatCannotBeRemovedIsAppliedOnce) {
    lua_State* L = scripting_state();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_dostring(L, "require('input').set_remove_file(function() return nil, 'Operation not permitted' end)"), 0);
    const std::string jump = control_file("nivra_jump.txt");
    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    write_file(jump, "100\n");
    testing::internal::CaptureStdout();
    pump(2);
    EXPECT_EQ(ps_->frame, 100.0f);
    ps_->frame = ps_->paused_frame = 50.0f;  // moved by hand: the stuck line must not pull it back
    pump(5);
    EXPECT_EQ(ps_->frame, 50.0f);
    write_file(jump, "200\n");
    pump(2);
    EXPECT_EQ(ps_->frame, 200.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t said = 0;
    for (size_t at = out.find("Cannot remove"); at != std::string::npos; at = out.find("Cannot remove", at + 1)) ++said;
    EXPECT_EQ(said, 1u) << out;
    EXPECT_NE(out.find("Cannot remove " + jump + " (Operation not permitted)"), std::string::npos) << out;
    ASSERT_EQ(luaL_dostring(L, "require('input').set_remove_file(nil)"), 0);
    pump(2);
    EXPECT_FALSE(file_exists(jump));
}

// The window file is saved every 2 s; one that cannot be written (a
// directory in its place) is said once, not at every save.
TEST_F(Input, AWindowFileThatCannotBeWrittenIsSaidOnce) {
    ASSERT_EQ(mkdir(control_file("nivra_window.cfg").c_str(), 0700), 0);
    testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < 4.5) pump(1);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t said = 0;
    for (size_t at = out.find("Cannot write nivra_window.cfg"); at != std::string::npos;
         at = out.find("Cannot write nivra_window.cfg", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << out;
    rmdir(control_file("nivra_window.cfg").c_str());
}

// Every command followed is one console line; a scrub's burst of frames is
// folded into a count that names the last frame, a few lines a second.
TEST_F(Input, JumpCommandsFollowedArePrintedAndBurstsFolded) {
    const std::string jump = control_file("nivra_jump.txt");
    const auto send = [&](const char* line) {
        write_file(jump, line);
        pump_until([&] { return !file_exists(jump); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the folding period
        pump(1);
    };
    testing::internal::CaptureStdout();
    send("PLAY 120\n");
    send("240\n");  // ignored while playing, and said so
    send("PLAY\n");  // not a command followed: no line
    send("PAUSE\n");
    const float paused_at = ps_->frame;
    send("AUDIO_SCRUB 100\n");
    // A scrub: a new frame every frame of the loop, about half a second.
    const auto scrub_start = std::chrono::steady_clock::now();
    for (int f = 1; f <= 30; ++f) {
        write_file(jump, std::to_string(100 + f) + "\n");
        pump_until([&] { return !file_exists(jump); });
    }
    const double scrub_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scrub_start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pump(1);
    const std::string out = testing::internal::GetCapturedStdout();
    char pause_line[64];
    snprintf(pause_line, sizeof pause_line, "[jump] PAUSE at frame %g\n", paused_at);
    const std::string want = std::string("[jump] PLAY 120\n[jump] 240 ignored while playing\n") + pause_line +
                             "[jump] AUDIO_SCRUB 100\n";
    EXPECT_EQ(out.rfind(want, 0), 0u) << out;
    std::vector<std::string> scrub_lines;
    for (size_t at = want.size(); at < out.size();) {
        const size_t end = out.find('\n', at);
        scrub_lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    // 30 frames: a line at most every 0.25 s (and the count after them), the
    // rest counted.
    EXPECT_GE(scrub_lines.size(), 2u) << out;
    EXPECT_LE(scrub_lines.size(), static_cast<size_t>(scrub_seconds / 0.25) + 2) << out << scrub_seconds << " s";
    EXPECT_LT(scrub_lines.size(), 30u) << out;
    ASSERT_FALSE(scrub_lines.empty());
    EXPECT_EQ(scrub_lines[0], "[jump] 101") << out;
    const std::string& last = scrub_lines.back();
    EXPECT_EQ(last.rfind("[jump] ", 0), 0u) << out;
    EXPECT_EQ(last.substr(last.size() - std::string("the last: 130").size()), "the last: 130") << out;
    int counted = 0;
    for (const std::string& l : scrub_lines) {
        int n = 0;
        if (sscanf(l.c_str(), "[jump] %d more followed", &n) == 1 && l.find("more followed") != std::string::npos) {
            counted += n;
        } else {
            ++counted;
        }
    }
    EXPECT_EQ(counted, 30) << out;
    EXPECT_EQ(ps_->frame, 130.0f);
}

TEST_F(Input, AudioScrubPlaysOneFrameOfMusicAndStaysPaused) {
    write_file(control_file("nivra_jump.txt"), "AUDIO_SCRUB 100\n");
    pump(1);
    EXPECT_EQ(ps_->paused, 1);
    EXPECT_EQ(ps_->frame, 100.0f);
    pump(8);  // well past 1/24 s
    EXPECT_FALSE(audio_is_playing());
    EXPECT_EQ(ps_->frame, 100.0f);
    const float t = audio_get_time();
    EXPECT_GE(t, 100.0f / FPS);
    EXPECT_LT(t, 100.0f / FPS + 0.5f);
}

TEST_F(Input, ControlFilesThatCannotBeReadStay) {
    const std::string jump = control_file("nivra_jump.txt");
    ASSERT_EQ(mkdir(jump.c_str(), 0700), 0);  // a directory, not a file
    const float before = ps_->frame;
    pump(2);
    EXPECT_TRUE(file_exists(jump));
    EXPECT_GE(ps_->frame, before);
    rmdir(jump.c_str());
}

TEST_F(Input, ReloadFileAsksTheHostForADemoReload) {
    nivra_api_take_demo_reload_request();
    const std::string reload = control_file("nivra_reload.txt");
    write_file(reload, "anything");
    pump(1);
    EXPECT_FALSE(file_exists(reload));
    EXPECT_TRUE(nivra_api_take_demo_reload_request());
    EXPECT_FALSE(nivra_api_take_demo_reload_request());  // once per request
}

// Page Down and Page Up step through the bar starts of the beat grid: at
// 120 BPM from 0.25 s and 24 fps, frames 6, 54, 102, 150, ...
TEST_F(Input, PageKeysJumpBetweenBars) {
    BeatGrid g;
    ASSERT_TRUE(beat_grid_make(120.0, 0.25, 4, BEAT_SOURCE_DETECTED, &g));
    nivra_api_set_detected_beats(&g);
    tap("space");
    ASSERT_EQ(ps_->paused, 1);
    ps_->frame = 100.0f;
    pump(1);
    const struct {
        const char* key;
        float frame;
    } steps[] = {{"Next", 102.0f}, {"Next", 150.0f}, {"Prior", 102.0f}, {"Prior", 54.0f}, {"Prior", 6.0f}, {"Prior", 6.0f}};
    for (const auto& s : steps) {
        tap(s.key);
        EXPECT_FLOAT_EQ(ps_->frame, s.frame) << s.key;
    }
    nivra_api_set_detected_beats(nullptr);
}

}  // namespace
