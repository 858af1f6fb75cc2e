// Whole frames through the real scripts and shaders into the sRGB window,
// compared with the shading formulas evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render_harness.h"
#include "shaders/shading_reference.h"

using namespace render_test;
using shader_test::V3;
using shader_test::v3;

namespace {

const double FALLBACK = 0.15 + 0.85 * 3.0 / std::sqrt(14.0);  // the quad faces +Z
const int SAMPLES[][2] = {{20, 15}, {80, 45}, {140, 75}, {30, 70}, {130, 20}};
const float SCENE_FOV = 0.8f;  // the writer's default vertical field of view

// World position on the quad (z = -5) seen through the centre of a pixel of
// the identity camera.
V3 quad_point(int x, int y) {
    const double h = std::tan(SCENE_FOV * 0.5), aspect = double(WIN_W) / WIN_H;
    const double nx = (x + 0.5) / WIN_W * 2 - 1, ny = (y + 0.5) / WIN_H * 2 - 1;
    return v3(nx * aspect * h * 5, ny * h * 5, -5);
}

// The tonemap's dither moves a value by up to 1/255 in linear terms, which
// the sRGB encoding widens to several codes in the darks; tol codes more are
// allowed on each side for filtering and half-float storage.
void expect_codes(const Frame& f, int x, int y, V3 linear, int tol, const std::string& what) {
    const double want[3] = {linear.x, linear.y, linear.z};
    for (int ch = 0; ch < 3; ++ch) {
        const int lo = srgb_code(want[ch] - 1.0 / 255) - tol, hi = srgb_code(want[ch] + 1.0 / 255) + tol;
        const int got = f.at(x, y, ch);
        EXPECT_TRUE(got >= lo && got <= hi) << what << " at " << x << "," << y << " ch " << ch << ": " << got
                                            << " outside " << lo << ".." << hi << " (linear " << want[ch] << ")";
    }
}

void set_tonemap(float exposure, float saturation, float contrast, float gamma) {
    const std::string chunk = "local h = require('hud'); h.set_param(0, " + std::to_string(exposure) +
                              "); h.set_param(3, " + std::to_string(saturation) + "); h.set_param(4, " +
                              std::to_string(contrast) + "); h.set_param(5, " + std::to_string(gamma) + ")";
    ASSERT_EQ(lua(chunk), "");
}

// A uniform environment of radiance c, with no sun.
void add_uniform_env(DwDemo* d, float c) {
    const int w = 64, h = 32;
    std::vector<float> rgb(w * h * 3, c);
    DwEnv env;
    ASSERT_TRUE(dw_avif_encode_env(rgb.data(), w, h, &env.image));
    env.sun_dir[0] = env.sun_dir[1] = env.sun_dir[2] = 0;
    d->envs.push_back(env);
    DwScene& s = d->scenes[0];
    s.has_env = true;
    s.env.env_bg = 0;
    s.env.env_light = 0;
}

}  // namespace

TEST(FrameRender, FlatQuadWithoutLightsOrEnvironment) {
    ASSERT_TRUE(ready());
    const float base[4] = {0.8f, 0.5f, 0.25f, 1};
    LoadedDemo demo(quad_demo(base, 0, 0.5f));
    ASSERT_TRUE(demo.ok());
    Frame f;
    ASSERT_TRUE(render(10, &f));
    save_still(f, "flat_quad");
    for (const auto& p : SAMPLES) expect_codes(f, p[0], p[1], v3(0.8, 0.5, 0.25) * FALLBACK, 2, "fallback");
}

// The window framebuffer encodes linear output as sRGB: 0.5 becomes 188.
TEST(FrameRender, WindowEncodesSrgb) {
    ASSERT_TRUE(ready());
    const struct {
        double linear;
        int code;
    } cases[] = {{0.5, 188}, {0.2, 124}, {0.05, 63}};
    for (const auto& c : cases) {
        const float v = float(c.linear / FALLBACK);
        const float base[4] = {v, v, v, 1};
        LoadedDemo demo(quad_demo(base, 0, 0.5f));
        ASSERT_TRUE(demo.ok());
        Frame f;
        ASSERT_TRUE(render(10, &f));
        EXPECT_EQ(srgb_code(c.linear), c.code);
        for (const auto& p : SAMPLES)
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(f.at(p[0], p[1], ch), c.code, 2) << c.linear;
    }
}

