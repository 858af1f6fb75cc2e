// The development player loading a demo with textures and environment maps:
// every load line on a first run, the caches on a second.
#include <gtest/gtest.h>

#include <cstdio>
#include "support/quiet_regex.h"  // std::regex
#include <string>

#include "pipeline_fixture.h"
#include "support/process_run.h"

using namespace pipeline_test;

namespace {

// Runs the built player as a child process twice on one demo in one fresh directory and checks the
// text it prints. The first run has to miss the caches and leave them filled, so the second can
// answer from them; swapping the runs or giving each its own directory would break the second
// half. A Lua script in the same directory prints a probe line from inside the loaded demo and
// then asks the player to quit. Sound goes to a dummy driver, drawing is done in software, and a
// player that hangs is ended after 120 seconds.
ProcessResult run_devrel(const std::string& cwd, const std::string& args) {
    return run_process("cd '" + cwd + "' && env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 120 " +
                           built_program("nivra_devrel") + " " + args,
                       true);
}

// Reads what the loaded demo shows the scripts, then quits after one frame.
const char* const kMainLua =
    "local ffi = require('ffi')\n"
    "ffi.cdef[[\n"
    "void nivra_request_quit(void);\n"
    "int nivra_tex_count(int si);\n"
    "unsigned nivra_tex_id(int si, int ti);\n"
    "int nivra_scene_has_env(int si);\n"
    "]]\n"
    "local C = ffi.C\n"
    "function init_gl() return true end\n"
    "function on_update(frame, dt)\n"
    "  local live = 0\n"
    "  for i = 0, C.nivra_tex_count(0) - 1 do\n"
    "    if C.nivra_tex_id(0, i) ~= 0 then live = live + 1 end\n"
    "  end\n"
    "  print(string.format('probe textures=%d live=%d env=%d', C.nivra_tex_count(0), live,\n"
    "    C.nivra_scene_has_env(0)))\n"
    "  C.nivra_request_quit()\n"
    "end\n"
    "function on_render(frame, aspect) return true end\n";

bool has_match(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

}  // namespace

TEST(PlayerLoad, FirstRunPrintsEveryLoadLineAndTheSecondHitsTheCaches) {
    TempDir dir("player");
    const std::string root = dir.path();
    // Three different seeds give three different images, which is where the 3 jobs and the 0 / 3
    // below come from.
    ASSERT_TRUE(dw_write_file(pipeline_demo({{1, 2, 3}, {1}}), (root + "/scene.demo").c_str()));
    FILE* f = fopen((root + "/main.lua").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kMainLua, f);
    // Closing flushes the script to disk before the child process opens it.
    fclose(f);

    const ProcessResult cold = run_devrel(root, "--lua . -w scene.demo");
    ASSERT_EQ(cold.status, 0) << cold.out;
    const char* const cold_lines[] = {
        "Mapped scene\\.demo: \\d+ bytes\n",
        "DM19: 1 scene\\(s\\), 1 shared mesh\\(es\\), 3 shared texture\\(s\\), 1 env\\(s\\)\n",
        "  \\[load\\] mesh pool   *\\d+\\.\\d\\ds\n",
        "  \\[load\\] tex cache hits   0 / 3\n",
        "  \\[load\\] tex read   +\\d+\\.\\d\\d s\n",
        "  \\[decode_pool\\] 3 jobs across \\d+ workers\n",
        "  \\[load\\] tex decode   +\\d+\\.\\d\\d s\n",
        "  \\[load\\] tex upload   +\\d+\\.\\d\\d s\n",
        "  \\[load\\] tex pool    *\\d+\\.\\d\\ds\n",
        "  Loaded env texture: 64x32 -> 4096x2048 \\(AVIF\\)\n",
        "  \\[load\\] env cache: 0 mem / 0 disk / 1 convolved\n",
        "  \\[load\\] env pool    *\\d+\\.\\d\\ds\n",
        "  \\[load\\] scenes      *\\d+\\.\\d\\ds\n",
        "Demo loaded: 1 scene\\(s\\), 1 strip\\(s\\), 30\\.0 fps, frames 0-100\n",
        "probe textures=3 live=3 env=1\n",
    };
    // Offset just past the last match. Each search starts there, so the lines must come in the
    // order listed, while other output may stand between them.
    size_t at = 0;
    for (const char* line : cold_lines) {
        std::smatch m;
        // A named copy, because the match results hold iterators into the string that was
        // searched.
        const std::string rest = cold.out.substr(at);
        ASSERT_TRUE(std::regex_search(rest, m, std::regex(line))) << "missing in order: " << line << "\n" << cold.out;
        // The position counts from the start of rest, not of the whole output: a match at 10 that
        // is 5 long moves the offset on by 15.
        at += static_cast<size_t>(m.position(0) + m.length(0));
    }

    const ProcessResult warm = run_devrel(root, "--lua . -w scene.demo");
    ASSERT_EQ(warm.status, 0) << warm.out;
    EXPECT_TRUE(has_match(warm.out, "  \\[load\\] tex cache hits   3 / 3\n")) << warm.out;
    EXPECT_TRUE(has_match(warm.out, "  env pool\\[0\\]: disk-cache \\(64x32\\)\n")) << warm.out;
    EXPECT_TRUE(has_match(warm.out, "  \\[load\\] env cache: 0 mem / 1 disk / 0 convolved\n")) << warm.out;
    // Only a decoded map prints this line, so its absence shows that the image was not decoded
    // again.
    EXPECT_FALSE(has_match(warm.out, "Loaded env texture")) << warm.out;
    // The same probe line as in the first run: textures taken from the cache must still end up
    // with non-zero ids.
    EXPECT_TRUE(has_match(warm.out, "probe textures=3 live=3 env=1\n")) << warm.out;
}
