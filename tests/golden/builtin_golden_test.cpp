// The built-in demo's pictures pinned: one frame from the middle of every
// shot (every strip and every camera cut), rendered through the release
// player's embedded scripts and shaders, compared with tests/golden/. And the
// tolerance shown to do its job: a one-code change of the tonemap's output
// passes, a dropped pass fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/demo.h"
#include "golden/golden_fixture.h"
#include "scene_cache/cache_switch.h"
#include "support/demo_shots.h"
#include "support/reduced_renders.h"

namespace {

const std::string kBuiltinDemo = NIVRA_BINARY_DIR "/builtin/scene.demo";

#ifdef NIVRA_REDUCED_RENDERS
// The sanitizer build: two shots of the golden set, and the tolerance's
// cases on the studio alone, where every pass shows, each after one frame of
// history instead of three (the variants and the frame they are compared
// with are made alike); drawn with the untessellated mesh program
// (support/reduced_renders.h), which gives the same pictures. A render of
// the whole pipeline takes about a second there however small the picture,
// most of it in the driver's rasteriser. The demo's lighting comes from the
// asset caches beside it after the first load (the same pictures: the
// verification tests show caches change nothing), which saves the
// environment convolution's half minute in every other test.
const bool kReduced = true;
const size_t kShotStride = 8;
const int kToleranceHistory = 1;
#else
const bool kReduced = false;
const size_t kShotStride = 1;
const int kToleranceHistory = kGoldenHistory;
#endif
const size_t kReducedShot = 4;

struct GoldenFrame {
    std::string name;
    int frame;
};

std::vector<GoldenFrame> golden_frames(const Demo* d) {
    std::vector<GoldenFrame> out;
    size_t shot = 0;
    for (const DemoShot& s : demo_shots(d)) {
        const int g = (s.first + s.last) / 2;
        char name[64];
        snprintf(name, sizeof name, "builtin_%02zu_f%04d", shot, g);
        out.push_back({name, g});
        ++shot;
    }
    return out;
}

class BuiltinGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(golden_start());
        scene_cache_set_enabled(kReduced);
        demo_ = golden_load(kBuiltinDemo);
        scene_cache_set_enabled(false);
        ASSERT_NE(demo_, nullptr) << kBuiltinDemo;
        frames_ = golden_frames(demo_);
        if (kReduced) {
            ASSERT_EQ(golden_lua(reduced_renders_untessellated()), "");
        }
    }
    void TearDown() override { golden_unload(demo_); }

    Demo* demo_ = nullptr;
    std::vector<GoldenFrame> frames_;
};

}  // namespace

TEST_F(BuiltinGolden, OneFramePerShotMatchesItsGoldenImage) {
    ASSERT_GE(frames_.size(), 12u);
    for (size_t i = 0; i < frames_.size(); i += kShotStride) {
        const GoldenFrame& f = frames_[i];
        SCOPED_TRACE(f.name);
        const std::string msg = golden_check(f.name, golden_render(float(f.frame)));
        EXPECT_EQ(msg, "");
    }
}

// The tolerance admits a one-code change of every output pixel and catches
// each of three passes dropped, on shots where each pass shows: the studio,
// the crowd and the finale. Each variant is compared
// with the frame rendered normally in the same run, so this holds on any
// machine. The overrides reach the scripts' own tables (what playback renders
// is not touched) and are undone afterwards.
TEST_F(BuiltinGolden, ToleranceAdmitsOneCodeAndCatchesADroppedPass) {
    if (golden_updating()) return;  // nothing to compare with while rewriting
    // One code up in the 8-bit output: the tonemap's linear result is encoded
    // to sRGB by the target, so the code is added after that encoding.
    const std::string one_code = R"(
        local ffi = require('ffi')
        local C = require('ffi_decls').C
        local gl = require('gl')
        local function text(path)
          local p = C.nivra_read_file(path, nil)
          local s = ffi.string(p); C.nivra_free(p); return s
        end
        local fs = text('shaders/tonemap.frag')
        local patched, n = fs:gsub('frag_color = vec4%(c, 1%.0%);', [[
          vec3 e = mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
          e = min(floor(e * 255.0 + 0.5) + 1.0, 255.0) / 255.0;
          c = mix(e / 12.92, pow((e + 0.055) / 1.055, vec3(2.4)), step(0.04045, e));
          frag_color = vec4(c, 1.0);]])
        assert(n == 1, 'tonemap output line not found')
        golden_saved_tonemap = gl.shaders.tonemap
        local prog = C.nivra_shader_compile(text('shaders/fullscreen.vert'), patched)
        assert(prog ~= 0, 'patched tonemap does not compile')
        gl.shaders.tonemap = prog
    )";
    const struct {
        const char* what;
        std::string apply;
        const char* undo;
        bool fails;
    } cases[] = {
        {"tonemap output one code up", one_code, "require('gl').shaders.tonemap = golden_saved_tonemap", false},
        {"no ambient occlusion", "require('gl').res.ssao_ok = false", "require('gl').res.ssao_ok = true", true},
        {"no shadows", "local r = require('gl').res; r.shadows_ok = false; r.vsm_ok = false",
         "local r = require('gl').res; r.shadows_ok = true; r.vsm_ok = true", true},
        {"no environment lighting",
         "local S = require('ffi_decls').S; golden_saved_env = S.env_light_str_at; "
         "S.env_light_str_at = function() return 0 end",
         "require('ffi_decls').S.env_light_str_at = golden_saved_env", true},
    };
    const size_t shots[] = {4, 9, 15};
    const size_t case_count = sizeof cases / sizeof cases[0];
    int failed[case_count] = {};
    for (size_t shot : shots) {
        if (kReduced && shot != kReducedShot) continue;
        ASSERT_LT(shot, frames_.size());
        const GoldenFrame& f = frames_[shot];
        const GoldenImage normal = golden_render(float(f.frame), kToleranceHistory);
        for (size_t i = 0; i < case_count; ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + ", " + f.name);
            ASSERT_EQ(golden_lua(c.apply), "");
            const GoldenDiff d = golden_diff(golden_render(float(f.frame), kToleranceHistory), normal);
            ASSERT_EQ(golden_lua(c.undo), "");
            if (!d.matches()) ++failed[i];
            printf("[golden] %s, %s: %.3f%% of the pixels over %d codes, largest difference %d\n", f.name.c_str(),
                   c.what, 100.0 * d.over, kGoldenCodeTolerance, d.max_code);
        }
    }
    for (size_t i = 0; i < case_count; ++i) {
        if (cases[i].fails) {
            EXPECT_GT(failed[i], 0) << cases[i].what << " passes every frame";
        } else {
            EXPECT_EQ(failed[i], 0) << cases[i].what << " fails a frame";
        }
    }
}
