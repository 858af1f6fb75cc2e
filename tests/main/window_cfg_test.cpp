#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "main/window_cfg.h"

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
