// The development player's command line: development mode without --lua,
// so a window (and the window file) unless a resolution is asked for;
// --release turns it off and the rules of the release player apply.
#include <gtest/gtest.h>

#include "main/cli.h"

TEST(CliDevelopmentPlayer, DevelopmentModeUnlessRelease) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        bool dev_mode, fullscreen, save_window_cfg;
        const char* demo_path;
    } cases[] = {
        {"no arguments: a window, saved", {}, true, false, true, "scene.demo"},
        {"demo path is used", {"show.demo"}, true, false, true, "show.demo"},
        {"res: fullscreen, not saved", {"--res", "1280x720"}, true, true, false, "scene.demo"},
        {"res and -w: a window, saved", {"--res", "1280x720", "-w"}, true, false, true, "scene.demo"},
        {"release: fullscreen", {"--release"}, false, true, false, "scene.demo"},
        {"release then lua: development again", {"--release", "--lua", "d"}, true, false, true, "scene.demo"},
        {"release and -w", {"-w", "--release"}, false, false, false, "scene.demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchOptions o;
        ASSERT_EQ(cli_parse(c.words, &o, true), CLI_OK);
        EXPECT_EQ(o.dev_mode, c.dev_mode);
        EXPECT_EQ(o.fullscreen, c.fullscreen);
        EXPECT_EQ(o.save_window_cfg, c.save_window_cfg);
        EXPECT_EQ(o.demo_path, c.demo_path);
        EXPECT_EQ(o.has_lua_dir, c.words.size() == 3 && c.words[1] == "--lua");
    }
}
