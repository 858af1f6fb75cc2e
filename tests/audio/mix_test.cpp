// The device callback's work, driven by the test on a device that is open but
// never started, so nothing else touches the cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_internal.h"
#include "audio/audio_test_env.h"

namespace {

// At 48000 Hz a callback of 480 frames is exactly 0.01 s, and the 1000-frame streams used below
// last about 20.8 ms, so the expected cursors can be worked out by hand.
const int RATE = 48000;

// Frame f, channel c holds (f + 1) x (c + 1): never 0, so padding shows.
int16_t* numbered_pcm(int frames, int channels) {
    auto* s = static_cast<int16_t*>(malloc(sizeof(int16_t) * frames * channels));
    for (int f = 0; f < frames; ++f) {
        // The cast keeps the value only while (f + 1) x (c + 1) stays within 32767. The largest
        // value made here is 2000, for frame 999 of a stereo stream.
        for (int c = 0; c < channels; ++c) s[f * channels + c] = static_cast<int16_t>((f + 1) * (c + 1));
    }
    return s;
}

// Each test selects the dummy driver first and shuts the audio down last. Some tests shut it down
// themselves as well, so audio_shutdown has to accept a call with nothing installed.
class Mix : public ::testing::Test {
protected:
    void SetUp() override { use_dummy_audio_driver(); }
    void TearDown() override { audio_shutdown(); }
    // A failed ASSERT leaves only this helper, not the test that called it. What the install
    // prints is captured and dropped to keep the test log short.
    void install(int frames, int channels) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(audio_install(numbered_pcm(frames, channels), frames, channels, RATE, false));
        testing::internal::GetCapturedStdout();
    }
    // Runs one callback into a buffer with a sentinel after it.
    std::vector<int16_t> callback(int frames, int channels) {
        // One extra frame is allocated, but audio_mix is told only of `frames`. Because the whole
        // buffer starts at 12345, samples the mixer leaves unwritten show up too: silence has to
        // be written as zeros.
        std::vector<int16_t> out(static_cast<size_t>(frames + 1) * channels, 12345);
        audio_mix(out.data(), frames);
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(out[static_cast<size_t>(frames) * channels + c], 12345) << "wrote past the buffer";
        }
        // The sentinel frame is cut off so that callers see just the frames they asked for.
        out.resize(static_cast<size_t>(frames) * channels);
        return out;
    }
};

// 1000 frames split into 480 + 480 + 40. The third callback copies the last 40 and pads 440 with
// zeros. From then on audio_is_playing is false, while the raw flag stays set until a fourth
// callback finds nothing left to copy.
TEST_F(Mix, ThousandFramesInCallbacksOf480) {
    install(1000, 2);
    audio_play();
    struct Step {
        int first_frame;  // stream frame at the start of the callback, -1 = silence
        int copied;
        bool is_playing_after;
        bool flag_after;
    };
    const Step steps[] = {{0, 480, true, true},
                          {480, 480, true, true},
                          {960, 40, false, true},  // the end shows at once...
                          {-1, 0, false, false}};  // ...the flag drops one callback later
    for (const Step& s : steps) {
        SCOPED_TRACE(s.first_frame);
        const std::vector<int16_t> out = callback(480, 2);
        for (int i = 0; i < 480; ++i) {
            // In the third step i = 39 expects 960 + 39 + 1 = 1000, the last frame, and i = 40
            // expects 0. The -1 of the silent step never enters the sum, because its `copied` is
            // 0.
            const int expect = i < s.copied ? s.first_frame + i + 1 : 0;
            ASSERT_EQ(out[i * 2], expect) << i;
            ASSERT_EQ(out[i * 2 + 1], expect * 2) << i;
        }
        EXPECT_EQ(audio_is_playing(), s.is_playing_after);
        EXPECT_EQ(audio_playing_flag(), s.flag_after);
    }
    // The silent callback must not move the cursor past the 1000 frames.
    EXPECT_FLOAT_EQ(audio_get_time(), 1000.0f / RATE);
}

