// Host-side timeline: strip choice by channel, half-open ranges, truncation
// toward zero, local frames, and outputs left alone for a bad strip.
#include <gtest/gtest.h>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"

namespace {

// Fills the strips directly, with no file or GL involved. Three scenes make the scene numbers 0 to
// 2 used below valid. Nothing checks the strip capacity, and the caller must unbind the demo and
// free it.
Demo* demo_with_strips(std::initializer_list<Strip> strips) {
    Demo* demo = demo_alloc();
    demo->scene_count = 3;
    for (const Strip& s : strips) demo->strips[demo->strip_count++] = s;
    return demo;
}

// A scene of -1 means that no strip covers the frame.
struct ActiveCase {
    float frame;
    int scene;
};

}  // namespace

TEST(ApiTimeline, HigherChannelWinsAndRangesAreHalfOpen) {
    // A: scene 0, channel 1, 0..100; B: scene 1, channel 2, 50..150.
    Demo* demo = demo_with_strips({{0, 1, 0, 100, 0}, {1, 2, 50, 150, 0}});
    nivra_api_set_demo(demo);
    // Frames are cut toward zero before the lookup: 49.9 becomes 49, still before B, and 149.9
    // becomes 149, B's last frame. -0.5 becomes 0 and so falls in A, while -1.5 becomes -1 and
    // falls in nothing.
    const ActiveCase cases[] = {{0.0f, 0},   {49.0f, 0},   {49.9f, 0},  {50.0f, 1},
                                {149.0f, 1}, {149.9f, 1},  {150.0f, -1}, {1000.0f, -1},
                                {-1.0f, -1}, {-0.5f, 0},   {-1.5f, -1}};
    for (const ActiveCase& c : cases) {
        EXPECT_EQ(nivra_get_active_scene(c.frame), c.scene) << "frame " << c.frame;
    }
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

// At frame 60 two strips share channel 3 and the one stored first, scene 2, wins. At 150 only the
// strip on channel -1 covers the frame, and it does not count.
TEST(ApiTimeline, EqualChannelsKeepTheFirstAndNegativeChannelsNeverWin) {
    Demo* demo = demo_with_strips({{2, 3, 0, 100, 0}, {1, 3, 40, 80, 0}, {0, -1, 0, 200, 0}});
    nivra_api_set_demo(demo);
    EXPECT_EQ(nivra_get_active_scene(60.0f), 2);
    EXPECT_EQ(nivra_get_active_scene(150.0f), -1);
    // Frame 100 lies past a strip ending at gend = 100.
    EXPECT_EQ(nivra_get_active_scene(100.0f), -1);
    // Frames beyond the int range fall in no strip.
    EXPECT_EQ(nivra_get_active_scene(1e20f), -1);
    // Converting a float outside the int range is undefined in C++, so the limits have to be
    // tested before the frame is truncated.
    EXPECT_EQ(nivra_get_active_scene(-1e20f), -1);
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

TEST(ApiTimeline, LocalFrameKeepsTheFraction) {
    Demo* demo = demo_with_strips({{0, 1, 10, 50, 200}});
    nivra_api_set_demo(demo);
    // The strip starts at 10 and its local frames at 200, so 12.5 gives 12.5 - 10 + 200 = 202.5.
    // An index without a strip hands the frame back unchanged.
    EXPECT_FLOAT_EQ(nivra_get_local_frame(12.5f, 0), 202.5f);
    EXPECT_FLOAT_EQ(nivra_get_local_frame(12.5f, 1), 12.5f);
    EXPECT_FLOAT_EQ(nivra_get_local_frame(12.5f, -1), 12.5f);
    nivra_api_set_demo(nullptr);
    demo_free(demo);
}

TEST(ApiTimeline, GetStripWritesOnlyNonNullOutputsAndNothingForABadIndex) {
    Demo* demo = demo_with_strips({{2, 5, 10, 50, 200}});
    nivra_api_set_demo(demo);
    int out[5] = {-7, -7, -7, -7, -7};
    // With one strip loaded, index 1 is already the first bad one.
    for (int bad : {-1, 1, 64, 1000}) {
        nivra_get_strip(bad, &out[0], &out[1], &out[2], &out[3], &out[4]);
        for (int v : out) EXPECT_EQ(v, -7) << "index " << bad;
    }
    nivra_get_strip(0, &out[0], nullptr, &out[2], nullptr, &out[4]);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -7);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], -7);
    EXPECT_EQ(out[4], 200);
    nivra_api_set_demo(nullptr);
    // Index 0 was valid a moment ago, but with no demo bound nothing is written. out[1] shows it:
    // its pointer was null in the call before, so it still holds -7 and would now become 5.
    nivra_get_strip(0, &out[0], &out[1], &out[2], &out[3], &out[4]);
    EXPECT_EQ(out[1], -7);
    demo_free(demo);
}
