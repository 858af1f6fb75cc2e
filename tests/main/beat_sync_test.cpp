// The development run's grid: detected on the worker while frames go on, one
// console line once it is known, and the timeline's grid announced instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "audio/audio_internal.h"
#include "audio/audio_test_env.h"
#include "base/demo.h"
#include "main/beat_sync.h"
#include "main/beat_worker.h"
#include "nivra_api/api_beat.h"

namespace {

constexpr int kRate = 44100;

// 12 s of stereo: 128 BPM clicks from 0.2 s, or a 440 Hz sine.
int16_t* music(bool clicks, int* frames) {
    *frames = 12 * kRate;
    // Comes from calloc because the worker test releases it with free; the line test passes it to
    // audio_install and doesn't free it itself.
    auto* pcm = static_cast<int16_t*>(calloc((size_t)*frames * 2, sizeof(int16_t)));
    for (int i = 0; i < *frames; ++i) {
        double v = 0.003 * std::sin(2 * M_PI * 110.0 * i / kRate);
        if (clicks) {
            // Seconds since the last click, with a period of 60/128 = 0.46875 s. The ten added
            // beats keep fmod's argument positive: at i = 0 it is -0.2 + 4.6875 = 4.4875, which
            // leaves 0.26875. A negative remainder would turn the decay below into growth, about
            // e^10 at the start.
            const double since = std::fmod(i / (double)kRate - 0.2 + 10.0 * 60 / 128, 60.0 / 128);
            v += 0.8 * std::exp(-since / 0.02) * std::sin(2 * M_PI * 1500.0 * since);
        } else {
            v = 0.5 * std::sin(2 * M_PI * 440.0 * i / kRate);
        }
        // The same sample goes to left and right. The peak stays below 0.81, so the product is
        // under 26000 and fits 16 bits.
        pcm[2 * i] = pcm[2 * i + 1] = (int16_t)(v * 32000);
    }
    return pcm;
}

// Polls as the loop does, once a "frame", until detection has finished (the
// timeline's grid needs none: its line comes at the start).
std::string run_until_announced(bool detecting) {
    // Capture has to begin before app_beat_start, since the timeline's line is printed during that
    // call.
    testing::internal::CaptureStdout();
    app_beat_start();
    // Gives up after 2000 rounds of 5 ms, about 10 s, so a detection that never ends fails the
    // comparison of the output instead of hanging the test.
    for (int i = 0; detecting && i < 2000 && !app_beat_poll(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once the grid is announced, or when there was nothing to detect, further polls must report
    // nothing new.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(app_beat_poll());
    app_beat_stop();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(BeatSync, WorkerResultIsTakenOnce) {
    int frames = 0;
    int16_t* pcm = music(true, &frames);
    BeatGrid g = {};
    ASSERT_TRUE(beat_worker_start(pcm, frames, 2, kRate));
    // The first result hasn't been taken yet, so a second start is refused even with the same
    // samples.
    EXPECT_FALSE(beat_worker_start(pcm, frames, 2, kRate));  // one at a time
    bool got = false;
    for (int i = 0; i < 4000 && !got; ++i) {
        got = beat_worker_poll(&g);
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(got);
    // Taking the result empties the worker; g keeps the grid from the successful poll for the
    // checks below.
    EXPECT_FALSE(beat_worker_poll(&g));
    EXPECT_EQ(g.source, BEAT_SOURCE_DETECTED);
    EXPECT_NEAR(g.bpm, 128.0, 0.5);
    EXPECT_NEAR(g.first_beat, 0.2, 0.015);
    EXPECT_FALSE(beat_worker_start(nullptr, frames, 2, kRate));
    beat_worker_stop();  // nothing running: returns
    free(pcm);
}

// What the music and the demo offer, and the exact console output expected from that, newline
// included.
struct LineCase {
    const char* name;
    bool clicks, timeline;
    const char* line;
};

class BeatSyncLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BeatSyncLine, OneLineOnceTheGridIsKnown) {
    const LineCase c = GetParam();
    // Chosen before audio_install, so the test needs no sound device.
    use_dummy_audio_driver();
    int frames = 0;
    int16_t* pcm = music(c.clicks, &frames);
    ASSERT_TRUE(audio_install(pcm, frames, 2, kRate, false));
    Demo* demo = demo_alloc();
    demo->fps = 30.0f;
    demo->scene_count = 1;
    // One key at frame 0 holding 90 gives the 90.0 BPM and the first beat at 0.000 s of the
    // timeline case.
    ScalarKey key = {0, 90.0f};
    ScalarTrack track = {};
    strcpy(track.name, "beat_bpm");
    track.keys = &key;
    track.key_count = 1;
    // The demo merely borrows track and key, which live on this test's stack. The comma puts both
    // assignments under the if.
    if (c.timeline) demo->scenes[0].scalars = &track, demo->scenes[0].scalar_count = 1;
    nivra_api_set_demo(demo);
    const std::string out = run_until_announced(!c.timeline);
    EXPECT_EQ(out, c.line);
    BeatGrid g;
    // Clicks or a timeline track yield a grid; the plain sine has neither, so the call must return
    // false.
    EXPECT_EQ(nivra_api_beat_grid(&g), c.clicks || c.timeline);
    // Detached first, so that demo_free doesn't meet stack memory. The API's demo pointer and
    // detected grid are cleared as well, before the demo goes, because they outlive this case and
    // would colour the next.
    demo->scenes[0].scalars = nullptr, demo->scenes[0].scalar_count = 0;
    nivra_api_set_demo(nullptr);
    nivra_api_set_detected_beats(nullptr);
    demo_free(demo);
    audio_shutdown();
}

// The timeline case plays the 128 BPM clicks too, yet expects 90.0: a grid in the timeline wins
// over what the music would give.
INSTANTIATE_TEST_SUITE_P(
    Music, BeatSyncLine,
    ::testing::Values(
        LineCase{"clicks", true, false, "[beat] 128.0 BPM, first beat at 0.200 s, 4 beats per bar (detected)\n"},
        LineCase{"sine", false, false, "[beat] the music has no clear beat: no beat grid\n"},
        LineCase{"timeline", true, true, "[beat] 90.0 BPM, first beat at 0.000 s, 4 beats per bar (from the timeline)\n"}),
    [](const auto& info) { return std::string(info.param.name); });
