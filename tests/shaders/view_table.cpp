/*
 * Reads the baked view table into two textures, builds the chart of test colours, and draws
 * colours through the tonemap program to get display codes back. With a GL context current,
 * load_view_table comes first, since through_tonemap passes its header ranges and textures to the
 * shader. Each colour becomes one pixel of a one-row source and target, so results keep the
 * input's order. The table's textures stay with the caller, while the source and target last for
 * one call.
 */
#include "view_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "shader_fixture.h"

using namespace shader_test;

namespace {

// Clamps to 0..1, then applies the sRGB curve, linear near black and a power above, so 0.5 gives
// about 0.735.
double srgb_encode(double v) {
    v = std::min(std::max(v, 0.0), 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

}  // namespace

// 73 greys, then 14 hues at 3 saturations on 10 stops (420 colours): 493 triples, 1479 floats.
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
                // Saturation blends from white to the hue before the gain: red at 0.25 and stop 2
                // gives 4, 3, 3.
                for (int c = 0; c < 3; ++c) rgb.push_back(k * ((1.0f - sat) + sat * h[c]));
            }
    return rgb;
}

namespace {

// RGBA half floats with linear filtering, as the scripts upload the table.
GLuint half_texture(int w, int h, const char* data) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, data);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

}  // namespace

bool load_view_table(ViewTable* t) {
    std::ifstream f(NIVRA_BINARY_DIR "/generated/view_lut.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(ViewLutHeader)) return false;
    std::memcpy(&t->h, bytes.data(), sizeof t->h);
    const size_t n = size_t(t->h.size);
    // A texel is four half floats, 8 bytes, and the length must match exactly: size 2 with 4 curve
    // entries and 1 look needs 8 * (8 + 4) = 96 bytes after the header.
    if (bytes.size() != sizeof t->h + 8 * (n * n * n + size_t(t->h.curve_len) * size_t(t->h.looks))) return false;
    // The cube is stored flat, n * n texels wide and n high; the curves follow it, one row per
    // look.
    t->grid = half_texture(int(n * n), int(n), bytes.data() + sizeof t->h);
    t->curves = half_texture(t->h.curve_len, t->h.looks, bytes.data() + sizeof t->h + 8 * n * n * n);
    return true;
}

std::vector<float> through_tonemap(GLuint prog, const ViewTable& table, const std::vector<float>& rgb, int transform, int look,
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
        // The sRGB encoding happens here, on the value read back from the target.
        for (int c = 0; c < 3; ++c) codes.push_back(float(srgb_encode(px[size_t(c)])));
    }
    t.destroy();
    glDeleteTextures(1, &src);
    return codes;
}

