#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "main/window_cfg.h"
#include "support/temp_dir.h"

namespace {
void write_text(const char* path, const char* text) {
    FILE* f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}
}  // namespace

TEST(WindowCfg, RoundTripAndFormat) {
    const char* path = "window_cfg_test.cfg";
    ASSERT_TRUE(window_cfg_write(path, WindowCfg{-10, 20, 1280, 720}));
    FILE* f = fopen(path, "r");
    char line[64] = {};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    fclose(f);
    EXPECT_STREQ(line, "-10 20 1280 720\n");
    WindowCfg c = {};
    ASSERT_TRUE(window_cfg_read(path, &c));
    EXPECT_EQ(c.x, -10);
    EXPECT_EQ(c.h, 720);
    remove(path);
}

TEST(WindowCfg, MissingOrShortFileIsIgnored) {
    WindowCfg c = {1, 2, 3, 4};
    EXPECT_FALSE(window_cfg_read("no_such_window.cfg", &c));
    write_text("short_window.cfg", "10 20 30");
    EXPECT_FALSE(window_cfg_read("short_window.cfg", &c));
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.w, 3);
    remove("short_window.cfg");
}

TEST(WindowCfg, KeptOnlyWhenTheWindowFitsTheWorkArea) {
    struct Case {
        WindowCfg cfg;
        bool fits;
    } cases[] = {
        {{0, 0, 1920, 1080}, true},           {{100, 50, 800, 600}, true},
        {{0, 0, 100000, 100000}, false},      {{0, 0, 1921, 1080}, false},
        {{1, 0, 1920, 1080}, false},          {{-10, 20, 800, 600}, false},
        {{0, 0, 0, 600}, false},              {{0, 0, 800, -600}, false},
        {{2147483000, 0, 2000, 10}, false},   {{0, 2147483647, 10, 2147483647}, false},
        {{1800, 1000, 120, 80}, true},        {{1800, 1000, 121, 80}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_cfg_fits(c.cfg, 0, 0, 1920, 1080), c.fits)
            << c.cfg.x << " " << c.cfg.y << " " << c.cfg.w << " " << c.cfg.h;
    }
    // A work area that does not start at the origin (a second monitor, a panel).
    EXPECT_TRUE(window_cfg_fits(WindowCfg{-1280, 30, 1280, 994}, -1280, 30, 1280, 994));
    EXPECT_FALSE(window_cfg_fits(WindowCfg{-1280, 0, 1280, 994}, -1280, 30, 1280, 994));
    EXPECT_FALSE(window_cfg_fits(WindowCfg{0, 0, 10, 10}, 0, 0, 0, 0));
}

// A window below 320x180 is not one to come back to; a file that is not a
// regular file (a FIFO here) is not waited on.
TEST(WindowCfg, TooSmallOrNotAFileIsIgnored) {
    const std::string dir = test_make_temp_dir("window_cfg");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/nivra_window.cfg", fifo = dir + "/fifo.cfg";
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"0 0 1 1\n", false},       {"0 0 319 720\n", false}, {"0 0 1280 179\n", false},
        {"0 0 320 180\n", true},    {"5 6 1280 720\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(file.c_str(), c.text);
        WindowCfg cfg = {};
        EXPECT_EQ(window_cfg_read(file.c_str(), &cfg), c.kept);
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WindowCfg cfg = {};
    EXPECT_FALSE(window_cfg_read(fifo.c_str(), &cfg));
    test_remove_temp_dir(dir);
}