TEST(FrameRender, TonemapParametersOnAKnownValue) {
    ASSERT_TRUE(ready());
    const double grey = 0.2126 * 0.8 + 0.7152 * 0.4 + 0.0722 * 0.1;
    const struct {
        float exposure, saturation, contrast, gamma;
        V3 hdr, out;
    } cases[] = {
        {2, 1, 1, 1, v3(0.3, 0.3, 0.3), v3(0.6, 0.6, 0.6)},
        {1, 1, 2, 1, v3(0.09, 0.18, 0.36), v3(0.045, 0.18, 0.72)},
        {1, 0, 1, 1, v3(0.8, 0.4, 0.1), v3(grey, grey, grey)},
        {1, 1, 1, 2, v3(0.25, 0.04, 0.64), v3(0.5, 0.2, 0.8)},
    };
    for (const auto& c : cases) {
        const float base[4] = {float(c.hdr.x / FALLBACK), float(c.hdr.y / FALLBACK), float(c.hdr.z / FALLBACK), 1};
        LoadedDemo demo(quad_demo(base, 0, 0.5f));
        ASSERT_TRUE(demo.ok());
        set_tonemap(c.exposure, c.saturation, c.contrast, c.gamma);
        Frame f;
        const bool ok = render(10, &f);
        set_tonemap(1, 1, 1, 1);
        ASSERT_TRUE(ok);
        if (c.contrast != 1) save_still(f, "tonemap_contrast");
        for (const auto& p : SAMPLES) expect_codes(f, p[0], p[1], c.out, 2, "tonemap");
    }
}

// A uniform sky: the split-sum diffuse and specular terms, and the sky
// itself where no mesh covers the window. One demo, one environment (its
// lighting precomputation is the slow part), a scene per case.
TEST(FrameRender, UniformEnvironment) {
    ASSERT_TRUE(ready());
    const double sky = 0.4;
    const struct {
        float metallic, roughness;
    } cases[] = {{0, 0.5f}, {1, 0.3f}, {0.5f, 0.8f}};
    const float base[4] = {0.8f, 0.5f, 0.25f, 1};
    DwDemo d = quad_demo(base, 0, 0.5f);
    add_uniform_env(&d, float(sky));
    d.strips.clear();
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i <= n; ++i) {
        if (i > 0) d.scenes.push_back(d.scenes[0]);
        DwScene& s = d.scenes.back();
        if (i < n) {
            s.objects[0].materials[0].metallic = cases[i].metallic;
            s.objects[0].materials[0].roughness = cases[i].roughness;
        } else {
            s.objects[0].track.keys = {dw_key(0, 100, 0, -5)};  // out of view: only the sky remains
        }
        d.strips.push_back({i, 1, 10 * i, 10 * i + 10, 0});
    }
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    for (int i = 0; i < n; ++i) {
        const auto& c = cases[i];
        Frame f;
        ASSERT_TRUE(render(10.0f * i + 5, &f));
        if (c.metallic == 1) save_still(f, "uniform_env_metal");
        const shader_test::Material mat{v3(0.8, 0.5, 0.25), c.metallic, c.roughness};
        for (const auto& p : SAMPLES) {
            const V3 pos = quad_point(p[0], p[1]);
            const V3 view = shader_test::normalize(v3(0, 0, 0) - pos);
            const V3 want = shader_test::ibl(mat, v3(0, 0, 1), view, shader_test::splat(sky), shader_test::splat(sky));
            expect_codes(f, p[0], p[1], want, 3, "metallic " + std::to_string(c.metallic));
        }
    }
    Frame f;
    ASSERT_TRUE(render(10.0f * n + 5, &f));
    save_still(f, "sky_only");
    for (const auto& p : SAMPLES) expect_codes(f, p[0], p[1], shader_test::splat(sky), 2, "sky");
}

