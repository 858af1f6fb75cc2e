// The HUD information table, the script-side timeline module against the
// host's accessors, and the verification pass under a real window.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "script_fixture.h"
#include "scripting/scripting.h"
#include "window/window.h"
#include "support/gl_context.h"

namespace {

// Scene 0 "alpha" with cuts at local frames 0, 30, 90 (cameras c0, c1, c2);
// scene 1 "beta" without cuts. Strip 0 shows scene 0 from local 0 at global
// 0..60 on channel 1; strip 1 shows scene 0 again from local 30 at global
// 100..200 on channel 1; strip 2 shows scene 1 at 40..120 on channel 2.
Demo* make_demo() {
    Demo* demo = demo_alloc();
    demo->fps = 0.0f;  // reads as 24 in the HUD
    demo->frame_start = 0;
    demo->frame_end = 200;
    demo->scene_count = 2;
    Scene& a = demo->scenes[0];
    snprintf(a.name, sizeof a.name, "alpha");
    a.cut_count = 3;
    const int cuts[3] = {0, 30, 90};
    for (int i = 0; i < 3; ++i) {
        a.cut_frames[i] = cuts[i];
        snprintf(a.cut_names[i], sizeof a.cut_names[i], "c%d", i);
    }
    snprintf(demo->scenes[1].name, sizeof demo->scenes[1].name, "beta");
    demo->strips[0] = Strip{0, 1, 0, 60, 0};
    demo->strips[1] = Strip{0, 1, 100, 200, 30};
    demo->strips[2] = Strip{1, 2, 40, 120, 0};
    demo->strip_count = 3;
    return demo;
}

class ScriptHud : public ::testing::Test {
protected:
    void start(const std::string& body) {
        dir_ = std::make_unique<TempDir>("hud");
        dir_->write("main.lua", lua_prelude() + body);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(scripting_init_vm(dir_->path().c_str()));
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        scripting_shutdown();
        nivra_api_set_demo(nullptr);
    }
    std::unique_ptr<TempDir> dir_;
};

const char* const kHudScript =
    "function draw_hud(t)\n"
    "  local s = {}\n"
    "  for _, k in ipairs{'frame', 'frame_start', 'frame_end', 'fps', 'paused', 'win_w', 'win_h',\n"
    "                      'active_scene_idx'} do s[#s + 1] = k .. '=' .. tostring(t[k]) end\n"
    "  for i, st in ipairs(t.strips) do\n"
    "    s[#s + 1] = 'strip' .. i .. '=' .. st.global_start .. '..' .. st.global_end .. '@' .. st.scene_index\n"
    "  end\n"
    "  for i = 1, #t.cut_frames do\n"
    "    s[#s + 1] = 'cut=' .. t.cut_frames[i] .. '/' .. t.cut_scene[i] .. '/' .. t.cut_cam_names[i]\n"
    "  end\n"
    "  s[#s + 1] = 'names=' .. t.scene_names[0] .. ',' .. t.scene_names[1]\n"
    "  HUD = table.concat(s, ' ')\n"
    "end\n";

}  // namespace

TEST_F(ScriptHud, InformationTable) {
    start(kHudScript);
    Demo* demo = make_demo();
    scripting_draw_hud(demo, 50.5f, true, 800, 600);
    // Strip 1 maps cut 30 to global 100 and cut 90 to 160; cut 0 (global 70)
    // lies before it and is left out. Frame 50.5 is covered by strips 0 and 2;
    // channel 2 wins.
    EXPECT_EQ(host_eval("HUD"),
              "frame=50.5 frame_start=0 frame_end=200 fps=24 paused=true win_w=800 win_h=600 "
              "active_scene_idx=1 strip1=0..60@0 strip2=100..200@0 strip3=40..120@1 "
              "cut=0/0/c0 cut=30/0/c1 cut=100/0/c1 cut=160/0/c2 names=alpha,beta");
    // Frames compare as floats against the strip ranges.
    scripting_draw_hud(demo, 39.5f, false, 1, 1);
    EXPECT_NE(host_eval("HUD").find("active_scene_idx=0 "), std::string::npos);
    scripting_draw_hud(demo, 250.0f, false, 1, 1);
    EXPECT_NE(host_eval("HUD").find("active_scene_idx=-1 "), std::string::npos);
    host_eval("(function() HUD = 'untouched' end)()");
    scripting_draw_hud(nullptr, 0.0f, false, 1, 1);
    EXPECT_EQ(host_eval("HUD"), "untouched");
    demo_free(demo);
}

