// Jitter sequence, projection jitter and the history slots of the temporal
// resolve.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render_scripts/render_fixture.h"

namespace {

double halton_ref(int b, int i) {
    double r = 0, f = 1;
    while (i > 0) {
        f /= b;
        r += f * (i % b);
        i /= b;
    }
    return r;
}

}  // namespace

TEST(Taau, HaltonValues) {
    ASSERT_TRUE(rs_module_state());
    ASSERT_EQ(rs_run("T = require('taau')"), "");
    struct Case {
        int b, i;
        double v;
    } cases[] = {{2, 1, 0.5}, {2, 2, 0.25}, {2, 3, 0.75}, {2, 4, 0.125}, {3, 1, 1.0 / 3},
                 {3, 2, 2.0 / 3}, {3, 3, 1.0 / 9}, {3, 4, 4.0 / 9}, {2, 0, 0.0},
                 {3, 16, 1.0 / 3 + 2.0 / 9 + 1.0 / 27}};  // 16 = 121 in base 3
    for (const Case& c : cases) {
        const std::string call = "T.halton(" + std::to_string(c.b) + ", " + std::to_string(c.i) + ")";
        EXPECT_NEAR(rs_num(call), c.v, 1e-12) << call;
    }
}

// Phase k+1 of the (2, 3) Halton set minus one half; the first call of a run
// is phase 2. Repeating a frame holds the jitter; 16 distinct frames cycle.
TEST(Taau, JitterHoldsOnRepeatedFramesAndCyclesAfterSixteen) {
    ASSERT_TRUE(rs_module_state());
    ASSERT_EQ(rs_run("T = require('taau')\n"
                     "J = {}\n"
                     "local function take(f) local x, y = T.advance_jitter(f); J[#J + 1] = {x, y} end\n"
                     "take(10); take(10); take(10.5); take(10.5); take(10.5)\n"
                     "for f = 11, 26 do take(f) end\n"),
              "");
    auto jx = [](int k) { return rs_num("J[" + std::to_string(k) + "][1]"); };
    auto jy = [](int k) { return rs_num("J[" + std::to_string(k) + "][2]"); };
    EXPECT_NEAR(jx(1), -0.25, 1e-12);
    EXPECT_NEAR(jy(1), 1.0 / 6.0, 1e-12);
    EXPECT_EQ(jx(2), jx(1));  // paused: same frame again
    EXPECT_EQ(jy(2), jy(1));
    EXPECT_NEAR(jx(3), halton_ref(2, 3) - 0.5, 1e-12);  // a fractional frame is a new frame
    EXPECT_NEAR(jy(3), halton_ref(3, 3) - 0.5, 1e-12);
    EXPECT_EQ(jx(5), jx(3));
    // Frames 11..26 continue with phases 4..16, 1, 2, 3: the 16th distinct
    // frame after frame 10 is back at frame 10's phase.
    for (int k = 0; k < 16; ++k) {
        const int phase = (k + 3) % 16 + 1;
        EXPECT_NEAR(jx(6 + k), halton_ref(2, phase) - 0.5, 1e-12) << k;
        EXPECT_NEAR(jy(6 + k), halton_ref(3, phase) - 0.5, 1e-12) << k;
    }
    EXPECT_EQ(jx(6 + 14), jx(1));
    EXPECT_EQ(jy(6 + 14), jy(1));
    // The previous jitter lags until committed.
    EXPECT_EQ(rs_eval("select(1, T.prev_jitter())"), "0");
    ASSERT_EQ(rs_run("T.commit_jitter(0.25, -0.125)"), "");
    EXPECT_EQ(rs_eval("table.concat({T.prev_jitter()}, ',')"), "0.25,-0.125");
}

