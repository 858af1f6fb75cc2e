// The player as a process: what the command line does before any window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
struct ProcessRun {
    int status;
    std::string output;
};

ProcessRun run(const std::string& args, const std::string& env = "") {
    std::string cmd = env + " " + std::string(NIVRA_BINARY_DIR) + "/nivra " + args + " 2>&1";
    ProcessRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.output += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
}  // namespace

TEST(PlayerProcess, BadResolutionFailsBeforeAnyWindow) {
    // Without a display a window attempt would print GLFW errors.
    ProcessRun r = run("--res 1280", "env -u DISPLAY");
    ProcessRun r2 = run("-w --res 1280 --frame 3");
    for (const ProcessRun& x : {r, r2}) {
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.output, "Bad -res format, use WxH or WxH@RR (e.g. 1920x1080@60)\n");
    }
}
