// Blender's view transforms in the display pass: a grey ramp and a colour
// chart of scene-linear values from 2^-10 to 2^+8 through the tonemap
// program with the baked table, against the same values through Blender's
// colour management (OpenColorIO with Blender's config) at test time,
// compared by CIEDE2000 on the display codes. Without a view transform the
// display pass is the plain one (PostPasses.TonemapParameters).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "shader_fixture.h"
#include "support/colour_diff.h"
#include "support/gl_context.h"
#include "view_lut/view_lut.h"
#include "view_lut/view_ocio.h"
#include "view_table.h"

using namespace shader_test;

namespace {

const char kConfig[] = "/usr/share/blender/datafiles/colormanagement/config.ocio";

class ViewTransform : public testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(test_gl_context()); }
};

}  // namespace

TEST_F(ViewTransform, FilmicAndItsLooksMatchBlendersColourManagement) {
    ViewTable table;
    ASSERT_TRUE(load_view_table(&table)) << "the build bakes the table";
    ASSERT_EQ(table.h.looks, VIEW_LUT_LOOK_COUNT);
    GLuint prog = program("fullscreen.vert", "tonemap.frag");
    ASSERT_NE(prog, 0u);
    const std::vector<float> rgb = chart();
    const int n = int(rgb.size() / 3);
    std::printf("view / look                     exposure gamma  mean dE00  max dE00\n");
    struct Case {
        const char* view;
        int transform, look;
        float exposure, gamma;
    };
    std::vector<Case> cases;
    for (int l = 0; l < VIEW_LUT_LOOK_COUNT; ++l) cases.push_back({"Filmic", 2, l, 0.0f, 1.0f});
    cases.push_back({"Filmic", 2, 3, 1.5f, 1.0f});
    cases.push_back({"Filmic", 2, 0, -2.0f, 1.4f});
    cases.push_back({"Standard", 1, 0, 0.0f, 1.0f});
    cases.push_back({"Standard", 1, 0, 1.0f, 0.8f});
    for (const Case& c : cases) {
        ViewOcio* ocio = view_ocio_open(kConfig, c.view, VIEW_LUT_LOOKS[c.look]);
        ASSERT_NE(ocio, nullptr);
        // Blender: 2^exposure on scene-linear values, then the view, then
        // 1/gamma as an exponent on the display codes.
        std::vector<float> want = rgb;
        for (float& v : want) v *= std::exp2(c.exposure);
        view_ocio_apply(ocio, want.data(), n);
        view_ocio_close(ocio);
        for (float& v : want) v = std::pow(std::min(std::max(v, 0.0f), 1.0f), 1.0f / c.gamma);
        const std::vector<float> got = through_tonemap(prog, table, rgb, c.transform, c.look, c.exposure, c.gamma);
        const std::vector<double> de = de2000_srgb(got.data(), want.data(), n);
        const DeStats s = de2000_stats(de);
        size_t worst = size_t(std::max_element(de.begin(), de.end()) - de.begin());
        std::printf("  worst at %g %g %g: got %g %g %g want %g %g %g\n", rgb[worst * 3], rgb[worst * 3 + 1],
                    rgb[worst * 3 + 2], got[worst * 3], got[worst * 3 + 1], got[worst * 3 + 2], want[worst * 3],
                    want[worst * 3 + 1], want[worst * 3 + 2]);
        std::printf("%-8s %-22s %8.2f %5.2f %10.3f %9.3f\n", c.view, VIEW_LUT_LOOKS[c.look], c.exposure, c.gamma,
                    s.mean, s.max);
        EXPECT_LE(s.mean, 1.0) << c.view << " " << VIEW_LUT_LOOKS[c.look];
        EXPECT_LE(s.max, 3.0) << c.view << " " << VIEW_LUT_LOOKS[c.look];
    }
    glDeleteProgram(prog);
    glDeleteTextures(1, &table.grid);
    glDeleteTextures(1, &table.curves);
}
