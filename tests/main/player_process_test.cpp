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
    for (const ProcessResult& x : {r, r2}) {
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, "Bad -res format, use WxH or WxH@RR (e.g. 1920x1080@60)\n");
    }
}