TEST_F(Mix, SeekPositions) {
    struct Case {
        float seconds;
        int cursor;
    };
    // The float 0.01f lies slightly below 0.01, so its exact product with 48000 is about
    // 479.99999. Rounded to float that becomes 480, whereas truncating a double product would give
    // 479.
    const Case cases[] = {
        {0.01f, 480},              // rate x seconds
        {0.0f, 0},
        {0.01002f, 480},           // 480.96 frames: truncated
        {-0.5f, 0},                // negative: from the start
        {1000.0f / RATE, 0},       // at the end: restarts
        {5.0f, 0},                 // beyond the end: restarts
    };
    install(1000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Pausing first means that the playing check below proves the seek itself started
        // playback, not the case before it.
        audio_pause();
        audio_seek_and_play(c.seconds);
        // The time is read before the callback runs, so it must equal the cursor exactly.
        EXPECT_EQ(audio_get_time(), static_cast<float>(c.cursor) / RATE);
        EXPECT_TRUE(audio_is_playing());
        // A single frame shows where the data is read from: cursor 480 must deliver 481.
        const std::vector<int16_t> out = callback(1, 1);
        EXPECT_EQ(out[0], c.cursor + 1);
    }
}

TEST_F(Mix, TimeAfterSeekIsRoundedDownToAFrame) {
    install(1000, 1);
    // 0.0100001 s is about 480.005 frames. The clock must report frame 480, not the time that was
    // asked for.
    audio_seek_and_play(0.0100001f);
    EXPECT_EQ(audio_get_time(), 480.0f / RATE);
}

TEST_F(Mix, PauseKeepsTheCursorAndPlayRestarts) {
    install(1000, 1);
    audio_play();
    callback(300, 1);
    audio_pause();
    EXPECT_FALSE(audio_is_playing());
    // A paused callback still fills its buffer, with zeros, and leaves the cursor at 300.
    const std::vector<int16_t> silent = callback(100, 1);
    for (int16_t v : silent) ASSERT_EQ(v, 0);
    EXPECT_FLOAT_EQ(audio_get_time(), 300.0f / RATE);

    // audio_play does not resume: it goes back to frame 0, whose sample is 1.
    audio_play();
    EXPECT_EQ(audio_get_time(), 0.0f);
    EXPECT_EQ(callback(1, 1)[0], 1);
}

TEST_F(Mix, SilenceBeforePlay) {
    install(1000, 2);
    const std::vector<int16_t> out = callback(64, 2);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(audio_get_time(), 0.0f);
}

TEST_F(Mix, MonoAndStereoPlayAtTheirOwnChannelCount) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        install(1000, channels);
        EXPECT_EQ(audio_device_channels(), channels);
        audio_play();
        const std::vector<int16_t> out = callback(100, channels);
        for (int f = 0; f < 100; ++f) {
            for (int c = 0; c < channels; ++c) ASSERT_EQ(out[f * channels + c], (f + 1) * (c + 1));
        }
        const int16_t* samples = nullptr;
        int frames = 0, ch = 0, rate = 0;
        ASSERT_TRUE(audio_get_pcm(&samples, &frames, &ch, &rate));
        EXPECT_EQ(frames, 1000);
        EXPECT_EQ(ch, channels);
        EXPECT_EQ(rate, RATE);
        // Closing the device here lets the next pass open one with a different channel count.
        audio_shutdown();
    }
}

TEST_F(Mix, DeviceBufferIsSmall) {
    install(1000, 2);
    // The period is counted in frames. 1024 of them last about 21.3 ms at this rate, which limits
    // how far the cursor jumps in one callback.
    EXPECT_GT(audio_device_period(), 0);
    EXPECT_LE(audio_device_period(), 1024);
}

TEST_F(Mix, WithoutMusicEverythingIsNeutral) {
    audio_shutdown();
    audio_seek_and_play(1.0f);
    audio_play();
    audio_pause();
    EXPECT_EQ(audio_get_time(), 0.0f);
    EXPECT_FALSE(audio_is_playing());
    const int16_t* samples = nullptr;
    // The -7 shows that a failed query leaves its outputs untouched. Null outputs must be accepted
    // too.
    int frames = -7;
    EXPECT_FALSE(audio_get_pcm(&samples, &frames, nullptr, nullptr));
    EXPECT_EQ(frames, -7);
    EXPECT_FALSE(audio_get_pcm(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
