/*
 * Checks how a window's position and size survive a write and a read of a small text file, and how
 * they are then judged against a monitor's work area. Reading is tried on missing, short,
 * out-of-range and non-regular files, where it must return false. The fit test and the placement
 * are pure arithmetic on rectangles, so they run from tables and need no window or display.
 * Coordinates may be negative throughout, because a second monitor can lie left of the origin.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/window_cfg.h"
#include "support/temp_dir.h"

namespace {
// ASSERT_NE returns from this helper alone, so a caller carries on after a failed open. Mode "w"
// truncates, which lets a loop reuse one path without leftovers from a longer text.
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
    // fgets keeps the newline, so the comparison below also pins the line ending.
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
    // Distinct starting values show that a failed read leaves the caller's struct alone, even
    // after three of the four numbers could be parsed.
    WindowCfg c = {1, 2, 3, 4};
    EXPECT_FALSE(window_cfg_read("no_such_window.cfg", &c));
    write_text("short_window.cfg", "10 20 30");
    EXPECT_FALSE(window_cfg_read("short_window.cfg", &c));
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.w, 3);
    remove("short_window.cfg");
}

TEST(WindowCfg, KeptOnlyWhenTheWindowFitsTheWorkArea) {
    // Far edges are inclusive: 1800 + 120 = 1920 and 1000 + 80 = 1080 still fit, while a width of
    // 121 does not. The rows near 2147483647 would overflow an int if position and size were
    // simply added.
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
    // Same size as the fitting case, but y = 0 lies above the area's top at 30.
    EXPECT_FALSE(window_cfg_fits(WindowCfg{-1280, 0, 1280, 994}, -1280, 30, 1280, 994));
    EXPECT_FALSE(window_cfg_fits(WindowCfg{0, 0, 10, 10}, 0, 0, 0, 0));
}

// A window below 320x180 is not one to come back to; a file that is not a
// regular file (a FIFO here) is not waited on.
TEST(WindowCfg, TooSmallOrNotAFileIsIgnored) {
    const std::string dir = test_make_temp_dir("window_cfg");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/nivra_window.cfg", fifo = dir + "/fifo.cfg";
    // The sizes are chosen to wrap to plausible ones: 4294967936 is 2^32 + 640 and 4294967656 is
    // 2^32 + 360. The last row shows that a position may take either extreme of int, since reading
    // limits the size and leaves the position to the placement.
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"0 0 1 1\n", false},       {"0 0 319 720\n", false}, {"0 0 1280 179\n", false},
        {"0 0 320 180\n", true},    {"5 6 1280 720\n", true},
        // Numbers beyond an int are not read as whatever they wrap to.
        {"99999999999 0 4294967936 360\n", false}, {"0 0 1280 4294967656\n", false},
        {"-2147483649 0 1280 720\n", false},        {"-2147483648 2147483647 1280 720\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(file.c_str(), c.text);
        WindowCfg cfg = {};
        EXPECT_EQ(window_cfg_read(file.c_str(), &cfg), c.kept);
    }
    // Opening a FIFO for plain reading blocks until a writer appears, and none does here, so a
    // reader that waited would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WindowCfg cfg = {};
    EXPECT_FALSE(window_cfg_read(fifo.c_str(), &cfg));
    test_remove_temp_dir(dir);
}

// Placement in a work area: never larger than the area (frame included),
// the file position kept only where the whole window fits, else centred.
TEST(WindowCfg, PlacedInsideTheWorkArea) {
    const WindowCfg screen = {0, 0, 1280, 720};
    const WindowCfg panel = {-1280, 30, 1280, 690};  // a second monitor with a top panel
    const WindowFrame none = {0, 0, 0, 0};
    const WindowFrame titled = {2, 30, 2, 2};
    const struct {
        WindowCfg want;
        bool have_pos;
        WindowCfg area;
        // Border widths in the order left, top, right, bottom: with {2, 30, 2, 2} a 1280x720 area
        // leaves 1280 - 4 = 1276 by 720 - 32 = 688.
        WindowFrame frame;
        // Position and size of the content, inside the frame. Centring uses the outer size:
        // 640x480 with the titled frame is 644x512 outside, so x = 636 / 2 + 2 = 320 and y = 208 /
        // 2 + 30 = 134. Sizes never drop below 1x1, even when the frame alone exceeds the area.
        WindowCfg got;
    } cases[] = {
        {{0, 0, 1920, 1080}, false, screen, none, {0, 0, 1280, 720}},
        {{0, 0, 3000, 2000}, true, screen, none, {0, 0, 1280, 720}},
        {{100, 50, 640, 480}, true, screen, none, {100, 50, 640, 480}},
        {{100, 50, 640, 480}, false, screen, none, {320, 120, 640, 480}},
        {{1000, 600, 640, 480}, true, screen, none, {320, 120, 640, 480}},
        {{640, 240, 640, 480}, true, screen, none, {640, 240, 640, 480}},  // touching both far edges
        {{-50000, -50000, 640, 480}, true, screen, none, {320, 120, 640, 480}},
        {{2147483000, 2147483000, 640, 480}, true, screen, none, {320, 120, 640, 480}},
        {{-2147483647 - 1, 0, 640, 480}, true, screen, titled, {320, 134, 640, 480}},
        {{0, 0, 0, -5}, false, screen, none, {639, 359, 1, 1}},
        {{0, 0, 1920, 1080}, false, screen, titled, {2, 30, 1276, 688}},
        {{2, 30, 800, 600}, true, screen, titled, {2, 30, 800, 600}},
        {{0, 0, 800, 600}, true, screen, titled, {240, 74, 800, 600}},  // its title bar would be off
        {{0, 0, 1920, 1080}, false, panel, none, {-1280, 30, 1280, 690}},
        {{-1000, 100, 640, 480}, true, panel, none, {-1000, 100, 640, 480}},
        {{10, 100, 640, 480}, true, panel, none, {-960, 135, 640, 480}},
        {{0, 0, 800, 600}, false, screen, WindowFrame{5000, 5000, 5000, 5000}, {1279, 719, 1, 1}},
        {{7, 8, 1920, 1080}, true, WindowCfg{0, 0, 0, 0}, none, {7, 8, 1920, 1080}},  // no area: as wanted
    };
    for (const auto& c : cases) {
        const WindowCfg r = window_cfg_place(c.want, c.have_pos, c.area, c.frame);
        // Comparing vectors makes a failure print all four numbers at once.
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.got.x, c.got.y, c.got.w, c.got.h}))
            << c.want.x << " " << c.want.y << " " << c.want.w << " " << c.want.h << " pos " << c.have_pos;
    }
}
