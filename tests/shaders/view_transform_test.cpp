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

using namespace shader_test;

namespace {

const char kConfig[] = "/usr/share/blender/datafiles/colormanagement/config.ocio";

double srgb_encode(double v) {
    v = std::min(std::max(v, 0.0), 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The chart: a grey ramp in quarter stops, then colours of several hues and
// saturations at every second stop.
std::vector<float> chart() {
    std::vector<float> rgb;
    for (int i = 0; i <= 72; ++i) {
        const float v = std::exp2(-10.0f + 0.25f * float(i));
        rgb.insert(rgb.end(), {v, v, v});
    }
    const float hues[][3] = {{1, 0, 0},     {1, 0.5f, 0}, {1, 1, 0},   {0.5f, 1, 0}, {0, 1, 0},   {0, 1, 0.5f},
                             {0, 1, 1},     {0, 0.5f, 1}, {0, 0, 1},   {0.5f, 0, 1}, {1, 0, 1},   {1, 0, 0.5f},
                             {0.8f, 0.6f, 0.45f}, {0.35f, 0.45f, 0.2f}};
    for (const auto& h : hues)
        for (float sat : {0.25f, 0.6f, 1.0f})
            for (int stop = -10; stop <= 8; stop += 2) {
                const float k = std::exp2(float(stop));
                for (int c = 0; c < 3; ++c) rgb.push_back(k * ((1.0f - sat) + sat * h[c]));
            }
    return rgb;
}

// The table as the scripts upload it: two RGBA half-float textures with
// linear filtering, F and the curves.
GLuint half_texture(int w, int h, const char* data) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

struct Table {
    ViewLutHeader h;
    GLuint grid = 0, curves = 0;
};

bool load_table(Table* t) {
    std::ifstream f(NIVRA_BINARY_DIR "/generated/view_lut.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(ViewLutHeader)) return false;
    std::memcpy(&t->h, bytes.data(), sizeof t->h);
    const size_t n = size_t(t->h.size);
    if (bytes.size() != sizeof t->h + 8 * (n * n * n + size_t(t->h.curve_len) * size_t(t->h.looks))) return false;
    t->grid = half_texture(int(n * n), int(n), bytes.data() + sizeof t->h);
    t->curves = half_texture(t->h.curve_len, t->h.looks, bytes.data() + sizeof t->h + 8 * n * n * n);
    return true;
}

class ViewTransform : public testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(test_gl_context()); }
};

// Display codes of the chart through the tonemap program.
std::vector<float> through_tonemap(GLuint prog, const Table& table, const std::vector<float>& rgb, int transform, int look,
                                   float exposure, float gamma) {
    const int n = int(rgb.size() / 3);
    std::vector<float> rgba;
    for (int i = 0; i < n; ++i) rgba.insert(rgba.end(), {rgb[size_t(i) * 3], rgb[size_t(i) * 3 + 1], rgb[size_t(i) * 3 + 2], 1});
    GLuint src = float_texture(n, 1, rgba);
    Target t;
    t.create(n, 1);
    t.begin();
    glDisable(GL_DEPTH_TEST);
    glUseProgram(prog);
    set_int(prog, "u_hdr_tex", 0);
    set_int(prog, "u_view_lut", 1);
    for (const char* p : {"u_param_exposure", "u_param_contrast", "u_param_saturation", "u_param_gamma"})
        set_float(prog, p, 1.0f);
    set_int(prog, "u_view_transform", transform);
    set_int(prog, "u_view_look", look);
    set_float(prog, "u_view_exposure", exposure);
    set_float(prog, "u_view_gamma", gamma);
    set_int(prog, "u_view_curves", 2);
    glUniform2f(glGetUniformLocation(prog, "u_view_lut_range"), table.h.lo, table.h.hi);
    glUniform2f(glGetUniformLocation(prog, "u_view_code_range"), table.h.code_lo, table.h.code_hi);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, table.grid);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, table.curves);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    draw_fullscreen(prog);
    glEnable(GL_DEPTH_TEST);
    std::vector<float> codes;
    for (int i = 0; i < n; ++i) {
        const std::vector<float> px = t.color_at(i, 0);
        for (int c = 0; c < 3; ++c) codes.push_back(float(srgb_encode(px[size_t(c)])));
    }
    t.destroy();
    glDeleteTextures(1, &src);
    return codes;
}

}  // namespace

TEST_F(ViewTransform, FilmicAndItsLooksMatchBlendersColourManagement) {
    Table table;
    ASSERT_TRUE(load_table(&table)) << "the build bakes the table";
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
