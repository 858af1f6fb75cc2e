// Motion blur through the real scripts and shaders: the shutter-interval
// velocity the refresh writes, the length and direction of the smear in the
// window, the switches that turn it off, and what it must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mb_fixture.h"
#include "mbdemo/mb_showcase.h"

using namespace render_test;
using namespace mb_test;

namespace {

const int FRAME = 10;  // local frame of every render: moving quad and camera centred

int code_diff(const Frame& a, const Frame& b) {
    int n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) n += a.rgb[i] != b.rgb[i];
    return n;
}

// Columns [left, right] of the bright quad in row y (codes above the middle
// of the wall's and the quad's), or false when the row misses it.
bool quad_span(const Frame& f, int y, int* left, int* right) {
    *left = -1;
    for (int x = 0; x < WIN_W; ++x) {
        if (f.at(x, y, 1) > 160) {
            if (*left < 0) *left = x;
            *right = x;
        }
    }
    return *left >= 0;
}

// How far the smear reaches beyond the quad's edges in the sharp image, as
// the largest distance in pixels over the rows through the quad; `ahead` is
// along the motion (+x).
void smear_reach(const Frame& sharp, const Frame& blurred, int* ahead, int* behind) {
    *ahead = *behind = 0;
    for (int y = WIN_H / 2 - 15; y <= WIN_H / 2 + 15; ++y) {
        int l, r;
        if (!quad_span(sharp, y, &l, &r)) continue;
        const int wall = sharp.at(2, y, 1);
        for (int x = r + 1; x < WIN_W; ++x)
            if (std::abs(blurred.at(x, y, 1) - wall) > 8) *ahead = std::max(*ahead, x - r);
        for (int x = l - 1; x >= 0; --x)
            if (std::abs(blurred.at(x, y, 1) - wall) > 8) *behind = std::max(*behind, l - x);
    }
}

}  // namespace

