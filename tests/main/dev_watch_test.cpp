// A running development player follows the files artists edit: a module of
// the frame scripts (passes.lua) reloads the scripts, a shader (mesh.frag)
// is compiled again in place. The delays are printed; the poll runs every
// half second.
#include <gtest/gtest.h>

#include <string>

#include "demowriter/demo_writer.h"
#include "main/offline_fixture.h"
#include "support/process_run.h"

namespace {

// Waits (at most ~20 s) until out.txt holds `count` lines with `text`; the
// milliseconds from `t0` go to stdout under `label`.
std::string wait_for(const std::string& text, int count, const std::string& label) {
    return "for i in $(seq 1000); do [ \"$(grep -cF -- '" + text + "' out.txt)\" -ge " +
           std::to_string(count) + " ] && break; sleep 0.02; done; "
           "echo \"" + label + " $(( ($(date +%s%N) - t0) / 1000000 )) ms\"; ";
}

// The scripts and shaders copied into dir (the player follows the copies) and
// a one-cube show.demo beside them.
void copy_scripts_and_demo(const ScratchDir& dir) {
    const std::string copy = "mkdir -p '" + dir.at("scripts") + "' '" + dir.at("shaders") + "' && cp " +
                             NIVRA_SOURCE_DIR "/scripts/*.lua '" + dir.at("scripts") + "/' && cp " +
                             NIVRA_SOURCE_DIR "/shaders/* '" + dir.at("shaders") + "/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    dw_add_scene(&d, "one").objects.push_back(dw_object(0));
    d.strips.push_back({0, 1, 0, 100, 0});
    ASSERT_TRUE(dw_write_file(d, dir.at("show.demo").c_str()));
}

// Shell lines that start the development player on the copies in dir, in the
// background ($pid), and wait until its scripts have loaded the demo.
std::string start_player(const ScratchDir& dir) {
    return "cd '" + dir.path() + "' || exit 1; "
           "env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 120 " + built_program("nivra_devrel") +
           " --lua '" + dir.at("scripts") + "' -w --res 320x180 show.demo > out.txt 2>&1 & pid=$!; "
           "t0=$(date +%s%N); " + wait_for("[lua] on_demo_loaded", 1, "started after");
}

}  // namespace

TEST(DevWatch, RunningPlayerReloadsPassesAndShaders) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_scripts_and_demo(dir));

    const std::string passes = dir.at("scripts/passes.lua");
    // The shader as the scripts read it, from the directory beside theirs.
    const std::string frag = dir.at("scripts/../shaders/mesh.frag");
    const std::string script =
        start_player(dir) +
        "sleep 1; t0=$(date +%s%N); touch '" + passes + "'; " +
        wait_for("Script changed", 1, "passes.lua reload began after") +
        wait_for("on_demo_loaded", 2, "passes.lua reload done after") +
        "sleep 1; t0=$(date +%s%N); touch '" + frag + "'; " +
        wait_for(frag + " changed", 1, "mesh.frag compile began after") +
        "sleep 1; kill $pid; wait $pid; cat out.txt";
    ASSERT_TRUE(write_text_file(dir.at("run.sh"), script));
    const ProcessResult r = run_process("bash '" + dir.at("run.sh") + "'", true);
    printf("%s\n", r.out.substr(0, r.out.find('\n', r.out.find("mesh.frag compile began"))).c_str());
    EXPECT_NE(r.out.find("[lua] Script changed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[lua] " + frag + " changed"), std::string::npos) << r.out;
    // The shader went to the running scripts: one script reload in all.
    size_t reloads = 0;
    for (size_t at = r.out.find("Script changed"); at != std::string::npos;
         at = r.out.find("Script changed", at + 1)) {
        ++reloads;
    }
    EXPECT_EQ(reloads, 1u) << r.out;
    EXPECT_EQ(r.out.find("Failed to load"), std::string::npos) << r.out;
}

// A module replaced by a FIFO while the player runs (scripts/hud.lua here):
// the reload says the file is not a regular file, the running scripts go on,
// and the player still ends on request instead of waiting for a writer.
TEST(DevWatch, AFifoModuleLeavesThePlayerRunning) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_scripts_and_demo(dir));
    const std::string hud = dir.at("scripts/hud.lua");
    const std::string script =
        start_player(dir) +
        "sleep 1; rm '" + hud + "'; mkfifo '" + hud + "'; t0=$(date +%s%N); " +
        wait_for("not a regular file", 1, "refused after") +
        "sleep 1; kill -0 $pid && echo 'still running'; kill $pid; wait $pid; echo \"ended $?\"; cat out.txt";
    ASSERT_TRUE(write_text_file(dir.at("run.sh"), script));
    const ProcessResult r = run_process("bash '" + dir.at("run.sh") + "'", true);
    EXPECT_NE(r.out.find("cannot read '" + hud + "': not a regular file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("still running"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ended 124"), std::string::npos) << r.out;  // not the timeout's kill
}
