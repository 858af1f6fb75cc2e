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

// Deviations of successive clock steps from the wall clock's steps, in ms, sorted.
std::vector<double> step_deviations_ms(const std::vector<double>& wall, const std::vector<double>& clock) {
    std::vector<double> out;
    for (size_t i = 1; i < wall.size(); ++i) {
        out.push_back(std::abs((clock[i] - clock[i - 1]) - (wall[i] - wall[i - 1])) * 1000.0);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Playback, ClockFollowsTheWallClockSmoothly) {
    load_seconds(4);
    audio_play();
    // Sample every 16 ms for 2 s, as a 60 Hz frame loop would; beside the
    // clock, the bare cursor it smooths, read at the same moment.
    std::vector<double> wall, music, cursor;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i <= 125; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16 * i));
        wall.push_back(seconds_since(t0));
        music.push_back(audio_get_time());
        cursor.push_back(audio_cursor_seconds());
    }
    for (size_t i = 1; i < music.size(); ++i) {
        ASSERT_GE(music[i], music[i - 1]) << "clock went backwards at sample " << i;
    }
    const std::vector<double> smooth = step_deviations_ms(wall, music);
    const std::vector<double> stepped = step_deviations_ms(wall, cursor);
    const size_t mid = smooth.size() / 2, p90 = smooth.size() * 9 / 10;
    const double advance = music.back() - music.front();
    const double span = wall.back() - wall.front();
    printf("clock step vs wall step: median %.2f ms, p90 %.2f ms, max %.2f ms "
           "(bare cursor: median %.2f, p90 %.2f, max %.2f); music advanced %.3f s in %.3f s\n",
           smooth[mid], smooth[p90], smooth.back(), stepped[mid], stepped[p90], stepped.back(),
           advance, span);
    RecordProperty("median_ms", std::to_string(smooth[mid]));
    RecordProperty("p90_ms", std::to_string(smooth[p90]));
    RecordProperty("max_ms", std::to_string(smooth.back()));
    // Typically within 4 ms of the wall clock's steps. On a loaded machine the
    // dummy driver's own thread runs late (the music then advances slower than
    // the wall clock and the clock holds at the copied frames), which no
    // smoothing can hide: the median is held to 4 ms and to half the bare
    // cursor's, and the tail and the advance are compared with the bare cursor
    // of the same run, which the clock never leaves by more than one period.
    const double period_ms = 1000.0 * audio_device_period() / 44100.0;
    const double cursor_advance = cursor.back() - cursor.front();
    EXPECT_LE(smooth[mid], 4.0);
    EXPECT_LE(smooth[mid], 0.5 * stepped[mid] + 1.0);
    EXPECT_LE(smooth[p90], stepped[p90] + 1.0);
    EXPECT_LE(smooth.back(), stepped.back() + 2.0 * period_ms);
    EXPECT_NEAR(advance, cursor_advance, period_ms / 1000.0);
    EXPECT_GT(advance, 0.25 * span);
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
