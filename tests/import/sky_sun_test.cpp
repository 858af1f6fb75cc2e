// The sky's sun: found in an HDR map, measured (direction within 1 degree,
// irradiance within 5% of the map's own integral over the sun), taken out of
// the lighting map, and on import made the scene's sun with its opt-in track.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "imp_sky_sun.h"
#include "import_fixture.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

const double PI = 3.14159265358979323846;

struct Dir {
    double x, y, z;
};

Dir from_angles(double elevation_deg, double azimuth_deg) {
    const double e = elevation_deg * PI / 180, a = azimuth_deg * PI / 180;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

Dir texel_dir(double c, double r, int w, int h) {
    const double theta = r / h * PI, phi = (0.5 - c / w) * 2 * PI;
    return {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
}

double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

const float kSunRgb[3] = {30000.0f, 28000.0f, 24000.0f};

double sky_y(Dir d) { return d.z > 0 ? 0.4 + 0.8 * d.z : 0.15; }

// A smooth sky and, when radius > 0, a sun disc of that angular radius,
// antialiased by 4 x 4 points per texel. sun_integral gets the map's own
// integral of the sun's share of the radiance (what the extraction should
// find), per channel.
std::vector<float> sky(int w, int h, Dir sun, double radius_deg, double sun_integral[3]) {
    std::vector<float> rgb(size_t(w) * h * 3);
    const double cos_r = std::cos(radius_deg * PI / 180);
    for (int k = 0; k < 3; ++k) sun_integral[k] = 0;
    for (int r = 0; r < h; ++r) {
        const double dw = std::sin((r + 0.5) / h * PI) * (PI / h) * (2 * PI / w);
        for (int c = 0; c < w; ++c) {
            const Dir d = texel_dir(c + 0.5, r + 0.5, w, h);
            float* p = &rgb[(size_t(r) * w + c) * 3];
            const double y = sky_y(d);
            p[0] = float(y * 0.9);
            p[1] = float(y);
            p[2] = float(y * 1.3);
            if (radius_deg <= 0 || dot(d, sun) < std::cos((radius_deg + 1.0) * PI / 180)) continue;
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) inside += dot(texel_dir(c + (sx + 0.5) / 4, r + (sy + 0.5) / 4, w, h), sun) >= cos_r;
            const double cover = inside / 16.0;
            for (int k = 0; k < 3; ++k) {
                const double add = cover * (kSunRgb[k] - p[k]);
                p[k] += float(add);
                sun_integral[k] += add * dw;
            }
        }
    }
    return rgb;
}

double angle_deg(const float a[3], Dir b) {
    const double c = a[0] * b.x + a[1] * b.y + a[2] * b.z;
    return std::acos(std::fmin(1.0, c)) * 180 / PI;
}

// A 512 x 256 sky with a sun of 0.8 degrees in radius toward `sun` (its
// irradiance to `want`) as sky.hdr, beside `scene` as `glb`, in a fresh
// directory: the scene "lit" imported to out.demo there (its path to *out).
void import_sky(const GltfBuilder& scene, const std::string& glb, Dir sun, double want[3], std::string* out,
                ProcessResult* run) {
    const std::string dir = import_temp_dir();
    const std::vector<float> map = sky(512, 256, sun, 0.8, want);
    ASSERT_NE(stbi_write_hdr((dir + "/sky.hdr").c_str(), 512, 256, 3, map.data()), 0);
    scene.write_glb(dir + "/" + glb);
    write_text(dir + "/demo.json", R"({"scenes": [{"name": "lit", "gltf": ")" + glb + R"(", "env": "sky.hdr"}]})");
    *out = dir + "/out.demo";
    *run = run_import(dir + "/demo.json -o " + *out);
}

}  // namespace

TEST(SkySun, FoundWithinADegreeAndFivePercent) {
    const struct Case {
        double elevation, azimuth, radius;
        int w, h;
    } cases[] = {
        {35, 40, 0.6, 1024, 512},   // a photographed sun's size
        {75, -120, 0.27, 2048, 1024},  // the real sun's, a few texels
        {4, 180, 1.5, 1024, 512},   // near the horizon, across the seam
        {60, 90, 3.0, 512, 256},    // a soft, large sun
    };
    for (const Case& c : cases) {
        const Dir sun = from_angles(c.elevation, c.azimuth);
        double want[3];
        std::vector<float> map = sky(c.w, c.h, sun, c.radius, want);
        ImpSkySun s;
        ASSERT_TRUE(imp_find_sky_sun(map.data(), c.w, c.h, true, &s)) << c.elevation << " " << c.azimuth;
        EXPECT_LT(angle_deg(s.dir, sun), 1.0) << "elevation " << c.elevation << " azimuth " << c.azimuth;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.irradiance[k], want[k], 0.05 * want[k]) << "channel " << k << " elevation " << c.elevation;
        }
        EXPECT_NEAR(s.radius_deg, c.radius, 0.5 * c.radius + 0.2) << c.elevation;
        double worst = 0;
        for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(s.irradiance[k] / want[k] - 1));
        printf("sun at elevation %.0f, azimuth %.0f, radius %.2f: direction off by %.3f degrees, irradiance by %.2f%%\n",
               c.elevation, c.azimuth, c.radius, angle_deg(s.dir, sun), 100 * worst);
        // Taken out: nothing left far above the sky.
        float peak = 0;
        for (float v : map) peak = std::fmax(peak, v);
        EXPECT_LT(peak, 3.0f) << "the sun stays in the lighting map, elevation " << c.elevation;
    }
}

