// The test infrastructure itself: a GL test without its display fails (never
// passes as skipped), the private display is usable as soon as it is
// announced, and temporary directories that cannot be made delete nothing.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/temp_dir.h"

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class ScopedTmpdir {
   public:
    explicit ScopedTmpdir(const std::string& value) {
        const char* old = getenv("TMPDIR");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

   private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// One test of each GL test program, run by ctest the way the suite runs it,
// with no display at all.
TEST(Harness, GlTestsWithoutADisplayFail) {
    const char* names[] = {
        "VatUpload.TexturesHoldTheTexels",                      // context from a global environment
        "EnvTexture.SizesOfTheEnvironmentTexture",              // context asserted in the test
        "Pipeline.UndecodableTexturesKeepSlotZeroAndTheLoadSucceeds",  // context in a fixture
    };
    for (const char* name : names) {
        const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir '") +
                                NIVRA_BINARY_DIR + "' -R '^" + name + "$' 2>&1";
        const ProcessResult r = run_process(cmd, true);
        EXPECT_NE(r.status, 0) << name << "\n" << r.out;
        EXPECT_NE(r.out.find("1 tests failed"), std::string::npos) << name << "\n" << r.out;
        EXPECT_EQ(r.out.find("Skipped"), std::string::npos) << name << "\n" << r.out;
        EXPECT_EQ(r.out.find("100% tests passed"), std::string::npos) << name << "\n" << r.out;
    }
}

// Three runs start their displays at once; each must accept a client at once
// and be gone once its run ends.
TEST(Harness, PrivateDisplaysAreReadyWhenAnnounced) {
    const std::string one = std::string("( unset DISPLAY; . '") + NIVRA_SOURCE_DIR +
                            "/tools/xvfb.sh'; xdpyinfo >/dev/null && echo ready $DISPLAY )";
    const ProcessResult r = run_process(one + " & " + one + " & " + one + " & wait", true);
    EXPECT_EQ(r.status, 0) << r.out;
    int ready = 0;
    for (size_t at = r.out.find("ready :"); at != std::string::npos; at = r.out.find("ready :", at + 1)) ++ready;
    EXPECT_EQ(ready, 3) << r.out;
}

TEST(Harness, ADisplayThatWentAwayIsNoticed) {
    const std::string script = std::string("unset DISPLAY; . '") + NIVRA_SOURCE_DIR +
                               "/tools/xvfb.sh'; xvfb_alive && echo before; kill $xvfb_pid; "
                               "wait $xvfb_pid 2>/dev/null; xvfb_alive || echo after";
    const ProcessResult r = run_process("bash -c '" + script + "'", true);
    EXPECT_NE(r.out.find("before\nafter\n"), std::string::npos) << r.out;
}

TEST(Harness, TempDirThatCannotBeMadeFailsAndDeletesNothing) {
    // A directory with a file in it, which a careless fallback would delete.
    const std::string keep = test_make_temp_dir("harness_keep");
    ASSERT_FALSE(keep.empty());
    const std::string file = keep + "/precious";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    {
        ScopedTmpdir missing(keep + "/no/such/dir");
        std::string made = "unset";
        EXPECT_NONFATAL_FAILURE(made = test_make_temp_dir("x"), "cannot create a temporary directory");
        EXPECT_EQ(made, "");
        EXPECT_FALSE(test_remove_temp_dir(made));
    }
    // Paths it did not make are refused, whatever they are.
    for (const std::string& other : {keep + "/", keep + "/precious", std::string("/tmp")}) {
        EXPECT_NONFATAL_FAILURE(test_remove_temp_dir(other), "refusing to delete");
    }
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(test_remove_temp_dir(keep));
    EXPECT_FALSE(exists(keep));
}
