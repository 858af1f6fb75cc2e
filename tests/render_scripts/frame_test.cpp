// The frame driver end to end: real frames of writer-made demos rendered by
// the repository's scripts and shaders, read back from the window.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render_scripts/render_fixture.h"
#include "scripting/scripting.h"

namespace {

// 8-bit code of linear value v after the window's sRGB encoding.
int srgb_code(double v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return int(std::lround(s * 255.0));
}

void expect_near_rgb(const std::vector<int>& px, int r, int g, int b, int tol, const char* what) {
    EXPECT_NEAR(px[0], r, tol) << what;
    EXPECT_NEAR(px[1], g, tol) << what;
    EXPECT_NEAR(px[2], b, tol) << what;
}

}  // namespace

// With no lights and no environment a surface is lit by the fixed direction
// (1, -2, 3): base * (0.15 + 0.85 max(N.L, 0)). The cube's front face looks
// along +Z at the camera; the tonemap at default parameters passes the value
// through and the window encodes it as sRGB.
TEST(FrameDriver, UnlitCubeFaceHasTheFallbackShade) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rs_render(10.0f, 160, 90));
    const double shade = 0.15 + 0.85 * 3.0 / std::sqrt(14.0);
    const int code = srgb_code(shade);
    expect_near_rgb(rs_pixel(80, 45), code, code, code, 3, "centre of the front face");
    expect_near_rgb(rs_pixel(2, 2), 0, 0, 0, 1, "corner: nothing drawn, no environment");
}

// Strips cover frames 0..9 and 20..29: frame 15 shows nothing, even right
// after a frame that drew the cube.
TEST(FrameDriver, FrameInAGapBetweenStripsIsBlack) {
    ASSERT_TRUE(rs_scripts());
    DwDemo d = rs_cube_demo();
    d.strips = {{0, 1, 0, 10, 0}, {0, 1, 20, 30, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(rs_render(5.0f, 160, 90));
    EXPECT_GT(rs_pixel(80, 45)[0], 100);
    ASSERT_TRUE(rs_render(15.0f, 160, 90));
    for (int y : {1, 45, 88}) {
        for (int x : {1, 80, 158}) expect_near_rgb(rs_pixel(x, y), 0, 0, 0, 0, "gap frame");
    }
    ASSERT_TRUE(rs_render(25.0f, 160, 90));
    EXPECT_GT(rs_pixel(80, 45)[0], 100);
}

// From 1440 output lines up the scene renders at half size in each
// direction and the resolve brings it back to the output size.
TEST(FrameDriver, InternalSizeHalvesFrom1440Lines) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    struct Case {
        int w, h, iw, ih;
    } cases[] = {{2560, 1440, 1280, 720}, {2560, 1439, 2560, 1439}, {1281, 2000, 640, 1000},
                 {160, 90, 160, 90}};
    for (const Case& c : cases) {
        ASSERT_TRUE(rs_render(10.0f, c.w, c.h));
        const std::string tag = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(rs_eval("require('gl').res.hdr_w .. 'x' .. require('gl').res.hdr_h"),
                  std::to_string(c.iw) + "x" + std::to_string(c.ih)) << tag;
        EXPECT_EQ(rs_eval("require('gl').res.ssao_w .. 'x' .. require('gl').res.ssao_h"),
                  std::to_string(c.iw) + "x" + std::to_string(c.ih)) << tag;
        EXPECT_EQ(rs_eval("require('gl').res.taau_w .. 'x' .. require('gl').res.taau_h"), tag);
    }
}
