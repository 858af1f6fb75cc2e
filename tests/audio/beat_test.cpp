// The beat grid found in synthesised click tracks, in the built-in demo's
// music, and not found where there is no beat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_decode.h"
#include "audio/beat_detect.h"

namespace {

constexpr int kRate = 44100;

// Stereo 16-bit: a 1.5 kHz click with a 20 ms decay on every beat from
// `offset` on, over a quiet hum so that the intro is not digital silence.
std::vector<int16_t> click_track(double bpm, double offset, double seconds) {
    const long frames = (long)(seconds * kRate);
    std::vector<int16_t> pcm((size_t)frames * 2, 0);
    for (long i = 0; i < frames; ++i) {
        pcm[(size_t)i * 2] = pcm[(size_t)i * 2 + 1] = (int16_t)(100 * std::sin(2 * M_PI * 110.0 * i / kRate));
    }
    const double period = 60.0 / bpm;
    // Each click is rounded to a frame from its own time, so rounding does not add up. At 128 BPM
    // the period is 20671.875 frames: with offset 0.1 the clicks start at 4410 and 25082.
    for (double t = offset; t < seconds; t += period) {
        const long s0 = std::lround(t * kRate);
        // A click lasts at most 2205 frames (50 ms), by when its envelope has fallen to about 8%,
        // and is cut at the end of the track. Even at 174 BPM beats are about 345 ms apart, so
        // clicks do not overlap.
        for (long i = 0; i < kRate / 20 && s0 + i < frames; ++i) {
            const double x = i / (double)kRate;
            const double v = 0.8 * std::exp(-x / 0.02) * std::sin(2 * M_PI * 1500.0 * x);
            // The click is added to the right sample and the sum copied to the left. The peak
            // stays below 25600 + 100, within 16 bits.
            pcm[(size_t)(s0 + i) * 2] = pcm[(size_t)(s0 + i) * 2 + 1] += (int16_t)(v * 32000);
        }
    }
    return pcm;
}

// Largest distance of a grid beat from the true beats truth0 + k * period
// over the track's length.
double worst_beat_error(const BeatGrid& g, double truth_bpm, double truth_first, double seconds) {
    double worst = 0.0;
    const double p = 60.0 / truth_bpm;
    for (double t = truth_first; t < seconds; t += p) {
        double beat = 0, bar = 0;
        beat_position(&g, t, &beat, &bar);
        // The distance to the nearest whole beat is turned into seconds by the grid's own tempo:
        // beat 3.02 at 120 BPM is 0.02 * 0.5 = 0.01 s off. A grid at double tempo would also score
        // zero here, so the callers check the BPM separately.
        worst = std::max(worst, std::fabs(beat - std::round(beat)) * 60.0 / g.bpm);
    }
    return worst;
}

struct ClickCase {
    const char* name;
    double bpm, offset;
};

class BeatClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(BeatClicks, TempoAndBeatsMatchTheClicks) {
    const ClickCase c = GetParam();
    const double seconds = 30.0;
    std::vector<int16_t> pcm = click_track(c.bpm, c.offset, seconds);
    BeatGrid g;
    ASSERT_TRUE(beat_detect(pcm.data(), (long)pcm.size() / 2, 2, kRate, &g));
    EXPECT_EQ(g.source, BEAT_SOURCE_DETECTED);
    EXPECT_NEAR(g.bpm, c.bpm, 0.5);
    // The late case needs this check: with clicks from 1.7 s at 120 BPM, a grid starting at 0.2 s
    // would fit every click yet name the wrong first beat.
    EXPECT_NEAR(g.first_beat, c.offset, 0.015);
    EXPECT_EQ(g.beats_per_bar, 4);
    // Much stricter on tempo than the BPM check: 120.5 instead of 120 BPM drifts a quarter of a
    // beat, about 124 ms, over 30 s.
    EXPECT_LT(worst_beat_error(g, c.bpm, c.offset, seconds), 0.015);
    printf("%s: %.3f BPM, first beat %.4f s, worst beat %.1f ms\n", c.name, g.bpm, g.first_beat,
           1000 * worst_beat_error(g, c.bpm, c.offset, seconds));
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique.
INSTANTIATE_TEST_SUITE_P(Tempi, BeatClicks,
                         ::testing::Values(ClickCase{"bpm90", 90.0, 0.25}, ClickCase{"bpm128", 128.0, 0.1},
                                           ClickCase{"bpm174", 174.0, 0.3}, ClickCase{"bpm120_late", 120.0, 1.7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Beat, BuiltInDemoMusicIs120Bpm) {
    AudioPcm pcm = {};
    ASSERT_TRUE(audio_decode_file(NIVRA_BINARY_DIR "/builtin/scene.ogg", "beat_test", &pcm));
    BeatGrid g;
    const bool found = beat_detect(pcm.samples, pcm.frames, pcm.channels, pcm.rate, &g);
    const double seconds = (double)pcm.frames / pcm.rate;
    // Freed before the assertion on found, which leaves the test at once on failure and would skip
    // the release.
    free(pcm.samples);
    ASSERT_TRUE(found);
    EXPECT_NEAR(g.bpm, 120.0, 0.5);
    EXPECT_NEAR(g.first_beat, 0.0, 0.015);
    EXPECT_LT(worst_beat_error(g, 120.0, 0.0, seconds), 0.015);
    printf("built-in: %.3f BPM, first beat %.4f s, worst beat %.1f ms\n", g.bpm, g.first_beat,
           1000 * worst_beat_error(g, 120.0, 0.0, seconds));
}

TEST(Beat, NoGridWithoutABeat) {
    const long frames = 20L * kRate;
    std::vector<int16_t> sine((size_t)frames * 2), silence((size_t)frames * 2, 0);
    for (long i = 0; i < frames; ++i) {
        sine[(size_t)i * 2] = sine[(size_t)i * 2 + 1] = (int16_t)(0.5 * 32767 * std::sin(2 * M_PI * 440.0 * i / kRate));
    }
    // Starts as a filled-in grid, so the source check below proves that a failed detection resets
    // it.
    BeatGrid g = {BEAT_SOURCE_DETECTED, 1, 1, 1};
    EXPECT_FALSE(beat_detect(sine.data(), frames, 2, kRate, &g));
    EXPECT_EQ(g.source, BEAT_SOURCE_NONE);
    EXPECT_FALSE(beat_detect(silence.data(), frames, 2, kRate, &g));
    // Null samples, zero frames and zero channels must each be refused.
    EXPECT_FALSE(beat_detect(nullptr, frames, 2, kRate, &g));
    EXPECT_FALSE(beat_detect(sine.data(), 0, 2, kRate, &g));
    EXPECT_FALSE(beat_detect(sine.data(), frames, 0, kRate, &g));
    char line[160];
    beat_line(&g, line, sizeof line);
    EXPECT_STREQ(line, "[beat] the music has no clear beat: no beat grid\n");
}

TEST(Beat, LinesAndPositions) {
    BeatGrid g;
    ASSERT_TRUE(beat_grid_make(120.0, 0.25, 3, BEAT_SOURCE_TIMELINE, &g));
    char line[160];
    beat_line(&g, line, sizeof line);
    EXPECT_STREQ(line, "[beat] 120.0 BPM, first beat at 0.250 s, 3 beats per bar (from the timeline)\n");
    // A bar length of 0 selects the default of 4, as the expected line shows.
    ASSERT_TRUE(beat_grid_make(128.0, 0.0, 0, BEAT_SOURCE_DETECTED, &g));
    beat_line(&g, line, sizeof line);
    EXPECT_STREQ(line, "[beat] 128.0 BPM, first beat at 0.000 s, 4 beats per bar (detected)\n");

    // At 120 BPM from 0.25 s, beat = (seconds - 0.25) * 2 and bar = beat / 3: 1.75 s gives beat 3,
    // bar 1. Times before the first beat count negative, so 0.0 s gives beat -0.5.
    struct { double seconds, beat, bar; } cases[] = {{0.25, 0, 0}, {0.5, 0.5, 1.0 / 6}, {1.75, 3, 1}, {0.0, -0.5, -1.0 / 6}};
    beat_grid_make(120.0, 0.25, 3, BEAT_SOURCE_TIMELINE, &g);
    for (const auto& c : cases) {
        // The 9s match no expected value, so an output left unwritten fails the comparison.
        double beat = 9, bar = 9;
        EXPECT_TRUE(beat_position(&g, c.seconds, &beat, &bar));
        EXPECT_DOUBLE_EQ(beat, c.beat) << c.seconds;
        EXPECT_DOUBLE_EQ(bar, c.bar) << c.seconds;
    }
    // Unusable overrides give no grid; a bar length is clamped.
    EXPECT_FALSE(beat_grid_make(0.0, 0.0, 4, BEAT_SOURCE_TIMELINE, &g));
    EXPECT_FALSE(beat_grid_make(-5.0, 0.0, 4, BEAT_SOURCE_TIMELINE, &g));
    EXPECT_FALSE(beat_grid_make(NAN, 0.0, 4, BEAT_SOURCE_TIMELINE, &g));
    double beat = 9, bar = 9;
    // g held a valid grid before the refused calls, so this shows that a refusal clears it, and
    // that the position then reads 0.
    EXPECT_FALSE(beat_position(&g, 1.0, &beat, &bar));
    EXPECT_EQ(beat, 0.0);
    EXPECT_TRUE(beat_grid_make(100.0, 0.0, 1000, BEAT_SOURCE_TIMELINE, &g));
    EXPECT_EQ(g.beats_per_bar, BEAT_MAX_PER_BAR);
}

}  // namespace
