// --flash-check end to end: the players render writer-made demos whose
// pictures strobe at known rates, areas and colours, and must give the known
// answers, with spans within one frame of the truth.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");
// A release player carrying a small writer-made demo (frames 0..48).
const std::string kReleasePlayer = built_program("tests/nivra_test_release");

// A main.lua that clears every frame to black and then the left part of the
// viewport, full height, to a colour the demo carries: object 0's position
// is the colour's bytes (x red, y green, z blue), object 1's x the fraction
// of the width.
const char* kStrobeScript =
    "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
    "local ffi = require('ffi')\n"
    "local C = require('ffi_decls').C\n"
    "local p = ffi.new('float[3]')\n"
    "local q = ffi.new('float[3]')\n"
    "local vp = ffi.new('int[4]')\n"
    "ffi.cdef[[void glScissor(int x, int y, int w, int h); void glEnable(unsigned cap);\n"
    "  void glDisable(unsigned cap); void glGetIntegerv(unsigned name, int* out);]]\n"
    "function init_gl() C.glDisable(0x8DB9) return true end\n"
    "function on_update(frame, dt) end\n"
    "function on_render(frame, aspect)\n"
    "  C.nivra_gl_clear_color(0, 0, 0, 1)\n"
    "  C.nivra_gl_clear_ex(0x4000)\n"
    "  C.nivra_mesh_position(0, 0, frame, p)\n"
    "  C.nivra_mesh_position(0, 1, frame, q)\n"
    "  C.glGetIntegerv(0x0BA2, vp)\n"
    "  C.glEnable(0x0C11)\n"
    "  C.glScissor(vp[0], vp[1], math.floor(vp[2] * q[0] + 0.5), vp[3])\n"
    "  C.nivra_gl_clear_color(p[0] / 255, p[1] / 255, p[2] / 255, 1)\n"
    "  C.nivra_gl_clear_ex(0x4000)\n"
    "  C.glDisable(0x0C11)\n"
    "  return true\n"
    "end\n";

struct Rgb {
    float r, g, b;
};

// 40 fps, frames 0..159: black, then from frame `on` for `states` states of
// `half` frames each alternating `a` (first) and black over `area` of the
// width, then black. Returns the frames of the first and the last change.
struct Strobe {
    int on, states, half;
    float area;
    Rgb a;
};

bool write_strobe_demo(const std::string& path, const Strobe& s, int* first_change, int* last_change) {
    DwDemo d;
    d.fps = 40.0f;
    d.frame_start = 0;
    d.frame_end = 159;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& scene = dw_add_scene(&d, "strobe");
    scene.frame_start = 0;
    scene.frame_end = 159;
    DwObject colour = dw_object(0), area = dw_object(0);
    *first_change = s.on;
    for (int f = 0; f <= 159; ++f) {
        const int state = f >= s.on ? (f - s.on) / s.half : -1;
        const bool lit = state >= 0 && state < s.states && state % 2 == 0;
        if (state >= 0 && state <= s.states) *last_change = s.on + state * s.half;
        colour.track.keys.push_back(lit ? dw_key(f, s.a.r, s.a.g, s.a.b) : dw_key(f, 0, 0, 0));
        area.track.keys.push_back(dw_key(f, s.area, 0, 0));
    }
    scene.objects = {colour, area};
    d.strips = {{0, 0, 0, 160, 0}};
    return dw_write_file(d, path.c_str());
}

struct Case {
    const char* name;
    Strobe strobe;
    int status;
    std::vector<std::string> kinds;  // of the spans, in order
};

const Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kDarkBlue{0, 0, 128}, kDarkGrey{80, 80, 80};

// At 40 fps 5 Hz is 4 frames a state, 4 Hz 5 and 2 Hz 10.
const Case kCases[] = {
    {"BlackWhite5HzFails", {20, 21, 4, 1.0f, kWhite}, 1, {"general"}},
    {"BlackWhite2HzPasses", {20, 9, 10, 1.0f, kWhite}, 0, {}},
    {"Area15PercentPasses", {20, 21, 4, 0.15f, kWhite}, 0, {}},
    {"Area40PercentFails", {20, 21, 4, 0.40f, kWhite}, 1, {"general"}},
    {"DarkGreyPasses", {20, 21, 4, 1.0f, kDarkGrey}, 0, {}},
    {"Red4HzFailsAsRed", {20, 17, 5, 1.0f, kRed}, 1, {"general", "red"}},
    {"DarkBlue4HzPasses", {20, 17, 5, 1.0f, kDarkBlue}, 0, {}},
};

class FlashCheck : public testing::TestWithParam<Case> {};

