// The flash analysis on synthetic frame sequences: strobes of known rate,
// area and colour, and the spans they must (or must not) produce.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/flash_rules.h"

namespace {

const int W = 40, H = 20;

struct Rgb {
    uint8_t r, g, b;
};

// A strobe: frames 0 .. frames - 1 at `fps`, black outside [on, off); inside
// it the first `area` of the pixels (row-major) alternate between `a` and `b`
// every `half` frames, starting with `a` at frame `on`.
struct Strobe {
    float fps;
    int frames, on, off, half;
    float area;
    Rgb a, b;
};

// `last_change`: the last frame whose picture differs from the one before.
FlashReport run(const Strobe& s, int first_frame = 0, int* last_change = nullptr) {
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    EXPECT_TRUE(flash_begin(W, H, s.fps, first_frame));
    const int lit = int(s.area * W * H + 0.5f);
    for (int f = 0; f < s.frames; ++f) {
        const bool inside = f >= s.on && f < s.off;
        const Rgb c = !inside ? Rgb{0, 0, 0} : ((f - s.on) / s.half) % 2 == 0 ? s.a : s.b;
        if (last_change && f > 0 && (c.r != rgb[0] || c.g != rgb[1] || c.b != rgb[2])) *last_change = f;
        for (int i = 0; i < W * H; ++i) {
            const Rgb p = i < lit ? c : Rgb{0, 0, 0};
            rgb[size_t(i) * 3] = p.r;
            rgb[size_t(i) * 3 + 1] = p.g;
            rgb[size_t(i) * 3 + 2] = p.b;
        }
        flash_feed(rgb.data());
    }
    FlashReport r;
    flash_end(&r);
    return r;
}

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kDarkBlue{0, 0, 128}, kDarkGrey{0x50, 0x50, 0x50};

TEST(FlashRules, LuminanceOfStandardColours) {
    EXPECT_FLOAT_EQ(flash_luminance(0, 0, 0), 0.0f);
    EXPECT_NEAR(flash_luminance(255, 255, 255), 1.0f, 1e-6);
    EXPECT_NEAR(flash_luminance(255, 0, 0), 0.2126f, 1e-6);
    EXPECT_NEAR(flash_luminance(0, 255, 0), 0.7152f, 1e-6);
    // sRGB 128 is 21.6% of the light of 255.
    EXPECT_NEAR(flash_luminance(128, 128, 128), 0.2158605f, 1e-5);
    EXPECT_NEAR(flash_red_value(255, 0, 0), 320.0f, 1e-3);
    EXPECT_FLOAT_EQ(flash_red_value(0, 255, 0), 0.0f);
    EXPECT_TRUE(flash_saturated_red(255, 0, 0));
    EXPECT_TRUE(flash_saturated_red(255, 60, 60));    // linear 1 vs 0.045 each
    EXPECT_FALSE(flash_saturated_red(255, 128, 128)); // linear 1 vs 0.216 each
    EXPECT_FALSE(flash_saturated_red(0, 0, 0));
}

struct Case {
    const char* name;
    Strobe strobe;
    int general_spans, red_spans;
    int rate;  // flashes per second reported on the first span
    int most_general, most_red;  // the most flashes in one second, failing or not
};

// 40 fps: 5 Hz is 4 frames a state, 4 Hz 5, 2 Hz 10. The strobe runs from
// frame 20 to 100, three seconds of black around it.
const Case kCases[] = {
    {"FullScreen5Hz", {40, 160, 20, 100, 4, 1.0f, kWhite, kBlack}, 1, 0, 5, 5, 0},
    {"FullScreen2Hz", {40, 160, 20, 100, 10, 1.0f, kWhite, kBlack}, 0, 0, 0, 2, 0},
    {"ThreeHzIsAllowed", {30, 160, 20, 100, 5, 1.0f, kWhite, kBlack}, 0, 0, 0, 3, 0},
    {"Area15Percent", {40, 160, 20, 100, 4, 0.15f, kWhite, kBlack}, 0, 0, 0, 0, 0},
    {"Area40Percent", {40, 160, 20, 100, 4, 0.40f, kWhite, kBlack}, 1, 0, 5, 5, 0},
    {"AreaJustAboveAQuarter", {40, 160, 20, 100, 4, 0.26f, kWhite, kBlack}, 1, 0, 5, 5, 0},
    {"DarkGreyBelowThreshold", {40, 160, 20, 100, 4, 1.0f, kDarkGrey, kBlack}, 0, 0, 0, 0, 0},
    {"Red4Hz", {40, 160, 20, 100, 5, 1.0f, kRed, kBlack}, 1, 1, 4, 4, 4},
    {"DarkBlue4Hz", {40, 160, 20, 100, 5, 1.0f, kDarkBlue, kBlack}, 0, 0, 0, 0, 0},
    // Both states bright: the darker one is not below 0.8.
    {"BrightOnBright", {40, 160, 20, 100, 4, 1.0f, kWhite, {235, 235, 235}}, 0, 0, 0, 0, 0},
};

class FlashCases : public testing::TestWithParam<Case> {};

TEST_P(FlashCases, GiveTheKnownAnswer) {
    const Case& c = GetParam();
    int last_change = -1;
    const FlashReport r = run(c.strobe, 0, &last_change);
    EXPECT_EQ(r.frames, c.strobe.frames);
    int general = 0, red = 0;
    for (int i = 0; i < r.span_count; ++i) (r.spans[i].kind == FLASH_RED ? red : general)++;
    EXPECT_EQ(general, c.general_spans);
    EXPECT_EQ(red, c.red_spans);
    EXPECT_EQ(r.spans_failed, r.span_count);
    EXPECT_EQ(r.most_per_second[FLASH_GENERAL], c.most_general);
    EXPECT_EQ(r.most_per_second[FLASH_RED], c.most_red);
    for (int i = 0; i < r.span_count; ++i) {
        const FlashSpan& s = r.spans[i];
        // The strobe starts at `on`.
        EXPECT_NEAR(s.first_frame, c.strobe.on, 1);
        EXPECT_NEAR(s.last_frame, last_change, 1);
        EXPECT_EQ(s.flashes_per_second, c.rate);
        EXPECT_NEAR(s.area, c.strobe.area, 1.0 / (W * H));
    }
}

INSTANTIATE_TEST_SUITE_P(Strobes, FlashCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(FlashRules, SpansAreInGlobalFramesAndInOrder) {
    // Red flashes are general flashes too: two spans over the same frames.
    const FlashReport r = run({40, 160, 20, 100, 5, 1.0f, kRed, kBlack}, 1000);
    ASSERT_EQ(r.span_count, 2);
    EXPECT_EQ(r.spans[0].first_frame, 1020);
    EXPECT_EQ(r.spans[1].first_frame, 1020);
    EXPECT_EQ(r.spans[0].last_frame, 1095);  // red 95..99 and black from 100: the last change at 95
}

TEST(FlashRules, TwoStrobesFarApartAreTwoSpans) {
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    ASSERT_TRUE(flash_begin(W, H, 40, 0));
    for (int f = 0; f < 400; ++f) {
        const bool strobe = (f >= 20 && f < 80) || (f >= 250 && f < 330);
        std::fill(rgb.begin(), rgb.end(), strobe && (f / 4) % 2 == 1 ? 255 : 0);
        flash_feed(rgb.data());
    }
    FlashReport r;
    flash_end(&r);
    ASSERT_EQ(r.span_count, 2);
    EXPECT_NEAR(r.spans[0].first_frame, 20, 1);
    EXPECT_NEAR(r.spans[0].last_frame, 80, 1);
    EXPECT_EQ(r.spans[1].first_frame, 252);  // the first white frame of the second
    EXPECT_EQ(r.spans[1].last_frame, 328);
}

TEST(FlashRules, SlowFadesAreNoFlashes) {
    // Black to white and back over a second each: two transitions a cycle.
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    ASSERT_TRUE(flash_begin(W, H, 60, 0));
    for (int f = 0; f < 600; ++f) {
        const int t = f % 120;
        std::fill(rgb.begin(), rgb.end(), uint8_t(t < 60 ? t * 255 / 59 : (119 - t) * 255 / 59));
        flash_feed(rgb.data());
    }
    FlashReport r;
    flash_end(&r);
    EXPECT_EQ(r.span_count, 0);
}

TEST(FlashRules, RefusesBadSizesAndIgnoresFeedsAfterwards) {
    EXPECT_FALSE(flash_begin(0, 10, 24, 0));
    EXPECT_FALSE(flash_begin(10, -1, 24, 0));
    EXPECT_FALSE(flash_begin(1 << 12, 1 << 12, 24, 0));
    const uint8_t px[3] = {255, 255, 255};
    flash_feed(px);
    FlashReport r;
    flash_end(&r);
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(r.span_count, 0);
}

}  // namespace