// The refresh measures motion over the shutter: the quad's velocity is the
// shutter's share of its frame-to-frame motion, while the temporal resolve
// has already used the frame-to-frame vectors (its result does not depend on
// the refresh; a frame where both velocities differ).
TEST(MotionBlur, RefreshWritesShutterVelocityAfterTheResolve) {
    ASSERT_TRUE(ready());
    const float speed = 0.6f;
    Shutter mb;
    mb.shutter = 0.5f;
    DwDemo d = base_demo();
    add_moving_quad_scene(&d, mb, speed);
    d.strips = {{0, 1, 0, 40, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());

    int w, h, vw, vh;
    Frame f;
    ASSERT_TRUE(render(FRAME, &f, 3));
    const std::vector<float> resolved_on = read_rgba(resolved_tex(), &w, &h);
    const std::vector<float> vel_on = read_velocity(&vw, &vh);
    set_user_switch("false");
    const bool ok = render(FRAME, &f, 3);
    set_user_switch("nil");
    ASSERT_TRUE(ok);
    const std::vector<float> resolved_off = read_rgba(resolved_tex(), &w, &h);
    const std::vector<float> vel_off = read_velocity(&vw, &vh);

    ASSERT_EQ(vw, WIN_W);
    ASSERT_EQ(vh, WIN_H);
    EXPECT_TRUE(resolved_on == resolved_off) << "the refresh changed the temporal resolve";

    // Window centre: on the quad. Frame-to-frame and shutter motion along x.
    const size_t c = (size_t(WIN_H / 2) * WIN_W + WIN_W / 2) * 2;
    const double frame_uv = speed * px_per_unit_at_5() / WIN_W;
    EXPECT_NEAR(vel_off[c], frame_uv, 0.02 * frame_uv);
    EXPECT_NEAR(vel_on[c], mb.shutter * frame_uv, 0.02 * frame_uv);
    EXPECT_NEAR(vel_on[c + 1], 0.0, 1e-3);
    // The still wall and the empty corners read (0, 0) after the refresh.
    EXPECT_NEAR(vel_on[0], 0.0, 1e-5);
    EXPECT_NEAR(vel_on[1], 0.0, 1e-5);
}

// A quad moving sideways smears over the still wall around it: the shutter
// position decides on which side and how far (the gather runs over
// [-1, 0], [-0.5, 0.5] or [0, 1] times the shutter motion).
TEST(MotionBlur, SmearLengthAndSideFollowTheShutterPosition) {
    ASSERT_TRUE(ready());
    const float speed = 0.6f, shutter = 1.0f;
    const double motion = speed * shutter * px_per_unit_at_5();  // pixels over the shutter
    const struct {
        int position;
        double ahead, behind;
    } cases[] = {{0, motion, 0}, {1, motion / 2, motion / 2}, {2, 0, motion}};
    DwDemo d = base_demo();
    Shutter off;
    off.enabled = 0;
    add_moving_quad_scene(&d, off, speed);
    d.strips = {{0, 1, 0, 20, 0}};
    for (const auto& c : cases) {
        Shutter mb;
        mb.shutter = shutter;
        mb.position = c.position;
        mb.steps = 32;
        add_moving_quad_scene(&d, mb, speed);
        d.strips.push_back({int(d.scenes.size()) - 1, 1, 20 * int(d.strips.size()), 20 * int(d.strips.size()) + 20, 0});
    }
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    Frame sharp;
    ASSERT_TRUE(render(FRAME, &sharp, 1));
    save_still(sharp, "mb_quad_sharp");
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        Frame blurred;
        ASSERT_TRUE(render(20.0f * (i + 1) + FRAME, &blurred, 1));
        save_still(blurred, ("mb_quad_position" + std::to_string(c.position)).c_str());
        int ahead, behind;
        smear_reach(sharp, blurred, &ahead, &behind);
        // Sample positions are staggered per pixel by up to one step; pixel
        // centres and the projection's jitter add up to a pixel each way.
        EXPECT_GE(ahead, c.ahead - 1.5) << "position " << c.position;
        EXPECT_LE(ahead, c.ahead + 1.0) << "position " << c.position;
        EXPECT_GE(behind, c.behind - 1.5) << "position " << c.position;
        EXPECT_LE(behind, c.behind + 1.0) << "position " << c.position;
        // The quad itself and the wall above and below it stay as they were.
        for (int x = 0; x < WIN_W; ++x) {
            EXPECT_EQ(blurred.at(x, 2, 1), sharp.at(x, 2, 1)) << x;
            EXPECT_EQ(blurred.at(x, WIN_H - 3, 1), sharp.at(x, WIN_H - 3, 1)) << x;
        }
        EXPECT_EQ(blurred.at(WIN_W / 2, WIN_H / 2, 1), sharp.at(WIN_W / 2, WIN_H / 2, 1));
    }
}

// A camera pan moves every pixel: the wall's edge turns into a ramp as wide
// as the shutter motion, or as max_pixels when that is shorter.
TEST(MotionBlur, PanRampWidthIsTheMotionCappedAtMaxPixels) {
    ASSERT_TRUE(ready());
    const struct {
        double motion_px;
        float max_pixels;
        double width;
    } cases[] = {{20, 64, 20}, {40, 64, 40}, {100, 32, 32}};
    DwDemo d = base_demo();
    const float shutter = 0.5f;
    for (const auto& c : cases) {
        Shutter mb;
        mb.shutter = shutter;
        mb.steps = 32;
        mb.max_pixels = c.max_pixels;
        add_pan_scene(&d, mb, float(c.motion_px / px_per_unit_at_5() / shutter));
        const int i = int(d.scenes.size()) - 1;
        d.strips.push_back({i, 1, 20 * i, 20 * i + 20, 0});
    }
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        Frame f;
        ASSERT_TRUE(render(20.0f * i + FRAME, &f, 1));
        save_still(f, ("mb_pan_" + std::to_string(int(c.motion_px))).c_str());
        // Measured on the blurred image itself: the window's sRGB codes hide
        // a single sample's share on the bright side.
        int w, h;
        const std::vector<float> img = read_rgba(blurred_tex(), &w, &h);
        ASSERT_EQ(w, WIN_W);
        int widest = 0;
        for (int y = 10; y < h - 10; ++y) {
            const float* row = &img[size_t(y) * w * 4];
            const float dark = row[4 * 2 + 1], bright = row[4 * (w - 3) + 1];
            int n = 0;
            for (int x = 0; x < w; ++x) {
                const float t = (row[4 * x + 1] - dark) / (bright - dark);
                n += t > 0.01f && t < 0.99f;
            }
            widest = std::max(widest, n);
        }
        EXPECT_GE(widest, c.width - 2) << c.motion_px << " px";
        EXPECT_LE(widest, c.width + 1) << c.motion_px << " px";
    }
}

