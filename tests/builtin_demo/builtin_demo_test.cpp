// The built-in demo (the one the release player carries), rendered by the
// repository's scripts and shaders at a small size: every shot of the
// timeline at its first, middle and last frame, so both sides of every cut,
// and a stretch of consecutive frames low over the pond, where grazing views
// once turned pixels into NaN that then lived on in the temporal history.
// Set NIVRA_STILLS_DIR to a directory to keep the checked frames as PNG.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/demo.h"
#include "render_scripts/render_fixture.h"
#include "scene_cache/cache_switch.h"
#include "support/demo_shots.h"
#include "support/reduced_renders.h"

namespace {

const std::string kBuiltinDemo = NIVRA_BINARY_DIR "/builtin/scene.demo";
const int kW = 160, kH = 90;

#ifdef NIVRA_REDUCED_RENDERS
// The sanitizer build: every shot at its first and last frame (both sides of
// every cut) and the first third of the stretch over the pond, drawn with
// the untessellated mesh program (support/reduced_renders.h). The middle
// frames would add half as much time again and show nothing the ends do
// not. The demo's lighting comes from the asset caches beside it after the
// first load, which saves the environment convolution's half minute.
const bool kReduced = true;
const int kPondFrames = 10;
#else
const bool kReduced = false;
const int kPondFrames = 30;
#endif

// The built-in demo loaded for a test (through the caches when reduced).
struct BuiltinDemo : LoadedDemo {
    static const std::string& cached(void) {
        scene_cache_set_enabled(kReduced);
        return kBuiltinDemo;
    }
    BuiltinDemo() : LoadedDemo(cached()) {
        scene_cache_set_enabled(false);
        if (kReduced) {
            EXPECT_EQ(rs_run(reduced_renders_untessellated()), "");
        }
    }
};

// Non-finite floats in level 0 of a float texture the scripts own, read as RGBA.
int non_finite_texels(const std::string& lua_tex, const std::string& lua_w, const std::string& lua_h) {
    const GLuint tex = GLuint(rs_num(lua_tex));
    const int w = int(rs_num(lua_w)), h = int(rs_num(lua_h));
    if (tex == 0 || w <= 0 || h <= 0) {
        ADD_FAILURE() << "no texture: " << lua_tex;
        return -1;
    }
    std::vector<float> px(size_t(w) * h * 4);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int bad = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (!std::isfinite(px[i]) || !std::isfinite(px[i + 1]) || !std::isfinite(px[i + 2])) ++bad;
    return bad;
}

struct Window {
    std::vector<unsigned char> rgb;
    double lit;  // fraction of pixels with a channel above 12 of 255
};

Window read_window(void) {
    Window out;
    out.rgb.resize(size_t(kW) * kH * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, out.rgb.data());
    int lit = 0;
    for (size_t i = 0; i < out.rgb.size(); i += 3)
        if (out.rgb[i] > 12 || out.rgb[i + 1] > 12 || out.rgb[i + 2] > 12) ++lit;
    out.lit = double(lit) / (kW * kH);
    return out;
}

void keep_still(const Window& w, int frame) {
    const char* dir = getenv("NIVRA_STILLS_DIR");
    if (!dir || !*dir) return;
    char name[512];
    snprintf(name, sizeof name, "%s/%04d.png", dir, frame);
    // GL rows are bottom-up.
    std::vector<unsigned char> top_down(w.rgb.size());
    const size_t row = size_t(kW) * 3;
    for (int y = 0; y < kH; ++y)
        std::copy(w.rgb.begin() + long(y * row), w.rgb.begin() + long((y + 1) * row),
                  top_down.begin() + long((kH - 1 - y) * row));
    stbi_write_png(name, kW, kH, 3, top_down.data(), int(row));
}

const char* const kHdr = "require('gl').res.hdr_color";
const char* const kHdrW = "require('gl').res.hdr_w";
const char* const kHdrH = "require('gl').res.hdr_h";
const char* const kHistory = "require('gl').res.taau_history[require('taau').history_write_lua_idx(require('gl').res)]";
const char* const kHistoryW = "require('gl').res.taau_w";
const char* const kHistoryH = "require('gl').res.taau_h";

// Renders global frame g and checks what every frame must satisfy: no GL
// error, finite HDR colour and history. Returns the window's pixels.
Window render_checked(float g) {
    const std::string tag = "frame " + std::to_string(g);
    EXPECT_EQ(rs_run("require('gl').check_error('before')"), "");
    EXPECT_TRUE(rs_render(g, kW, kH)) << tag;
    EXPECT_EQ(rs_eval("require('gl').check_error('built-in demo frame')"), "0") << tag;
    EXPECT_EQ(non_finite_texels(kHdr, kHdrW, kHdrH), 0) << "HDR colour, " << tag;
    EXPECT_EQ(non_finite_texels(kHistory, kHistoryW, kHistoryH), 0) << "temporal history, " << tag;
    return read_window();
}

}  // namespace

// The shots the test walks are the demo's: six scenes, and cuts both where
// strips change and where a scene's camera cuts.
TEST(BuiltinDemo, EveryShotRendersFiniteAndLitAtBothEnds) {
    ASSERT_TRUE(rs_scripts());
    BuiltinDemo demo;
    ASSERT_TRUE(demo.ok()) << kBuiltinDemo;
    const Demo* d = demo.demo();
    const std::vector<DemoShot> list = demo_shots(d);
    ASSERT_GE(list.size(), 12u);
    bool seen[DEMO_MAX_SCENES] = {};
    for (size_t i = 0; i < list.size(); ++i) {
        const DemoShot& s = list[i];
        ASSERT_GE(s.scene, 0) << "a gap in the timeline at " << s.first;
        if (s.scene < DEMO_MAX_SCENES) seen[s.scene] = true;
        for (int g : {s.first, (s.first + s.last) / 2, s.last}) {
            if (kReduced && g != s.first && g != s.last) continue;
            const Window w = render_checked(float(g));
            keep_still(w, g);
            // The demo ends on a fade to black: light and sky go out.
            if (g == d->frame_end) {
                EXPECT_LT(w.lit, 0.01) << "last frame " << g;
            } else {
                EXPECT_GT(w.lit, 0.25) << "frame " << g << " is (nearly) black";
            }
        }
    }
    for (int i = 0; i < d->scene_count; ++i) EXPECT_TRUE(seen[i]) << "scene " << i << " never shown";
}

// Consecutive frames of the low shot across the pond, so that a bad value
// anywhere would be carried on by the history from frame to frame.
TEST(BuiltinDemo, FramesOverThePondStayFinite) {
    ASSERT_TRUE(rs_scripts());
    BuiltinDemo demo;
    ASSERT_TRUE(demo.ok()) << kBuiltinDemo;
    const Demo* d = demo.demo();
    // The banners' shot that starts at the camera cut called "water".
    int water = -1;
    for (const DemoShot& s : demo_shots(d)) {
        const Scene& scene = d->scenes[s.scene];
        for (int c = 0; c < scene.cut_count; ++c)
            if (scene.cut_frames[c] == s.local_first && std::string(scene.cut_names[c]) == "water") water = s.first;
    }
    ASSERT_GE(water, 0) << "no shot called 'water'";
    for (int k = 0; k < kPondFrames; ++k) render_checked(float(water + 2 * k));
}
