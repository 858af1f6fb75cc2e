// The player as a process: what the command line does before any window.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"

namespace {
ProcessResult run(const std::string& args, const std::string& env = "") {
    return run_process(env + " " + built_program("nivra") + " " + args, true);
}
}  // namespace

TEST(PlayerProcess, BadResolutionFailsBeforeAnyWindow) {
    // Without a display a window attempt would print GLFW errors.
    ProcessResult r = run("--res 1280", "env -u DISPLAY");
    ProcessResult r2 = run("-w --res 1280 --frame 3");
    ProcessResult r3 = run("--res -100x-100", "env -u DISPLAY");
    ProcessResult r4 = run("-w --res 100000x100000");
    ProcessResult r5 = run("-w --res 800x600@5000");
    for (const ProcessResult& x : {r, r2, r3, r4, r5}) {
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, "Bad -res format, use WxH or WxH@RR (e.g. 1920x1080@60)\n");
    }
}
