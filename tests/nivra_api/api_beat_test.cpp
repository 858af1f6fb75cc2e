// The beat and bar of a frame: none without a grid, the detected grid, and
// the timeline's grid winning over it (an unusable one does not).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/demo.h"
#include "nivra_api/api_beat.h"

namespace {

// A demo with one scene, set as the API's current demo for as long as the object lives. The keys
// and tracks are members, so the scene only borrows them.
struct BeatDemo {
    Demo* demo = demo_alloc();
    ScalarKey keys[3][1] = {};
    ScalarTrack tracks[3] = {};

    BeatDemo() {
        demo->fps = 24.0f;
        // Music time counts from this frame, not from the scene's start at 5; the two differ so
        // that a mix-up shifts every beat.
        demo->frame_start = 10;
        demo->frame_end = 2000;
        demo->scene_count = 1;
        demo->scenes[0].frame_start = 5;
        nivra_api_set_demo(demo);
    }
    // The timeline's grid as the importer writes it: one key per track.
    void override_with(float bpm, float offset, float per_bar) {
        const char* names[3] = {"beat_bpm", "beat_offset", "beats_per_bar"};
        const float values[3] = {bpm, offset, per_bar};
        for (int i = 0; i < 3; ++i) {
            // The tracks start zeroed and the last byte is never written, so the name stays
            // terminated.
            strncpy(tracks[i].name, names[i], sizeof tracks[i].name - 1);
            keys[i][0] = {5, values[i]};
            tracks[i].keys = keys[i];
            tracks[i].key_count = 1;
        }
        demo->scenes[0].scalars = tracks;
        demo->scenes[0].scalar_count = 3;
    }
    ~BeatDemo() {
        // The tracks belong to this object and not to the demo, so they are detached before
        // demo_free; the API's pointers are cleared first as well.
        demo->scenes[0].scalars = nullptr;
        demo->scenes[0].scalar_count = 0;
        nivra_api_set_detected_beats(nullptr);
        nivra_api_set_demo(nullptr);
        demo_free(demo);
    }
};

struct FrameCase {
    float frame;
    double beat, bar;
};

void expect_positions(int source, std::initializer_list<FrameCase> cases) {
    for (const FrameCase& c : cases) {
        // Start values no case expects, so a position that is not written fails the comparison.
        double beat = -99, bar = -99;
        EXPECT_EQ(nivra_beat_at(c.frame, &beat, &bar), source) << c.frame;
        EXPECT_NEAR(beat, c.beat, 1e-5) << c.frame;
        EXPECT_NEAR(bar, c.bar, 1e-5) << c.frame;
    }
}

}  // namespace

TEST(ApiBeat, NoGridGivesZeros) {
    nivra_api_set_demo(nullptr);
    double beat = 5, bar = 5, bpm = 5, first = 5;
    int per_bar = 5;
    EXPECT_EQ(nivra_beat_at(100.0f, &beat, &bar), 0);
    EXPECT_EQ(beat, 0.0);
    EXPECT_EQ(bar, 0.0);
    EXPECT_EQ(nivra_beat_grid(&bpm, &first, &per_bar), 0);
    EXPECT_EQ(per_bar, 0);
    // A demo alone, with neither a detected grid nor tracks, still has no beat.
    BeatDemo d;
    expect_positions(0, {{100.0f, 0, 0}});
    EXPECT_EQ(nivra_beat_at(100.0f, nullptr, nullptr), 0);
}

TEST(ApiBeat, DetectedGridMapsFramesThroughTheDemoStart) {
    BeatDemo d;
    BeatGrid g;
    // At 120 beats per minute from 0.5 s, frame 34 is (34 - 10) / 24 = 1 s, which is 0.5 s or one
    // beat after the first, a quarter of a four-beat bar. Frame 10 is 0 s and so beat -1.
    ASSERT_TRUE(beat_grid_make(120.0, 0.5, 4, BEAT_SOURCE_DETECTED, &g));
    nivra_api_set_detected_beats(&g);
    // Music time = (frame - 10) / 24.
    expect_positions(BEAT_SOURCE_DETECTED, {{22.0f, 0, 0}, {34.0f, 1, 0.25}, {10.0f, -1, -0.25}, {124.0f, 8.5, 2.125}});
    double bpm = 0, first = 0;
    int per_bar = 0;
    EXPECT_EQ(nivra_beat_grid(&bpm, &first, &per_bar), BEAT_SOURCE_DETECTED);
    EXPECT_EQ(bpm, 120.0);
    EXPECT_EQ(first, 0.5);
    EXPECT_EQ(per_bar, 4);
    // A frame that is not a number has no position even though a grid is set.
    EXPECT_EQ(nivra_beat_at(NAN, nullptr, nullptr), 0);
}

TEST(ApiBeat, TimelineGridWinsOverDetection) {
    BeatDemo d;
    BeatGrid g;
    beat_grid_make(120.0, 0.5, 4, BEAT_SOURCE_DETECTED, &g);
    nivra_api_set_detected_beats(&g);
    d.override_with(90.0f, 0.0f, 3.0f);
    // Frame 58 is 48 / 24 = 2 s; at 90 beats per minute that is beat 3, one full bar of three.
    expect_positions(BEAT_SOURCE_TIMELINE, {{10.0f, 0, 0}, {26.0f, 1, 1.0 / 3}, {58.0f, 3, 1}});
    double bpm = 0, first = 1;
    int per_bar = 0;
    EXPECT_EQ(nivra_beat_grid(&bpm, &first, &per_bar), BEAT_SOURCE_TIMELINE);
    EXPECT_FLOAT_EQ(bpm, 90.0);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(per_bar, 3);
    // Without beats per bar the bar has four; an unusable tempo leaves the detected grid.
    d.override_with(90.0f, 0.0f, 0.0f);
    expect_positions(BEAT_SOURCE_TIMELINE, {{26.0f, 1, 0.25}});
    d.override_with(-90.0f, 0.0f, 3.0f);
    expect_positions(BEAT_SOURCE_DETECTED, {{34.0f, 1, 0.25}});
    // Far beyond what an int can hold; the bar length is limited to the maximum and the grid stays
    // usable.
    d.override_with(90.0f, 0.0f, 1e30f);
    EXPECT_EQ(nivra_beat_grid(nullptr, nullptr, &per_bar), BEAT_SOURCE_TIMELINE);
    EXPECT_EQ(per_bar, BEAT_MAX_PER_BAR);
}