TEST(Taau, JitterShiftsTheProjection) {
    ASSERT_TRUE(rs_module_state());
    ASSERT_EQ(rs_run("T = require('taau'); ffi = require('ffi')\n"
                     "function jittered(jx, jy, w, h, ortho)\n"
                     "  local p = ffi.new('float[16]')\n"
                     "  for i = 0, 15 do p[i] = i + 1 end\n"
                     "  T.apply_jitter_to_proj(p, jx, jy, w, h, ortho)\n"
                     "  local d = {}\n"
                     "  for i = 0, 15 do\n"
                     "    if math.abs(p[i] - (i + 1)) > 1e-6 then d[#d + 1] = string.format('%d:%.4f', i, p[i] - (i + 1)) end\n"
                     "  end\n"
                     "  return table.concat(d, ' ')\n"
                     "end\n"),
              "");
    struct Case {
        const char* args;
        const char* changed;
    } cases[] = {
        {"0.5, 0, 100, 50, false", "8:0.0100"},
        {"0.5, 0, 100, 50, true", "12:0.0100"},
        {"-0.25, 0.5, 100, 50, false", "8:-0.0050 9:0.0200"},
        {"-0.25, 0.5, 100, 50, true", "12:-0.0050 13:0.0200"},
        {"0.5, 0.5, 0, 50, false", ""},
        {"0.5, 0.5, 100, 0, true", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rs_eval(std::string("jittered(") + c.args + ")"), c.changed) << c.args;
}

// One resolve writes slot taau_idx and flips it; the first resolve after a
// size change copies the current frame, so slot 0 holds this frame's colour.
TEST(Taau, ResolveWritesTheNamedSlotAndFlips) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(rs_render(10.0f, 160, 90));  // sizes settled
    ASSERT_EQ(rs_run("gl = require('gl'); T = require('taau'); P = require('passes')\n"
                     "gl.res.taau_idx = 0\n"
                     "gl.taau_ensure_size(150, 90)\n"  // new size: history absent
                     "P.taau_resolve(150, 90)\n"),
              "");
    EXPECT_EQ(rs_eval("gl.res.taau_idx"), "1");
    EXPECT_EQ(rs_eval("gl.res.taau_first"), "false");
    EXPECT_EQ(rs_eval("T.history_write_lua_idx(gl.res)"), "1");
    // The resolved colour sits in slot 0 (Lua index 1) and equals the HDR
    // target's colour at the same place.
    auto read = [](GLuint fbo, int x, int y) {
        float px[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, px);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px[0];
    };
    const float hdr = read(GLuint(rs_num("gl.res.hdr_fbo")), 80, 45);
    const float written = read(GLuint(rs_num("gl.res.taau_fbo[1]")), 75, 45);
    EXPECT_GT(hdr, 0.5f);
    EXPECT_NEAR(written, hdr, 0.02f);
    ASSERT_EQ(rs_run("P.taau_resolve(150, 90)"), "");
    EXPECT_EQ(rs_eval("gl.res.taau_idx"), "0");
    EXPECT_EQ(rs_eval("T.history_write_lua_idx(gl.res)"), "2");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The host's warm-up renders through a one-pixel scissor: the history it
// leaves behind is not a picture, so the next resolve must start afresh.
// Renders through the scissor and without it, in turn: only full renders
// mark the history present, and a full frame after scissored ones comes out
// as the same frame does after a history reset.
TEST(Taau, ScissoredRenderLeavesTheHistoryAbsent) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    auto render = [](bool scissored) {
        if (scissored) {
            glScissor(0, 0, 1, 1);
            glEnable(GL_SCISSOR_TEST);
        }
        const bool ok = rs_render(10.0f, 160, 90);
        glDisable(GL_SCISSOR_TEST);
        return ok;
    };
    ASSERT_TRUE(render(false));
    EXPECT_EQ(rs_eval("require('gl').res.taau_first"), "false");
    ASSERT_TRUE(render(true));
    EXPECT_EQ(rs_eval("require('gl').res.taau_first"), "true");
    ASSERT_TRUE(render(true));
    EXPECT_EQ(rs_eval("require('gl').res.taau_first"), "true");
    EXPECT_EQ(rs_eval("require('gl').check_error('scissored frames')"), "0");

    // Frame 10 again, fully: the same picture as after an explicit reset.
    ASSERT_TRUE(render(false));
    EXPECT_EQ(rs_eval("require('gl').res.taau_first"), "false");
    std::vector<std::vector<int>> after_scissor, after_reset;
    for (int x : {20, 60, 80, 100, 140}) after_scissor.push_back(rs_pixel(x, 45));
    ASSERT_EQ(rs_run("require('gl').res.taau_first = true"), "");
    ASSERT_TRUE(render(false));
    for (int x : {20, 60, 80, 100, 140}) after_reset.push_back(rs_pixel(x, 45));
    EXPECT_EQ(after_scissor, after_reset);
}
