#include "platform/platform_clock.h"

#include <chrono>

// std::chrono's system clock is the Unix-epoch wall clock on every target
// (the C++20 guarantee), with the system's finest resolution.
double platform_wall_seconds(void) {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