// Blur off, one sample, no shutter, or the user's switch off: the window is
// the unblurred image bit for bit. The switch turns off every scene and,
// unset or on, leaves each scene's own setting.
TEST(MotionBlur, SwitchesOffGiveTheUnblurredImage) {
    ASSERT_TRUE(ready());
    const struct {
        int enabled, steps;
        float shutter;
        int position;
        bool blurs;
    } cases[] = {{0, 16, 1.0f, 1, false}, {1, 1, 1.0f, 1, false}, {1, 16, 0.0f, 1, false},
                 {1, 16, 1.0f, 1, true},  {1, 8, 0.5f, 0, true}};
    DwDemo d = base_demo();
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i) {
        Shutter mb;
        mb.enabled = cases[i].enabled;
        mb.steps = cases[i].steps;
        mb.shutter = cases[i].shutter;
        mb.position = cases[i].position;
        add_moving_quad_scene(&d, mb, 0.6f);
        d.strips.push_back({i, 1, 20 * i, 20 * i + 20, 0});
    }
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    Frame ref;
    ASSERT_TRUE(render(FRAME, &ref));
    for (const char* sw : {"nil", "true", "false"}) {
        set_user_switch(sw);
        for (int i = 0; i < n; ++i) {
            Frame f;
            ASSERT_TRUE(render(20.0f * i + FRAME, &f));
            const bool blurs = cases[i].blurs && std::string(sw) != "false";
            if (blurs)
                EXPECT_GT(code_diff(f, ref), 100) << "scene " << i << ", switch " << sw;
            else
                EXPECT_EQ(code_diff(f, ref), 0) << "scene " << i << ", switch " << sw;
        }
    }
    set_user_switch("nil");
}

// A pixel that moves less than half a pixel, with no moving neighbour in
// front of it, is the resolved value exactly, alpha included.
TEST(MotionBlur, StaticPixelsKeepTheResolvedValue) {
    ASSERT_TRUE(ready());
    Shutter mb;
    DwDemo d = base_demo();
    add_moving_quad_scene(&d, mb, 0.6f);
    d.strips = {{0, 1, 0, 20, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    Frame f;
    ASSERT_TRUE(render(FRAME, &f, 2));
    int w, h, bw, bh;
    const std::vector<float> resolved = read_rgba(resolved_tex(), &w, &h);
    const std::vector<float> blurred = read_rgba(blurred_tex(), &bw, &bh);
    ASSERT_EQ(w, WIN_W);
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    // The quad's pixels, then everything beyond the dilation's reach of them.
    std::vector<int> quad;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (resolved[(size_t(y) * w + x) * 4 + 1] > 0.4f) quad.push_back(y * w + x);
    ASSERT_FALSE(quad.empty());
    int still = 0, changed = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool near = false;
            for (int q : quad) near = near || (std::abs(q % w - x) <= 17 && std::abs(q / w - y) <= 17);
            const float* a = &resolved[(size_t(y) * w + x) * 4];
            const float* b = &blurred[(size_t(y) * w + x) * 4];
            const bool same = std::equal(a, a + 4, b);
            if (!near) {
                ++still;
                EXPECT_TRUE(same) << x << "," << y;
            } else {
                changed += !same;
            }
        }
    }
    EXPECT_GT(still, 1000);
    EXPECT_GT(changed, 50);  // the smear itself
}

