// The capture's options and the choice of container by file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/capture.h"
#include "main/cli.h"

// Feeds word lists straight to cli_parse, and file names to capture_container_for, and compares
// the results with tables. Each parse fills a fresh LaunchOptions, so defaults show through and no
// case inherits values from the one before. Accepted words must give CLI_OK and the expected
// fields, refused ones CLI_USAGE and a message on stderr.
TEST(CaptureOptions, ParsedWithTheirDefaults) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        float fps;
        int crf;
        std::string demo_path;
    };
    // A rate of 0 here means that none was given, although typing 0 is refused below. In the last
    // row --capture comes twice and the later b.mkv wins.
    const Case cases[] = {
        {{}, "", 0.0f, 18, "scene.demo"},
        {{"--capture", "v.mp4"}, "v.mp4", 0.0f, 18, "scene.demo"},
        {{"--capture", "v.webm", "--capture-fps", "59.94", "--capture-crf", "23", "d.demo"}, "v.webm", 59.94f, 23, "d.demo"},
        {{"--capture-fps", "30", "--capture", "a.mp4", "--capture", "b.mkv"}, "b.mkv", 30.0f, 18, "scene.demo"},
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

// Values that are not plainly numbers in range are usage errors, never read
// as something else (a fallback rate, lossless quality, a cut-off number).
TEST(CaptureOptions, MalformedValuesAreUsageErrors) {
    const std::vector<std::string> cases[] = {
        {"--capture-fps", "0"},     {"--capture-fps", "abc"},  {"--capture-fps", "-5"},
        {"--capture-fps", "1001"},  {"--capture-fps", "30x"},  {"--capture-fps", "nan"},
        {"--capture-fps", "inf"},   {"--capture-fps", "1e2"},  {"--capture-fps", ""},
        {"--capture-fps", "1.2.3"}, {"--capture-crf", "abc"},  {"--capture-crf", "20abc"},
        {"--capture-crf", "52"},    {"--capture-crf", "-1"},   {"--capture-crf", "20.5"},
        {"--capture-crf", " 20"},   {"--capture-crf", "+20"},  {"--capture-crf", "99999999999"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(words[0] + " '" + words[1] + "'");
        LaunchOptions o;
        // GoogleTest allows one stderr capture at a time, so each pass must end its own with
        // GetCapturedStderr before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli_parse(words, &o), CLI_USAGE);
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind from position 0 can match only at the start, so this is a prefix test and leaves
        // the rest of the message free.
        EXPECT_EQ(err.rfind("Bad " + words[0] + " value '" + words[1] + "'", 0), 0u) << err;
    }
    // The limits themselves are accepted: 1000 passes where 1001 failed, and 0 where -1 failed.
    LaunchOptions o;
    ASSERT_EQ(cli_parse({"--capture-fps", "1000", "--capture-crf", "0"}, &o), CLI_OK);
    EXPECT_EQ(o.capture_fps, 1000.0f);
    EXPECT_EQ(o.capture_crf, 0);
}

TEST(CaptureOptions, ContainerFollowsTheExtension) {
    struct Case {
        const char* path;
        CaptureContainer container;
    };
    // Only the last extension of the last path component counts, in either case: demo.mp4.tmp and
    // dir.mp4/demo both give CAPTURE_NONE.
    const Case cases[] = {
        {"demo.mp4", CAPTURE_MP4},     {"DEMO.MP4", CAPTURE_MP4},  {"out/demo.mkv", CAPTURE_MKV},
        {"a.b/demo.webm", CAPTURE_WEBM}, {"demo.avi", CAPTURE_NONE}, {"demo", CAPTURE_NONE},
        {"demo.", CAPTURE_NONE},       {"dir.mp4/demo", CAPTURE_NONE},
        {"demo.mp4.tmp", CAPTURE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_container_for(c.path), c.container) << c.path;
}
