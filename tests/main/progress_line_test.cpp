// The progress line of capture, verification and benchmark: frames, percent,
// rate and the time left estimated from the rate so far.
#include <gtest/gtest.h>

#include <string>

#include "base/progress_line.h"

TEST(ProgressLine, FramesPercentRateAndTimeLeft) {
    const struct {
        int done, total;
        double elapsed;
        const char* line;
    } cases[] = {
        {1, 1920, 2.0, "\r  frame 1/1920 (  0%), 0.5 fps, 1:03:58 left   "},
        {960, 1920, 480.0, "\r  frame 960/1920 ( 50%), 2.0 fps, 8:00 left   "},
        {1920, 1920, 64.0, "\r  frame 1920/1920 (100%), 30.0 fps, 0:00 left   "},
        {0, 10, 0.0, "\r  frame 0/10 (  0%), 0.0 fps, 0:00 left   "},
        {5, 10, 0.0, "\r  frame 5/10 ( 50%), 0.0 fps, 0:00 left   "},
        {3, 0, 1.0, "\r  frame 3/0 (  0%), 3.0 fps, 0:00 left   "},
    };
    for (const auto& c : cases) {
        char line[160];
        progress_format(line, sizeof line, c.done, c.total, c.elapsed);
        EXPECT_EQ(std::string(line), c.line);
    }
}
