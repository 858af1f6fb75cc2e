// The beat grid on the HUD: ticks and bar lines drawn at the beats' columns
// (pixels read back), the "bar:beat" and tempo text, and the bar starts that
// Page Up and Page Down jump to.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/demo.h"
#include "hud/hud_window.h"
#include "hud/script_eval.h"
#include "nivra_api/api_beat.h"
#include "scripting/scripting.h"

namespace {

const double TOL = 0.012;
// Height 400: waveform lane 32..71; backdrop black at 0.76 over grey 0.5.
const double BACKDROP = 0.5 * 0.24;
const double TICK[3] = {0.45, 0.75, 1.0};

double over(double src, double alpha, double dst) { return src * alpha + dst * (1.0 - alpha); }

class HudBeats : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hw_start()) << "no GL window (is DISPLAY set?)";
        demo_ = hw_demo(1);
        nivra_api_set_demo(demo_);
        // 120 BPM from 0.25 s: beat k at frame 6 + 12 k, bars every 4 beats.
        BeatGrid g;
        ASSERT_TRUE(beat_grid_make(120.0, 0.25, 4, BEAT_SOURCE_DETECTED, &g));
        nivra_api_set_detected_beats(&g);
    }
    void TearDown() override {
        nivra_api_set_detected_beats(nullptr);
        nivra_api_set_demo(nullptr);
        demo_free(demo_);
    }
    void draw(float frame) {
        ASSERT_EQ(hw_eval("(upload_waveform(nil, 0) or 'ok')"), "ok");
        hw_draw_hud(demo_, frame, false);
    }
    void expect_pixel(int x, int y, double alpha, const char* what) {
        const Linear c = hw_pixel(x, y);
        const double want[3] = {over(TICK[0], alpha, BACKDROP), over(TICK[1], alpha, BACKDROP),
                                over(TICK[2], alpha, BACKDROP)};
        EXPECT_NEAR(c.r, alpha > 0 ? want[0] : BACKDROP, TOL) << what << " at " << x << "," << y;
        EXPECT_NEAR(c.g, alpha > 0 ? want[1] : BACKDROP, TOL) << what << " at " << x << "," << y;
        EXPECT_NEAR(c.b, alpha > 0 ? want[2] : BACKDROP, TOL) << what << " at " << x << "," << y;
    }
    Demo* demo_ = nullptr;
};

// Column of a frame on the 640-pixel timeline of 240 frames.
int column(double frame) { return (int)(frame / 240.0 * 639.0 + 0.5); }

TEST_F(HudBeats, TicksAtTheBeatsAndBarLinesAtTheBars) {
    draw(0.0f);
    // Beat ticks: 8 rows at the lane's top (64..71) and bottom (32..39) edges.
    for (int k : {1, 2, 3, 5, 9, 18, 19}) {
        const int x = column(6 + 12 * k);
        expect_pixel(x, 35, 0.75, "beat tick, bottom");
        expect_pixel(x, 68, 0.75, "beat tick, top");
        expect_pixel(x, 50, 0.0, "no line across at a beat");
        expect_pixel(x + 3, 35, 0.0, "between beats");
    }
    // Bar lines across the lane at beats 0, 4, 8, 12, 16.
    for (int k : {0, 4, 8, 12, 16}) {
        const int x = column(6 + 12 * k);
        for (int y : {33, 45, 58, 70}) expect_pixel(x, y, 0.9, "bar line");
        expect_pixel(x - 2, 45, 0.0, "beside a bar line");
    }
}

TEST_F(HudBeats, BarBeatAndTempoBesideTheTimeCode) {
    // Frame 60 is 2.5 s: beat 4.5, so bar 1 (counted from 0), its first beat.
    EXPECT_EQ(hw_eval("require('beat_grid').label(require('beat_grid').grid(), 60, 0, 24)"), "1:1");
    draw(60.0f);
    // "1:1 120.0 BPM" starts 10 cells of 16 pixels after the time code's x of
    // 6: the '1' lights its middle cell in the top row (y 121).
    const Linear one = hw_pixel(6 + 160 + 5, 121);
    EXPECT_NEAR(one.r, 0.65, TOL);
    EXPECT_NEAR(one.g, 0.82, TOL);
    EXPECT_NEAR(one.b, 1.0, TOL);
    const Linear gap = hw_pixel(6 + 160 + 1, 121);  // its left cell is dark
    EXPECT_NEAR(gap.b, BACKDROP, TOL);
}

TEST(BeatGridRules, LabelsTicksAndBarTargets) {
    const std::string g = "local bg = require('beat_grid'); local g = {bpm = 120, first = 0.25, per_bar = 4}; ";
    struct Case {
        const char* expr;
        const char* want;
    };
    const Case cases[] = {
        {"bg.label(g, 6, 0, 24)", "0:1"},
        {"bg.label(g, 17.9, 0, 24)", "0:1"},
        {"bg.label(g, 18, 0, 24)", "0:2"},
        {"bg.label(g, 54, 0, 24)", "1:1"},
        {"bg.label(g, 0, 0, 24)", "-1:4"},  // before the first beat
        {"bg.label({bpm = 90, first = 0, per_bar = 3}, 48, 0, 24)", "1:1"},
        {"bg.bpm_text({bpm = 127.96})", "128.0 BPM"},
        // Bar starts at frames 6, 54, 102, ...: back from 60 goes to 54, from
        // 54 (on the start) to 6, and not before the demo's start.
        {"bg.bar_target(g, -1, 60, 60, 0, 240, 24)", "54"},
        {"bg.bar_target(g, -1, 54, 54, 0, 240, 24)", "6"},
        {"bg.bar_target(g, -1, 6, 6, 0, 240, 24)", "nil"},
        {"bg.bar_target(g, 1, 60, 60, 0, 240, 24)", "102"},
        {"bg.bar_target(g, 1, 54, 54, 0, 240, 24)", "102"},
        {"bg.bar_target(g, 1, 200, 200, 0, 240, 24)", "nil"},
        {"bg.bar_target(nil, 1, 60, 60, 0, 240, 24)", "nil"},
        // Ticks: every beat when 3 pixels apart or more, else only bars, else none.
        {"bg.ticks(g, 0, 240, 24, 640).n", "20"},
        {"bg.ticks(g, 0, 4800, 24, 640).n", "100"},
        {"bg.ticks(g, 0, 4800, 24, 640).bar[2]", "true"},
        {"bg.ticks(g, 0, 240000, 24, 640).n", "0"},
        {"bg.ticks(nil, 0, 240, 24, 640).n", "0"},
        {"bg.ticks(g, 0, 240, 24, 640).x[2]", "48"},  // frame 18 of 240 on 640 columns
    };
    for (const Case& c : cases) EXPECT_EQ(script_eval(g + "return " + c.expr), c.want) << c.expr;
}

}  // namespace