// A shape-animated quad (two kept geometry keys 20 frames apart, the second
// shifted 2 units along +x) on a still object: the main pass draws the
// blended shape with previous = current, so the resolve sees no motion; the
// refresh puts the shape at frame minus the shutter into the previous
// positions and the blur sees the deformation.
TEST(MotionBlur, ShapeAnimationMovesOverTheShutter) {
    ASSERT_TRUE(ready());
    DwDemo d = base_demo();
    DwMesh keyed;
    keyed.mode = 1;
    for (int k = 0; k < 2; ++k) {
        DwGeom g = d.meshes[1].geoms[0];
        for (DwVertex& v : g.vertices) v.pos[0] += 2.0f * k - 1.0f;
        g.frame = uint32_t(20 * k);
        g.flags[0] = 1;  // keep the vertices: the keys are blended
        keyed.geoms.push_back(g);
    }
    d.meshes.push_back(keyed);
    Shutter mb;
    mb.shutter = 2.0f;
    DwScene& s = add_moving_quad_scene(&d, mb, 0.0f);
    s.objects[1].mesh = uint32_t(d.meshes.size() - 1);
    d.strips = {{0, 1, 0, 40, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());

    Frame f;
    int w, h;
    // Rendered twice: the repeated frame keeps its jitter, so the previous
    // projection carries the same jitter and only motion is left.
    set_user_switch("false");
    bool ok = render(FRAME, &f, 1) && render(FRAME, &f, 1);
    set_user_switch("nil");
    ASSERT_TRUE(ok);
    const std::vector<float> frame_vel = read_velocity(&w, &h);
    ASSERT_TRUE(render(FRAME, &f, 1));
    const std::vector<float> shutter_vel = read_velocity(&w, &h);
    ASSERT_EQ(w, WIN_W);

    const size_t c = (size_t(WIN_H / 2) * WIN_W + WIN_W / 2) * 2;
    const double per_frame_uv = 0.1 * px_per_unit_at_5() / WIN_W;  // 2 units in 20 frames
    EXPECT_NEAR(frame_vel[c], 0.0, 1e-4);
    EXPECT_NEAR(shutter_vel[c], mb.shutter * per_frame_uv, 0.03 * per_frame_uv);
    EXPECT_NEAR(shutter_vel[c + 1], 0.0, 1e-4);
}

// The sky's velocity over the shutter under a camera turning at a constant
// rate: a point at infinity in the middle of the window was tan(turn) x the
// projection's x scale away from it at the start of the shutter. An
// orthographic camera's sky is drawn with the rays of a 60-degree
// perspective camera of the same orientation, in the refresh as in the main
// pass. The projection's sub-pixel jitter is no motion: a still camera's sky
// reads (0, 0) and is shown exactly as resolved.
TEST(MotionBlur, SkyVelocityFollowsTheCameraTurnOverTheShutter) {
    ASSERT_TRUE(ready());
    const float shutter = 2.0f;
    const struct {
        bool ortho;
        double half_fov;
        float rate;
    } cases[] = {{false, 0.4, 0.02f}, {true, M_PI / 6, 0.02f}, {false, 0.4, 0.0f}, {true, M_PI / 6, 0.0f}};
    DwDemo d = base_demo();
    {
        std::vector<float> rgb(64 * 32 * 3, 0.5f);
        DwEnv env;
        ASSERT_TRUE(dw_avif_encode_env(rgb.data(), 64, 32, &env.image));
        env.sun_dir[0] = env.sun_dir[1] = env.sun_dir[2] = 0;
        d.envs = {env};
    }
    for (const auto& c : cases) {
        Shutter mb;
        mb.shutter = shutter;
        DwScene& s = add_moving_quad_scene(&d, mb, 0.0f);
        s.objects.clear();  // the sky alone
        s.ortho = c.ortho ? 1 : 0;
        if (c.ortho) s.fov = 4.0f;  // an orthographic camera's height
        s.has_env = true;
        s.env.env_bg = 0;
        s.env.env_light = 0;
        const float eye[3] = {0, 0, 0};
        s.camera.keys.clear();
        for (int k = 0; k <= 20; ++k) {
            float v[16];
            mb_showcase::view_at(c.rate * float(k - FRAME), eye, v);
            s.camera.keys.push_back(dw_key_from_matrix(k, v));
        }
        const int i = int(d.scenes.size()) - 1;
        d.strips.push_back({i, 1, 20 * i, 20 * i + 20, 0});
    }
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Frame f;
        ASSERT_TRUE(render(20.0f * i + FRAME, &f, 1));
        int w, h;
        const std::vector<float> vel = read_velocity(&w, &h);
        ASSERT_EQ(w, WIN_W);
        const double aspect = double(WIN_W) / WIN_H;
        const double sx = 1.0 / (aspect * std::tan(cases[i].half_fov));
        // Turning towards +x moves the sky towards -x.
        const double want = -std::tan(cases[i].rate * shutter) * sx / 2;
        const size_t c = (size_t(WIN_H / 2) * WIN_W + WIN_W / 2) * 2;
        EXPECT_NEAR(vel[c], want, 0.02 * std::fabs(want) + 1e-5) << "case " << i;
        EXPECT_NEAR(vel[c + 1], 0.0, 2e-3) << "case " << i;
        if (cases[i].rate == 0) {
            int bw, bh;
            const std::vector<float> resolved = read_rgba(resolved_tex(), &bw, &bh);
            const std::vector<float> blurred = read_rgba(blurred_tex(), &bw, &bh);
            EXPECT_TRUE(resolved == blurred) << "case " << i;
        }
    }
}

