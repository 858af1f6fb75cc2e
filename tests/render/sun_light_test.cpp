// The direct sun through the real scripts and shaders: a plane under a sun
// of known irradiance over a black world has the radiance the BRDF gives
// (GGX specular and Lambert diffuse, as for the point lights), fully dark
// in an occluder's shadow; without the demo's "sun_light" track the sun
// gives no direct light. A second sun from the scene's "sun2_" tracks lights
// and shadows the same way, alone or beside the first. A scene that carries
// Blender's Filmic view shows the same radiance as Blender's colour
// management does.
#include <gtest/gtest.h>

#include <cmath>

#include "render_harness.h"
#include "shaders/shading_reference.h"
#include "view_lut/view_ocio.h"

using namespace render_test;
using shader_test::V3;
using shader_test::v3;

namespace {

const float SCENE_FOV = 0.8f;
const double E = 2.0;  // the sun's irradiance at normal incidence
const double SUN[3] = {0.6, 0.0, -0.8};  // the direction the light travels

V3 quad_point(int x, int y) {
    const double h = std::tan(SCENE_FOV * 0.5), aspect = double(WIN_W) / WIN_H;
    const double nx = (x + 0.5) / WIN_W * 2 - 1, ny = (y + 0.5) / WIN_H * 2 - 1;
    return v3(nx * aspect * h * 5, ny * h * 5, -5);
}

// The plane's radiance towards the camera at `pos` under the sun alone.
V3 sun_radiance(const shader_test::Material& m, V3 pos) {
    using namespace shader_test;
    const V3 n = v3(0, 0, 1), l = v3(-SUN[0], -SUN[1], -SUN[2]);
    const V3 v = normalize(v3(0, 0, 0) - pos);
    const V3 h = normalize(l + v);
    const double ndotl = dot(n, l), ndoth = dot(n, h), ndotv = dot(n, v), hdotv = dot(h, v);
    const double alpha = m.roughness * m.roughness, alpha2 = alpha * alpha;
    const double dd = ndoth * ndoth * (alpha2 - 1) + 1;
    const double d = alpha2 / (REF_PI * dd * dd);
    const double k = alpha / 2;
    const double g = ndotl / (ndotl * (1 - k) + k) * ndotv / (ndotv * (1 - k) + k);
    const V3 f0 = f0_of(m);
    const V3 f = f0 + (splat(1) - f0) * std::pow(1 - hdotv, 5.0);
    const V3 specular = f * (d * g / (4 * ndotv * ndotl));
    const V3 diffuse = (splat(1) - f) * (m.base * ((1 - m.metallic) / REF_PI));
    return (diffuse + specular) * (E * ndotl);
}

// The grey plane, a black world (an environment map of zeros) and the sun
// of irradiance `first` x E as the scene's sun, `second` x E as its second
// sun (its direction track twice as long: the player takes its direction);
// a small square a unit above the plane casts its shadow to the left of the
// picture's centre.
DwDemo sun_demo(bool opt_in, bool filmic, double first = 1, double second = 0) {
    const float base[4] = {0.5f, 0.5f, 0.5f, 1};
    DwDemo d = quad_demo(base, 0.0f, 0.5f);
    black_world(&d);
    DwScene& s = d.scenes[0];
    for (int k = 0; k < 3; ++k) {
        s.env.sun_dir[k] = first > 0 ? float(SUN[k]) : 0.0f;
        s.env.sun_color[k] = float(first * E);
    }
    if (second > 0) {
        const char* const dir[3] = {"sun2_dir_x", "sun2_dir_y", "sun2_dir_z"};
        const char* const col[3] = {"sun2_color_r", "sun2_color_g", "sun2_color_b"};
        for (int k = 0; k < 3; ++k) {
            s.scalars.push_back({dir[k], {{0, float(2 * SUN[k])}}});
            s.scalars.push_back({col[k], {{0, float(second * E)}}});
        }
    }
    // 1 x 1 at x -3.25 .. -2.25, height 1: its shadow falls 0.75 to the right.
    float m[16] = {0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 1, 0, -2.75f, 0, -4.0f, 1};
    DwObject occ = dw_object(0);
    occ.track.keys = {dw_key_from_matrix(0, m)};
    occ.materials = s.objects[0].materials;
    s.objects.push_back(occ);
    if (opt_in) s.scalars.push_back({"sun_light", {{0, 1.0f}}});
    if (filmic) {
        s.scalars.push_back({"view_transform", {{0, 2.0f}}});
        s.scalars.push_back({"view_look", {{0, 0.0f}}});
        s.scalars.push_back({"view_exposure", {{0, 0.0f}}});
        s.scalars.push_back({"view_gamma", {{0, 1.0f}}});
    }
    return d;
}

// Pixels on the plane well away from the occluder and its shadow.
const int LIT[][2] = {{100, 45}, {130, 20}, {140, 75}, {90, 70}};
// The plane point (-2, 0, -5), inside the shadow of the square (which spans
// x -2.25 .. -1.25 there) and clear of the square itself.
const int SHADOWED[2] = {int((-1.75 / (std::tan(0.4) * 5 * 160.0 / 90) + 1) / 2 * 160), 45};

int code_of(double display) { return int(std::lround(std::min(std::max(display, 0.0), 1.0) * 255)); }

}  // namespace

