// The loading, refresh and HUD screens drawn for real and checked at a few
// pixels against colours computed from the layout rules.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/demo.h"
#include "hud/hud_window.h"
#include "nivra_api/nivra_api.h"
#include "scripting/scripting.h"

namespace {

const double TOL = 0.012;

struct Probe {
    int x, y;
    double r, g, b;
};

void expect_probes(const Probe* probes, size_t n, const char* what) {
    for (size_t i = 0; i < n; ++i) {
        const Probe& p = probes[i];
        const Linear c = hw_pixel(p.x, p.y);
        EXPECT_NEAR(c.r, p.r, TOL) << what << " at " << p.x << "," << p.y;
        EXPECT_NEAR(c.g, p.g, TOL) << what << " at " << p.x << "," << p.y;
        EXPECT_NEAR(c.b, p.b, TOL) << what << " at " << p.x << "," << p.y;
    }
}

Probe grey(int x, int y, double v) { return {x, y, v, v, v}; }

TEST(Screens, LoadingScreenBarLabelAndFade) {
    ASSERT_TRUE(hw_start()) << "no GL window (is DISPLAY set?)";
    // 640x400: the bar spans pixels 128..512 across rows 198.4..201.6; the
    // label's first cell ('N', top row, left column) covers 436..440 x 182.4..186.4.
    struct Case {
        float progress, fade;
    };
    const Case cases[] = {{0.5f, 1.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        scripting_draw_loader(c.progress, c.fade);
        const double f = c.fade;
        const double fill_at_200 = c.progress * 1.2 * 320 > 72 ? 0.8 * f : 0.15 * f;
        const double fill_at_450 = c.progress * 1.2 * 320 > 322 ? 0.8 * f : 0.15 * f;
        const Probe probes[] = {
            grey(200, 200, fill_at_200), grey(450, 200, fill_at_450),
            grey(100, 200, 0.0),         grey(200, 190, 0.0),
            grey(437, 184, 0.3 * f),     grey(441, 184, 0.0),  // 'N': 1 0 1
        };
        char what[64];
        snprintf(what, sizeof what, "progress %.1f fade %.1f", c.progress, c.fade);
        expect_probes(probes, sizeof probes / sizeof probes[0], what);
    }
}

TEST(Screens, RefreshScreenLinesAndClampedPercentage) {
    ASSERT_TRUE(hw_start()) << "no GL window (is DISPLAY set?)";
    // Height 400: "REFRESHING..." at scale 4 from (216, 210); the percentage
    // at scale 6 with its bottom at 149.
    scripting_draw_refresh(0.5f);
    const Probe half[] = {
        grey(217, 227, 0.95),  // 'R' top row, left cell
        grey(226, 228, 0.0),   // 'R' top row, right cell unlit
        grey(298, 176, 0.85),  // "50": '5' top row, left cell at x 296
        grey(20, 20, 0.0),
    };
    expect_probes(half, sizeof half / sizeof half[0], "50%");

    scripting_draw_refresh(1.7f);  // clamps to 100
    const Probe full[] = {
        grey(292, 176, 0.85),  // '1' top row, middle cell at x 284 + 6
        grey(286, 176, 0.0),   // '1' top row, left cell unlit
        grey(310, 176, 0.0),   // '0' (not '7') top row, left cell unlit
    };
    expect_probes(full, sizeof full / sizeof full[0], "100%");
}

class Hud : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hw_start()) << "no GL window (is DISPLAY set?)";
        demo_ = hw_demo(2);
        strcpy(demo_->scenes[1].name, "b");
        nivra_api_set_demo(demo_);
    }
    void TearDown() override {
        nivra_api_set_demo(nullptr);
        demo_free(demo_);
    }
    // The HUD over a mid-grey frame at frame 60 (strip 0 active).
    void draw(bool paused) { hw_draw_hud(demo_, 60.0f, paused); }
    Demo* demo_ = nullptr;
};

// Height 400: scale 4; waveform lane 32..72, marker lane 75..81, strip lane
// 84..98, text 104 up; backdrop black at 0.76 over grey 0.5 leaves 0.12.
const double BACKDROP = 0.5 * 0.24;

