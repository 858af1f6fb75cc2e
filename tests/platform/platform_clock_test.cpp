// The wall clock another process on the machine reads too: the C library's
// time of day, to the second, and moving on with the monotonic clock.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/platform_clock.h"

namespace {

TEST(PlatformClock, WallSecondsAreTheSystemsTimeOfDay) {
    const double before = static_cast<double>(time(nullptr));
    const double wall = platform_wall_seconds();
    const double after = static_cast<double>(time(nullptr));
    EXPECT_GE(wall, before);
    EXPECT_LT(wall, after + 1.0);
}

TEST(PlatformClock, WallSecondsMoveWithTheMonotonicClock) {
    const auto t0 = std::chrono::steady_clock::now();
    const double w0 = platform_wall_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double w1 = platform_wall_seconds();
    const double mono = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Sub-millisecond resolution: the stamps of a frame's worth of time differ.
    EXPECT_GT(w1 - w0, 0.045);
    EXPECT_LE(w1 - w0, mono + 0.005);
}

}  // namespace