TEST(SunLight, APlaneUnderTheSunHasTheRadianceOfTheBrdf) {
    ASSERT_TRUE(ready());
    shader_test::Material mat;
    mat.base = v3(0.5, 0.5, 0.5);
    mat.roughness = 0.5;
    struct Case {
        const char* what;
        bool opt_in;
        double first, second;  // the two suns' shares of E
        bool lit;
    } cases[] = {
        {"sun_light", true, 1, 0, true},
        {"sun_light_off", false, 1, 0, false},
        {"sun2_alone", false, 0, 1, true},
        {"sun_and_sun2", true, 0.5, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDemo demo(sun_demo(c.opt_in, false, c.first, c.second));
        ASSERT_TRUE(demo.ok());
        Frame f;
        ASSERT_TRUE(render(10, &f));
        save_still(f, c.what);
        for (const auto& p : LIT) {
            const V3 want = c.lit ? sun_radiance(mat, quad_point(p[0], p[1])) : v3(0, 0, 0);
            const double w[3] = {want.x, want.y, want.z};
            for (int ch = 0; ch < 3; ++ch) {
                // 3 codes, and the dither's 1/255 in linear terms.
                const int lo = srgb_code(w[ch] - 1.0 / 255) - 3, hi = srgb_code(w[ch] + 1.0 / 255) + 3;
                EXPECT_TRUE(f.at(p[0], p[1], ch) >= lo && f.at(p[0], p[1], ch) <= hi)
                    << "at " << p[0] << "," << p[1] << " ch " << ch << ": " << f.at(p[0], p[1], ch) << " outside "
                    << lo << ".." << hi;
            }
        }
        // In the occluder's shadow the direct sun is gone entirely.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_LE(f.at(SHADOWED[0], SHADOWED[1], ch), srgb_code(1.0 / 255) + 3) << "shadow, ch " << ch;
    }
}

TEST(SunLight, FilmicShowsTheRadianceAsBlenderDoes) {
    ASSERT_TRUE(ready());
    shader_test::Material mat;
    mat.base = v3(0.5, 0.5, 0.5);
    mat.roughness = 0.5;
    LoadedDemo demo(sun_demo(true, true));
    ASSERT_TRUE(demo.ok());
    Frame f;
    ASSERT_TRUE(render(10, &f));
    save_still(f, "sun_light_filmic");
    ViewOcio* ocio = view_ocio_open("/usr/share/blender/datafiles/colormanagement/config.ocio", "Filmic", "None");
    ASSERT_NE(ocio, nullptr);
    for (const auto& p : LIT) {
        const V3 r = sun_radiance(mat, quad_point(p[0], p[1]));
        float rgb[3] = {float(r.x), float(r.y), float(r.z)};
        view_ocio_apply(ocio, rgb, 1);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(f.at(p[0], p[1], ch), code_of(rgb[ch]), 3) << "at " << p[0] << "," << p[1] << " ch " << ch;
    }
    view_ocio_close(ocio);
}

// Without variance-shadow resources either sun still lights, unshadowed: the
// occluder's shadow spot has the plain BRDF radiance.
TEST(SunLight, WithoutAShadowMapEitherSunLightsUnshadowed) {
    ASSERT_TRUE(ready());
    shader_test::Material mat;
    mat.base = v3(0.5, 0.5, 0.5);
    mat.roughness = 0.5;
    const struct {
        const char* what;
        double first, second;
    } cases[] = {{"sun", 1, 0}, {"second sun", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDemo demo(sun_demo(c.first > 0, false, c.first, c.second));
        ASSERT_TRUE(demo.ok());
        ASSERT_EQ(lua("local res = require('gl').res; saved_vsm_ok = res.vsm_ok; res.vsm_ok = false"), "");
        Frame f;
        const bool rendered = render(10, &f);
        ASSERT_EQ(lua("require('gl').res.vsm_ok = saved_vsm_ok"), "");
        ASSERT_TRUE(rendered);
        const V3 want = sun_radiance(mat, quad_point(SHADOWED[0], SHADOWED[1]));
        const double w[3] = {want.x, want.y, want.z};
        for (int ch = 0; ch < 3; ++ch) {
            const int lo = srgb_code(w[ch] - 1.0 / 255) - 3, hi = srgb_code(w[ch] + 1.0 / 255) + 3;
            EXPECT_TRUE(f.at(SHADOWED[0], SHADOWED[1], ch) >= lo && f.at(SHADOWED[0], SHADOWED[1], ch) <= hi)
                << "ch " << ch << ": " << f.at(SHADOWED[0], SHADOWED[1], ch) << " outside " << lo << ".." << hi;
        }
    }
}