double over(double src, double alpha, double dst) { return src * alpha + dst * (1.0 - alpha); }

TEST_F(Hud, PlayheadStripsAndTimeCode) {
    draw(false);
    const Probe probes[] = {
        grey(300, 200, 0.5),                                        // above the HUD
        grey(300, 78, BACKDROP),                                    // marker lane, no cuts
        grey(159, 78, over(0.0, 0.7, BACKDROP)),                    // frame 60 of 240: column 159
        grey(160, 78, over(1.0, 0.92, BACKDROP)),                   // white line beside it
        grey(161, 78, over(1.0, 0.92, BACKDROP)),
        grey(163, 78, BACKDROP),
        {100, 90, 0.35, 0.60, 0.90},                                // active strip, opaque
        {500, 90, over(0.90, 0.72, BACKDROP), over(0.55, 0.72, BACKDROP), over(0.25, 0.72, BACKDROP)},
        grey(100, 82, over(1.0, 0.95, BACKDROP)),                   // underline below the lane
        grey(11, 121, 0.90),                                        // "00:02+13": '0' top middle
        {171, 121, 0.65 + 0.35 * 0.35, 0.65 + 0.35 * 0.60, 0.65 + 0.35 * 0.90},  // "SCN0": 'S'
        grey(529, 121, BACKDROP),                                   // no PAUSED
    };
    expect_probes(probes, sizeof probes / sizeof probes[0], "HUD");

    draw(true);
    const Probe paused[] = {{529, 121, 0.95, 0.72, 0.20}};  // 'P' top row, left cell
    expect_probes(paused, 1, "PAUSED");
}

TEST_F(Hud, WaveformLane) {
    // Without samples: one grey line across the lane's middle (row 52).
    ASSERT_EQ(hw_eval("(upload_waveform(nil, 0) or 'ok')"), "ok");
    draw(false);
    const Probe empty[] = {grey(300, 52, over(0.3, 0.6, BACKDROP)), grey(300, 50, BACKDROP)};
    expect_probes(empty, 2, "no waveform");

    // Amplitude 0.5: bars 20 pixels high, centred in the 40-pixel lane.
    float bins[512];
    for (float& b : bins) b = 0.5f;
    scripting_upload_waveform(bins, 512);
    draw(false);
    const double bar = over(0.45 + 0.35 * 0.5, 0.85, BACKDROP);
    const Probe full[] = {grey(300, 43, bar), grey(300, 61, bar), grey(300, 40, BACKDROP),
                          grey(300, 63, BACKDROP)};
    expect_probes(full, 4, "waveform 0.5");
}

// A failing span of the flash check, frames 150..179 of 240 at width 640,
// covers columns 400..479 over the top 4 rows of the strip lane (94..97),
// over strip 1 (inactive); below the band the strip keeps its colour.
TEST_F(Hud, FlashSpansOnTheStripLane) {
    const float pairs[2] = {150, 179};
    scripting_upload_flash_spans(pairs, 1);
    draw(false);
    const double sr = over(0.90, 0.72, BACKDROP), sg = over(0.55, 0.72, BACKDROP), sb = over(0.25, 0.72, BACKDROP);
    const Probe probes[] = {
        {440, 96, over(0.95, 0.95, sr), over(0.10, 0.95, sg), over(0.10, 0.95, sb)},
        {400, 94, over(0.95, 0.95, sr), over(0.10, 0.95, sg), over(0.10, 0.95, sb)},
        {479, 97, over(0.95, 0.95, sr), over(0.10, 0.95, sg), over(0.10, 0.95, sb)},
        {440, 92, sr, sg, sb},
        {399, 96, sr, sg, sb},
        {480, 96, sr, sg, sb},
    };
    expect_probes(probes, sizeof probes / sizeof probes[0], "flash span");

    scripting_upload_flash_spans(nullptr, 0);
    draw(false);
    const Probe cleared[] = {{440, 96, sr, sg, sb}};
    expect_probes(cleared, 1, "no flash spans");
}

}  // namespace