// The point-light shadow of the quad on itself: the 20 taps around the
// light-to-point direction read the distance to the plane z = -5 along
// their own directions. On an oblique receiver some taps land nearer than
// the point by more than the bias and darken it. Stored distances carry
// texel and half-float error, so a tap within `slack` of the threshold may
// go either way: the result is the range of possible factors.
void self_shadow(V3 pos, V3 lp, double radius, double slack, double* lo, double* hi) {
    static const int OFFSETS[20][3] = {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, -1},
                                       {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, 0}, {1, -1, 0},
                                       {-1, -1, 0}, {-1, 1, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1},
                                       {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, -1, -1}, {0, 1, -1}};
    const V3 to = pos - lp;
    const double dist = std::sqrt(shader_test::dot(to, to));
    const V3 dir = to * (1.0 / dist);
    const double bias = 0.02 + 0.03 * (1 - std::max(-dir.z, 0.0));
    const double disk = std::clamp(radius / (dist + 0.001) * 0.5, 0.002, 0.08);
    int surely = 0, maybe = 0;
    for (const auto& o : OFFSETS) {
        const V3 d = dir + v3(o[0], o[1], o[2]) * disk;
        double stored = 10000;
        if (d.z < 0) stored = (-5 - lp.z) / d.z * std::sqrt(shader_test::dot(d, d));
        if (dist - bias >= stored + slack) ++surely;
        if (dist - bias >= stored - slack) ++maybe;
    }
    *lo = 1.0 - maybe / 20.0;
    *hi = 1.0 - surely / 20.0;
}

TEST(FrameRender, PointLightInFrontOfQuad) {
    ASSERT_TRUE(ready());
    const float base[4] = {0.8f, 0.5f, 0.25f, 1};
    const V3 lp = v3(0.5, 0.3, -3), lc = v3(40, 30, 20);
    DwDemo d = quad_demo(base, 0.2f, 0.4f);
    DwLight light;
    light.radius = 0.1f;
    light.track.keys = {dw_key(0, float(lp.x), float(lp.y), float(lp.z))};
    light.colors = {{float(lc.x), float(lc.y), float(lc.z)}};
    d.scenes[0].lights.push_back(light);
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    Frame f;
    ASSERT_TRUE(render(10, &f));
    save_still(f, "point_light");
    const shader_test::Material mat{v3(0.8, 0.5, 0.25), 0.2, 0.4};
    int shadowed = 0;
    for (int y = 5; y < WIN_H; y += 10)
        for (int x = 5; x < WIN_W; x += 10) {
            const V3 pos = quad_point(x, y);
            double lo = 1, hi = 1;
            self_shadow(pos, lp, 0.1, 0.01, &lo, &hi);
            if (hi < 1) ++shadowed;
            const V3 lit = shader_test::point_light(mat, v3(0, 0, 1), pos, v3(0, 0, 0), lp, lc);
            const double l[3] = {lit.x, lit.y, lit.z};
            for (int ch = 0; ch < 3; ++ch) {
                const int low = srgb_code(l[ch] * lo - 1.0 / 255) - 3, high = srgb_code(l[ch] * hi + 1.0 / 255) + 3;
                const int got = f.at(x, y, ch);
                EXPECT_TRUE(got >= low && got <= high)
                    << "point light at " << x << "," << y << " ch " << ch << ": " << got << " outside " << low
                    << ".." << high << " (shadow " << lo << ".." << hi << ")";
            }
        }
    EXPECT_GT(shadowed, 10);  // the grazing corners do darken themselves
}

