// What a scene's frames share is read once per demo load: a frame must still
// see every named track the scene has (with any value, 0 and 1 included),
// none it has not, and a reloaded demo's own settings.
#include <gtest/gtest.h>

#include <string>

#include "render_scripts/render_fixture.h"

namespace {

const char* const kCtx = "nivra_frame_passes.ctx";

double ctx_num(const std::string& field) { return rs_num(std::string(kCtx) + "." + field); }

// The cube demo with the shutter open and, when `tracks`, a view exposure
// keyed from 0 at frame 0 to 2 at frame 20 and a second sun whose light is 1
// (the default an absent track would be read with).
DwDemo demo_with(bool tracks) {
    DwDemo d = rs_cube_demo();
    DwScene& s = d.scenes[0];
    s.mb.enabled = tracks ? 1 : 0;
    s.mb.steps = tracks ? 6 : 1;
    s.mb.shutter = tracks ? 0.25f : 0.0f;
    if (tracks) {
        s.scalars.push_back({"view_exposure", {{0, 0.0f}, {20, 2.0f}}});
        s.scalars.push_back({"sun2_dir_z", {{0, -1.0f}}});
        for (const char* c : {"sun2_color_r", "sun2_color_g", "sun2_color_b"}) s.scalars.push_back({c, {{0, 1.0f}}});
    }
    return d;
}

TEST(SceneFacts, FramesSeeTheLoadedDemosTracksAndShutter) {
    ASSERT_TRUE(rs_scripts());
    {
        LoadedDemo demo(demo_with(true));
        ASSERT_TRUE(demo.ok());
        ASSERT_TRUE(rs_render(10.0f, 64, 36));
        EXPECT_DOUBLE_EQ(ctx_num("view_exposure"), 1.0);
        EXPECT_EQ(rs_eval(std::string(kCtx) + ".sun2"), "true");
        EXPECT_DOUBLE_EQ(ctx_num("sun2_dir[2]"), -1.0);
        EXPECT_DOUBLE_EQ(ctx_num("sun2_col[0]"), 1.0);
        EXPECT_DOUBLE_EQ(ctx_num("shutter.steps"), 6.0);
        EXPECT_DOUBLE_EQ(ctx_num("shutter.shutter"), 0.25);
        EXPECT_DOUBLE_EQ(ctx_num("mb_prev_fr"), 10.0 - 0.25);
        EXPECT_EQ(rs_eval("require('scene_facts').get(0).tracks.view_gamma"), "false");
    }
    // The same scene count, other settings: the reload's own are read.
    LoadedDemo plain(demo_with(false));
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(rs_render(10.0f, 64, 36));
    EXPECT_DOUBLE_EQ(ctx_num("view_exposure"), 0.0);
    EXPECT_DOUBLE_EQ(ctx_num("view_gamma"), 1.0);
    EXPECT_EQ(rs_eval(std::string(kCtx) + ".sun2"), "false");
    EXPECT_DOUBLE_EQ(ctx_num("shutter.enabled"), 0.0);
    EXPECT_DOUBLE_EQ(ctx_num("mb_prev_fr"), 10.0);
}

}  // namespace
