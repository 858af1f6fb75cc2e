// Real playback on SDL's dummy driver, which consumes the stream in real time
// on its own thread: a whole run to the end, and the smoothness of the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_internal.h"
#include "audio/audio_test_env.h"
#include "audio/ogg_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override { use_dummy_audio_driver(); }
    void TearDown() override { audio_shutdown(); }
    void load_seconds(int seconds) {
        const int rate = 44100;
        const std::vector<uint8_t> ogg =
            ogg_encode(pcm_sine(rate * seconds, 2, rate, 440.0), 2, rate);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(audio_load_from_memory(ogg.data(), ogg.size(), nullptr));
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(Playback, TwoSecondStreamPlaysToItsEnd) {
    load_seconds(2);
    const Clock::time_point t0 = Clock::now();
    audio_play();
    ASSERT_TRUE(audio_is_playing());
    float last = 0.0f;
    while (audio_is_playing() && seconds_since(t0) < 30.0) {
        const float t = audio_get_time();
        ASSERT_GE(t, last);
        last = t;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = seconds_since(t0);
    ASSERT_FALSE(audio_is_playing()) << "still playing after " << elapsed << " s";
    // The dummy driver paces in real time (its sleeps are whole milliseconds,
    // so it runs a few percent fast): the end cannot come much sooner.
    EXPECT_GT(elapsed, 1.7);
    EXPECT_FLOAT_EQ(audio_get_time(), 2.0f);
    // One callback later the device thread itself drops the playing flag.
    const Clock::time_point t1 = Clock::now();
    while (audio_playing_flag() && seconds_since(t1) < 5.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(audio_playing_flag());
    EXPECT_FLOAT_EQ(audio_get_time(), 2.0f);

    // After the end a seek plays again.
    audio_seek_and_play(1.5f);
    EXPECT_TRUE(audio_is_playing());
    EXPECT_GE(audio_get_time(), 1.5f);
}

TEST_F(Playback, ClockFollowsTheWallClockSmoothly) {
    load_seconds(4);
    audio_play();
    // Sample every 16 ms for 2 s, as a 60 Hz frame loop would.
    std::vector<double> wall, music;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i <= 125; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16 * i));
        wall.push_back(seconds_since(t0));
        music.push_back(audio_get_time());
    }
    std::vector<double> deviation_ms;
    for (size_t i = 1; i < wall.size(); ++i) {
        const double dm = music[i] - music[i - 1];
        const double dw = wall[i] - wall[i - 1];
        ASSERT_GE(dm, 0.0) << "clock went backwards at sample " << i;
        deviation_ms.push_back(std::abs(dm - dw) * 1000.0);
    }
    std::sort(deviation_ms.begin(), deviation_ms.end());
    const double median = deviation_ms[deviation_ms.size() / 2];
    const double p90 = deviation_ms[deviation_ms.size() * 9 / 10];
    const double worst = deviation_ms.back();
    const double advance = music.back() - music.front();
    const double span = wall.back() - wall.front();
    printf("clock step vs wall step: median %.2f ms, p90 %.2f ms, max %.2f ms; "
           "music advanced %.3f s in %.3f s\n",
           median, p90, worst, advance, span);
    RecordProperty("median_ms", std::to_string(median));
    RecordProperty("p90_ms", std::to_string(p90));
    RecordProperty("max_ms", std::to_string(worst));
    // Typically within 4 ms of the wall clock's steps. On a loaded machine the
    // dummy driver's thread itself runs late (the music then advances slower
    // than the wall clock and the clock holds at the copied frames), so only
    // the median is held to 4 ms and the rest to generous bounds.
    EXPECT_LE(median, 4.0);
    EXPECT_LE(worst, 60.0);
    EXPECT_GT(advance, 0.5 * span);
    EXPECT_LT(advance, 1.1 * span);
}

TEST_F(Playback, PausedClockReadsTheCursorExactly) {
    load_seconds(2);
    audio_seek_and_play(0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const float playing = audio_get_time();
    audio_pause();
    const float held = audio_get_time();
    // The cursor is never behind the smooth clock: pausing does not step back.
    EXPECT_GE(held, playing);
    EXPECT_GE(held, 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(audio_get_time(), held);
    // The held value is a whole sample frame.
    const float frames = held * 44100.0f;
    EXPECT_NEAR(frames, std::round(frames), 0.01);
}

}  // namespace
