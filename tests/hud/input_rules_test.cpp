// The input handler's pure rules: control-file places, jump-line parsing and
// the camera-cut targets of Up and Down.
#include <gtest/gtest.h>

#include "hud/script_eval.h"

namespace {

TEST(InputRules, ControlFilesSitNextToTheDemo) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"scene.demo", ""},
        {"shows/a/scene.demo", "shows/a/"},
        {"C:\\shows\\s.demo", "C:\\shows\\"},
        {"/abs/mixed\\x/s.demo", "/abs/mixed\\x/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_eval(std::string("return input.control_dir([[") + c.path + "]])"), c.dir)
            << c.path;
    }
}

TEST(InputRules, JumpLines) {
    struct Case {
        const char* line;  // Lua string body (escapes allowed)
        const char* expect;  // command, argument and time stamp
    };
    const Case cases[] = {
        {"PLAY 120", "PLAY 120 nil"},
        {"PLAY", "PLAY -1 nil"},
        {"PLAY abc", "PLAY -1 nil"},
        {"PLAY\\t7", "PLAY 7 nil"},
        {"AUDIO_SCRUB 100\\r", "AUDIO_SCRUB 100 nil"},
        {"PLAY 1e999", "PLAY -1 nil"},
        {"PLAY 12.5 extra", "PLAY 12.5 nil"},
        {"PLAY 120 1767400000.25", "PLAY 120 1767400000.25"},
        {"PLAY 120\\t1767400000.5 more", "PLAY 120 1767400000.5"},
        {"PLAY 120 1e999", "PLAY 120 nil"},
        {"PLAY x 1767400000", "PLAY -1 1767400000"},
        {"240", "240 -1 nil"},
        {" PLAY 5", "nil -1 nil"},
        {"", "nil -1 nil"},
        {"pause", "pause -1 nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_eval(std::string("local c, a, s = input.parse_jump(\"") + c.line +
                              "\") return tostring(c) .. ' ' .. a .. ' ' .. tostring(s)"),
                  c.expect)
            << c.line;
    }
}

TEST(InputRules, CutTargetsAreSortedAndThinned) {
    // Strip 0 shows scene 0 from its frame 100 at global 0..50; strip 1 shows
    // scene 1 from its frame 0 at global 50..120. Scene 0's cut at 160 falls
    // outside strip 0, scene 1's cut at 0.3 lands within half a frame of 50.
    const std::string demo =
        "local demo = { frame_start = 0, frame_end = 120, strip_count = 2, strips = {"
        "[0] = { scene = 0, channel = 1, gstart = 0, gend = 50, sstart = 100 },"
        "[1] = { scene = 1, channel = 1, gstart = 50, gend = 120, sstart = 0 } }, scenes = {"
        "[0] = { cam_cut_count = 3, cam_cuts = { [0] = 100, 120, 160 } },"
        "[1] = { cam_cut_count = 2, cam_cuts = { [0] = 0.3, 40 } } } } ";
    EXPECT_EQ(script_eval(demo + "return table.concat(input.cut_targets(demo), ' ')"), "0 20 50 90");
}

}  // namespace