// The refresh draws with velocity-only builds of the mesh and sky programs.
// They must write exactly what the full programs write into the velocity
// target (the same vertex stages, so the same depths and coverage), with the
// tessellated and with the plain mesh program.
TEST(MotionBlur, VelocityOnlyBuildsWriteTheFullProgramsVelocity) {
    ASSERT_TRUE(ready());
    DwDemo d;
    ASSERT_TRUE(mb_showcase::build(&d, 8));
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(lua("local s = require('gl').shaders; assert(s.mesh_velocity ~= 0 and s.mesh_tess_velocity ~= 0 "
                  "and s.env_velocity ~= 0, 'a velocity-only build is missing')"),
              "");
    ASSERT_EQ(lua("local s = require('gl').shaders; KEEP = {s.mesh_velocity, s.mesh_tess_velocity, "
                  "s.env_velocity, s.mesh_tess}"),
              "");
    const char* const restore = "local s = require('gl').shaders; s.mesh_velocity, s.mesh_tess_velocity, "
                                "s.env_velocity, s.mesh_tess = KEEP[1], KEEP[2], KEEP[3], KEEP[4]";
    for (const bool tess : {true, false}) {
        const std::string program = tess ? "" : "require('gl').shaders.mesh_tess = 0; ";
        std::vector<float> vel[2];
        for (int full = 0; full < 2; ++full) {
            ASSERT_EQ(lua(restore), "");
            ASSERT_EQ(lua(program), "");
            if (full) {
                ASSERT_EQ(lua("local s = require('gl').shaders; s.mesh_velocity, s.mesh_tess_velocity, "
                              "s.env_velocity = 0, 0, 0"),
                          "");
            }
            // Twice: the very first frame rendered has no target size yet
            // when its projection is jittered.
            Frame f;
            const bool ok = render(FRAME, &f, 2);
            ASSERT_EQ(lua(restore), "");
            ASSERT_TRUE(ok);
            int w, h;
            vel[full] = read_velocity(&w, &h);
            ASSERT_EQ(w, WIN_W);
        }
        // Sky, floor, wall and cube all move: most pixels are non-zero.
        size_t moving = 0;
        for (size_t i = 0; i < vel[0].size(); i += 2) moving += vel[0][i] != 0.0f;
        EXPECT_GT(moving, vel[0].size() / 4) << (tess ? "tessellated" : "plain");
        EXPECT_TRUE(vel[0] == vel[1]) << (tess ? "tessellated" : "plain");
    }
}