TEST(SkySun, NoneInASkyWithoutOne) {
    double unused[3];
    const Dir up = from_angles(90, 0);
    struct Case {
        const char* what;
        std::vector<float> map;
    } cases[] = {
        {"smooth sky", sky(256, 128, up, 0.0, unused)},
        // A bright patch 12 degrees across is lit sky (a window, a cloud), not a sun.
        {"large bright patch", sky(256, 128, up, 12.0, unused)},
        {"black", std::vector<float>(256 * 128 * 3, 0.0f)},
    };
    for (Case& c : cases) {
        const std::vector<float> before = c.map;
        ImpSkySun s;
        EXPECT_FALSE(imp_find_sky_sun(c.map.data(), 256, 128, true, &s)) << c.what;
        EXPECT_FALSE(s.found) << c.what;
        EXPECT_EQ(c.map, before) << c.what << ": untouched";
    }
}

TEST(SkySun, ImportMakesItTheScenesSunAndOptsIn) {
    const Dir sun = from_angles(40, 25);
    double want[3];
    std::string out;
    ProcessResult run;
    ASSERT_NO_FATAL_FAILURE(import_sky(textured_box(), "box.glb", sun, want, &out, &run));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("the sky's sun ("), std::string::npos) << run.out;

    LoadedDemo ld;
    ASSERT_TRUE(load_demo_file(out, &ld));
    const Demo& d = *ld.demo;
    EXPECT_EQ(d.env_count, 2) << "the map as given for the background, and one without the sun for the lighting";
    const Scene& sc = d.scenes[0];
    const float toward[3] = {-sc.sun_dir[0], -sc.sun_dir[1], -sc.sun_dir[2]};
    EXPECT_LT(angle_deg(toward, sun), 1.0);
    // Radiance format (RGBE) rounding stays well inside the 5%.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sc.sun_color[k], want[k], 0.05 * want[k]) << k;
    EXPECT_GT(scene_scalar_eval(&sc, "sun_light", 0.0f, float(sc.frame_start)), 0.0f);
}

// With a sun lamp (camera_and_lights' points straight down, irradiance
// (3, 2.7, 2.4)), the sky's sun near it is added to the lamp; one pointing
// elsewhere becomes the scene's second sun, its own direction and
// irradiance, so that both cast their shadows. Either way the map is stored
// a second time without the sun, for the lighting.
TEST(SkySun, BesideASunLampItJoinsItOrBecomesTheSecondSun) {
    struct Case {
        const char* what;
        double elevation;
        bool second;
    } cases[] = {{"near the lamp", 87.0, false}, {"elsewhere", 40.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dir sun = from_angles(c.elevation, 25);
        double want[3];
        std::string out;
        ProcessResult run;
        ASSERT_NO_FATAL_FAILURE(import_sky(camera_and_lights(), "lit.glb", sun, want, &out, &run));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.second ? "the sky's its second sun" : "is added to the sun lamp"), std::string::npos)
            << run.out;

        LoadedDemo ld;
        ASSERT_TRUE(load_demo_file(out, &ld));
        const Demo& d = *ld.demo;
        EXPECT_EQ(d.env_count, 2) << "the map as given for the background, and one without the sun for the lighting";
        const Scene& sc = d.scenes[0];
        const float lamp[3] = {3.0f, 2.7f, 2.4f};
        const float t = float(sc.frame_start);
        EXPECT_NEAR(sc.sun_dir[2], -1.0f, 1e-5f) << "the lamp stays the scene's sun";
        EXPECT_GT(scene_scalar_eval(&sc, "sun_light", 0.0f, t), 0.0f);
        const char* const dirs[3] = {"sun2_dir_x", "sun2_dir_y", "sun2_dir_z"};
        const char* const cols[3] = {"sun2_color_r", "sun2_color_g", "sun2_color_b"};
        float toward[3];
        for (int k = 0; k < 3; ++k) {
            toward[k] = -scene_scalar_eval(&sc, dirs[k], 0.0f, t);
            const float second = scene_scalar_eval(&sc, cols[k], 0.0f, t);
            if (c.second) {
                EXPECT_NEAR(sc.sun_color[k], lamp[k], 1e-4f) << k;
                EXPECT_NEAR(second, want[k], 0.05 * want[k]) << k;
            } else {
                EXPECT_NEAR(sc.sun_color[k], lamp[k] + want[k], 0.05 * want[k]) << k;
                EXPECT_EQ(second, 0.0f) << k;
            }
        }
        if (c.second) {
            EXPECT_LT(angle_deg(toward, sun), 1.0);
        }
    }
}