TEST_F(ScriptHud, TimelineModuleMatchesTheHost) {
    start("local ffi = require('ffi')\n"
          "local C = require('ffi_decls').C\n"
          "tl = require('timeline')\n"
          "demo = tl.make()\n");
    EXPECT_EQ(host_eval("demo.fps .. ' ' .. demo.scene_count .. ' ' .. demo.strip_count"), "60 0 0");
    Demo* demo = make_demo();
    demo->fps = 25.0f;
    nivra_api_set_demo(demo);
    host_eval("tl.cache(demo)");
    EXPECT_EQ(host_eval("demo.fps .. ' ' .. demo.scene_count .. ' ' .. demo.strip_count .. ' ' .. "
                        "demo.frame_end .. ' ' .. demo.scenes[0].name .. ' ' .. "
                        "demo.scenes[0].cam_cut_count .. ' ' .. demo.scenes[1].cam_cut_count"),
              "25 2 3 200 alpha 3 0");
    EXPECT_EQ(host_eval("demo.strips[1].sstart .. ' ' .. demo.strips[2].channel"), "30 2");

    struct Case {
        float frame;
        const char* script;  // "strip scene"
        int host_scene;
    };
    // Script side floors, host side truncates: they differ only below zero.
    const Case cases[] = {{0.0f, "0 0", 0},     {39.9f, "0 0", 0},   {40.0f, "2 1", 1},
                          {119.5f, "2 1", 1},   {120.0f, "1 0", 0},  {199.0f, "1 0", 0},
                          {200.0f, "-1 -1", -1}, {-0.5f, "-1 -1", 0}, {60.0f, "2 1", 1}};
    for (const Case& c : cases) {
        char expr[128];
        snprintf(expr, sizeof expr, "(function() local a, b = tl.find_active(demo, %.9g) "
                 "return a .. ' ' .. b end)()", c.frame);
        EXPECT_EQ(host_eval(expr), c.script) << c.frame;
        EXPECT_EQ(nivra_get_active_scene(c.frame), c.host_scene) << c.frame;
    }
    // Fractions reach the scene: global 112.5 in strip 1 (gstart 100, sstart 30).
    EXPECT_EQ(host_eval("tl.local_frame(demo, 112.5, 1)"), "42.5");
    EXPECT_FLOAT_EQ(nivra_get_local_frame(112.5f, 1), 42.5f);

    // A smaller demo keeps the old entries beyond the new counts.
    demo->strip_count = 1;
    host_eval("tl.cache(demo)");
    EXPECT_EQ(host_eval("demo.strip_count .. ' ' .. tostring(demo.strips[2] ~= nil)"), "1 true");
    demo_free(demo);
}

TEST_F(ScriptHud, VerifyCountsStaticFrames) {
    testing::internal::CaptureStdout();
    // The pass renders at 1280x720: a smaller window would leave part of the
    // hashed area outside the framebuffer, where pixels are undefined.
    ASSERT_TRUE(test_retry_display([] { return window_init(1280, 720, "nivra", false, 0); }));
    testing::internal::GetCapturedStdout();
    // Frames 0..2 black, 3..4 white: frames 1, 2 and 4 repeat their predecessor.
    start("local C = require('ffi_decls').C\n"
          "function on_render(f)\n"
          "  local v = f >= 3 and 1 or 0\n"
          "  C.nivra_gl_clear_color(v, v, v, 1) C.nivra_gl_clear_ex(0x4000)\n"
          "  SEEN = (SEEN or '') .. math.floor(C.nivra_get_play_state().frame)\n"
          "end\n");
    Demo* demo = demo_alloc();
    demo->frame_start = 0;
    demo->frame_end = 5;
    testing::internal::CaptureStdout();
    scripting_verify_frames(demo);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n[verify] Rendering 5 frames via Lua at 1280x720...\n", 0), 0u) << out;
    EXPECT_NE(out.find("  [1/5] hash="), std::string::npos) << out;
    EXPECT_NE(out.find("  [5/5] hash="), std::string::npos) << out;
    EXPECT_NE(out.find("\n[verify] 5 frames rendered, 3 static (identical to prev)\n\n"),
              std::string::npos) << out;
    EXPECT_EQ(host_eval("SEEN"), "01234");
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 1280);  // restored to the framebuffer size
    demo_free(demo);
    window_shutdown();
}