TEST_P(FlashCheck, GivesTheKnownAnswer) {
    const Case& c = GetParam();
    ScratchDir dir;
    int first = 0, last = 0;
    ASSERT_TRUE(write_strobe_demo(dir.at("strobe.demo"), c.strobe, &first, &last));
    ASSERT_TRUE(write_text_file(dir.at("main.lua"), kStrobeScript));
    const ProcessResult r = run_in(dir.path(), kDevPlayer, "--lua . strobe.demo --flash-check --flash-report r.json");
    ASSERT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find("[flash] 160 frames checked at 320x180: "), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, " flash, "), int(c.kinds.size())) << r.out;

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_bytes(dir.at("r.json"), &bytes));
    const nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["passed"], c.status == 0);
    EXPECT_EQ(j["frames"], 160);
    ASSERT_EQ(j["spans"].size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) {
        const nlohmann::json& s = j["spans"][i];
        EXPECT_EQ(s["kind"], c.kinds[i]);
        EXPECT_NEAR(s["first_frame"].get<double>(), first, 1.0);
        EXPECT_NEAR(s["last_frame"].get<double>(), last, 1.0);
        EXPECT_NEAR(s["area"].get<double>(), c.strobe.area, 0.01);
        EXPECT_NEAR(s["start_s"].get<double>(), first / 40.0, 1.0 / 40.0 + 1e-3);
    }
    // The report beside the demo, for the HUD, holds the same.
    std::vector<uint8_t> beside;
    ASSERT_TRUE(read_bytes(dir.at("strobe.flash.json"), &beside));
    EXPECT_EQ(beside, bytes);
}

INSTANTIATE_TEST_SUITE_P(Demos, FlashCheck, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(FlashCheckLines, SpanLineSummaryAndRange) {
    ScratchDir dir;
    int first = 0, last = 0;
    ASSERT_TRUE(write_strobe_demo(dir.at("strobe.demo"), {20, 21, 4, 1.0f, kWhite}, &first, &last));
    ASSERT_TRUE(write_text_file(dir.at("main.lua"), kStrobeScript));
    // The strobe runs from frame 20 to 104; the range from 40 checks 60 frames
    // of it, and its first frame is where the check starts from.
    const ProcessResult r = run_in(dir.path(), kDevPlayer, "--lua . strobe.demo --flash-check --frame 40 --frames 60");
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("[flash] 1.10-2.40 s, frames 44-96: general flash, 5 per second over 100% of the screen\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[flash] 60 frames checked at 320x180: FAILED, 1 span over the limits\n"), std::string::npos)
        << r.out;
}

TEST(FlashCheckLines, ReleasePlayerChecksItsOwnDemoWithoutReportBeside) {
    ScratchDir dir;
    const ProcessResult r = run_in(dir.path(), kReleasePlayer, "--flash-check --flash-report r.json");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[flash] 49 frames checked at 320x180: passed, no flashes over the limits "
                         "(at most 0 general and 0 red in one second)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(files_in(dir.path()), std::set<std::string>({"r.json"}));
}

TEST(FlashCheckLines, DevelopmentPlayerShowsTheReportBesideTheDemo) {
    ScratchDir dir;
    int first = 0, last = 0;
    ASSERT_TRUE(write_strobe_demo(dir.at("strobe.demo"), {20, 21, 4, 1.0f, kWhite}, &first, &last));
    ASSERT_TRUE(write_text_file(dir.at("main.lua"), kStrobeScript));
    ASSERT_EQ(run_in(dir.path(), kDevPlayer, "--lua . strobe.demo --flash-check").status, 1);
    const ProcessResult shown = run_in(dir.path(), kDevPlayer, "--lua . strobe.demo -w --res 640x360 --screenshot s.png");
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("[flash] strobe.flash.json: 1 failing span on the HUD\n"), std::string::npos) << shown.out;

    ASSERT_TRUE(write_text_file(dir.at("strobe.flash.json"), "{\"spans\": 7}"));
    const ProcessResult bad = run_in_split(dir.path(), kDevPlayer, "--lua . strobe.demo --screenshot s.png");
    EXPECT_EQ(bad.status, 0) << bad.out << bad.err;
    EXPECT_NE(bad.err.find("[flash] Ignored strobe.flash.json: not a flash report\n"), std::string::npos) << bad.err;
}

TEST(FlashCheckLines, UnwritableReportFails) {
    ScratchDir dir;
    int first = 0, last = 0;
    ASSERT_TRUE(write_strobe_demo(dir.at("strobe.demo"), {20, 9, 10, 1.0f, kWhite}, &first, &last));
    ASSERT_TRUE(write_text_file(dir.at("main.lua"), kStrobeScript));
    const ProcessResult r =
        run_in_split(dir.path(), kDevPlayer, "--lua . strobe.demo --flash-check --frames 5 --flash-report no/r.json");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("[flash] Failed to write no/r.json: "), std::string::npos) << r.err;
}

}  // namespace
