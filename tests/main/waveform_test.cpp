#include <gtest/gtest.h>

#include <vector>

#include "main/waveform.h"

TEST(Waveform, FewerFramesThanBinsUseStepOne) {
    // 3 stereo frames: only the first channel counts; bins past the data are 0.
    const int16_t s[] = {16384, -32768, -32768, 100, 8192, 0};
    float out[WAVEFORM_BINS];
    ASSERT_TRUE(waveform_compute(s, 3, 2, out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    for (int b = 3; b < WAVEFORM_BINS; ++b) EXPECT_EQ(out[b], 0.0f) << b;
}

TEST(Waveform, BinsTakeThePeakOfTheirRange) {
    // 1100 mono frames: step 2; the last 76 frames fall outside every bin.
    std::vector<int16_t> s(1100, 0);
    s[1] = -300;
    s[2] = 200;
    s[1023] = 32767;
    s[1024] = -32768;  // beyond bin 511's range [1022, 1024)
    float out[WAVEFORM_BINS];
    ASSERT_TRUE(waveform_compute(s.data(), 1100, 1, out));
    EXPECT_FLOAT_EQ(out[0], 300.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[1], 200.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[511], 32767.0f / 32768.0f);
}

TEST(Waveform, NothingWithoutSamplesOrChannels) {
    const int16_t s[] = {1, 2};
    float out[WAVEFORM_BINS] = {42.0f};
    EXPECT_FALSE(waveform_compute(s, 2, 0, out));
    EXPECT_FALSE(waveform_compute(s, 0, 1, out));
    EXPECT_FALSE(waveform_compute(nullptr, 2, 1, out));
    EXPECT_EQ(out[0], 42.0f);
}