// Strips cover frames 0-9 and 20-29: a frame between them shows black,
// straight after frames that drew the quad.
TEST(FrameRender, FrameInAGapBetweenStripsIsBlack) {
    ASSERT_TRUE(ready());
    const float base[4] = {0.8f, 0.5f, 0.25f, 1};
    DwDemo d = quad_demo(base, 0, 0.5f);
    d.strips = {{0, 1, 0, 10, 0}, {0, 1, 20, 30, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    const struct {
        float frame;
        bool drawn;
    } cases[] = {{5, true}, {15, false}, {25, true}, {10, false}};
    for (const auto& c : cases) {
        Frame f;
        ASSERT_TRUE(render(c.frame, &f, 1));
        for (const auto& p : SAMPLES) {
            if (c.drawn)
                expect_codes(f, p[0], p[1], v3(0.8, 0.5, 0.25) * FALLBACK, 2, "strip frame");
            else
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(f.at(p[0], p[1], ch), 0) << "gap frame " << c.frame;
        }
    }
}

namespace {

// Column-major view matrix of a camera at eye looking at centre, Z up.
void view_matrix(float out[16], V3 eye, V3 centre) {
    const V3 f = shader_test::normalize(centre - eye);
    const V3 up = v3(0, 0, 1);
    const V3 s = shader_test::normalize(v3(f.y * up.z - f.z * up.y, f.z * up.x - f.x * up.z, f.x * up.y - f.y * up.x));
    const V3 u = v3(s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x);
    const float m[16] = {float(s.x), float(u.x), float(-f.x), 0, float(s.y), float(u.y), float(-f.y), 0,
                         float(s.z), float(u.z), float(-f.z), 0, float(-shader_test::dot(s, eye)),
                         float(-shader_test::dot(u, eye)), float(shader_test::dot(f, eye)), 1};
    for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// Window pixel of a world point under that camera and the scene's lens.
void project(const float view[16], V3 p, int* x, int* y) {
    const double vx = view[0] * p.x + view[4] * p.y + view[8] * p.z + view[12];
    const double vy = view[1] * p.x + view[5] * p.y + view[9] * p.z + view[13];
    const double vz = view[2] * p.x + view[6] * p.y + view[10] * p.z + view[14];
    const double h = std::tan(SCENE_FOV * 0.5), aspect = double(WIN_W) / WIN_H;
    *x = int((vx / (-vz * h * aspect) * 0.5 + 0.5) * WIN_W);
    *y = int((vy / (-vz * h) * 0.5 + 0.5) * WIN_H);
}

}  // namespace

// A cube on a floor under a sky with a sun: the floor where the cube blocks
// the sun loses its sun-facing diffuse light; the open floor keeps it.
TEST(FrameRender, SunShadowOfACubeOnTheFloor) {
    ASSERT_TRUE(ready());
    const float white[4] = {0.9f, 0.9f, 0.9f, 1};
    DwDemo d = quad_demo(white, 0, 0.8f);
    d.scenes[0].objects[0].track.keys = {dw_key(0, 0, 0, 0)};  // the floor, z = 0
    d.meshes.push_back(dw_mesh_cube());
    DwObject cube = dw_object(1);
    cube.track.keys = {dw_key(0, 0, 0, 1)};
    cube.materials[0].color_keys = {{0, {0.8f, 0.3f, 0.2f, 1}}};
    d.scenes[0].objects.push_back(cube);
    add_uniform_env(&d, 0.5f);
    const V3 sun = shader_test::normalize(v3(1, -1, -1));
    for (float* dir : {d.envs[0].sun_dir, d.scenes[0].env.sun_dir}) {
        dir[0] = float(sun.x), dir[1] = float(sun.y), dir[2] = float(sun.z);
    }
    d.envs[0].sun_color[0] = d.envs[0].sun_color[1] = d.envs[0].sun_color[2] = 1;
    float view[16];
    view_matrix(view, v3(6, -8, 5), v3(0, 0, 0.5));
    d.scenes[0].camera.keys = {dw_key_from_matrix(0, view)};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    Frame f;
    ASSERT_TRUE(render(10, &f));
    save_still(f, "sun_shadow");
    // (2.2, -2.2, 0) sees the sun through the cube; (-3, -3, 0) in the open.
    int sx, sy, ox, oy;
    project(view, v3(2.2, -2.2, 0), &sx, &sy);
    project(view, v3(-3, -3, 0), &ox, &oy);
    ASSERT_TRUE(sx > 2 && sx < WIN_W - 2 && sy > 2 && sy < WIN_H - 2) << sx << "," << sy;
    ASSERT_TRUE(ox > 2 && ox < WIN_W - 2 && oy > 2 && oy < WIN_H - 2) << ox << "," << oy;
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_LT(f.at(sx, sy, ch) + 40, f.at(ox, oy, ch)) << "channel " << ch;
    }
}
