// The capture's options and the choice of container by file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/capture.h"
#include "main/cli.h"

TEST(CaptureOptions, ParsedWithTheirDefaults) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        float fps;
        int crf;
        std::string demo_path;
    };
    const Case cases[] = {
        {{}, "", 0.0f, 18, "scene.demo"},
        {{"--capture", "v.mp4"}, "v.mp4", 0.0f, 18, "scene.demo"},
        {{"--capture", "v.webm", "--capture-fps", "59.94", "--capture-crf", "23", "d.demo"}, "v.webm", 59.94f, 23, "d.demo"},
        {{"--capture-fps", "30", "--capture", "a.mp4", "--capture", "b.mkv"}, "b.mkv", 30.0f, 18, "scene.demo"},
        // Standing last, an option with an argument is the demo path.
        {{"--capture"}, "", 0.0f, 18, "--capture"},
        {{"--capture-crf"}, "", 0.0f, 18, "--capture-crf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        LaunchOptions o;
        ASSERT_EQ(cli_parse(c.words, &o), CLI_OK);
        EXPECT_EQ(o.capture_path, c.path);
        EXPECT_FLOAT_EQ(o.capture_fps, c.fps);
        EXPECT_EQ(o.capture_crf, c.crf);
        EXPECT_EQ(o.demo_path, c.demo_path);
    }
}

TEST(CaptureOptions, ContainerFollowsTheExtension) {
    struct Case {
        const char* path;
        CaptureContainer container;
    };
    const Case cases[] = {
        {"demo.mp4", CAPTURE_MP4},     {"DEMO.MP4", CAPTURE_MP4},  {"out/demo.mkv", CAPTURE_MKV},
        {"a.b/demo.webm", CAPTURE_WEBM}, {"demo.avi", CAPTURE_NONE}, {"demo", CAPTURE_NONE},
        {"demo.", CAPTURE_NONE},       {"dir.mp4/demo", CAPTURE_NONE},
        {"demo.mp4.tmp", CAPTURE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_container_for(c.path), c.container) << c.path;
}
