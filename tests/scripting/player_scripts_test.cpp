// The players with real scripts: a development run whose main.lua reads the
// play state and the API through ffi.C and quits itself; the release player's
// embedded placeholder scripts in a real window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "nivra_api/nivra_api.h"
#include "script_fixture.h"
#include "scripting/scripting.h"
#include "window/window.h"

namespace {

struct PlayerRun {
    int status;
    std::string out;
};

PlayerRun run_player(const std::string& exe, const std::string& args, const std::string& cwd) {
    const std::string cmd = "cd '" + cwd + "' && env SDL_AUDIODRIVER=dummy timeout 120 " +
                            std::string(NIVRA_BINARY_DIR) + "/" + exe + " " + args + " 2>&1";
    PlayerRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const char* const kQuitScript =
    "local ffi = require('ffi')\n"
    "local D = require('ffi_decls')\n"
    "local C = D.C\n"
    "local frames = 0\n"
    "function init_gl() return true end\n"
    "function on_update(frame, dt)\n"
    "  frames = frames + 1\n"
    "  local ps = C.nivra_get_play_state()\n"
    "  if frames == 3 then\n"
    "    local w = ffi.new('int[2]')\n"
    "    D.E.win_size(w, w + 1)\n"
    "    print(string.format('probe dev=%d paused=%d fps=%g frame=%g win=%dx%d scenes=%d strips=%d',\n"
    "      ps.dev_mode, ps.paused, ps.fps, ps.frame, w[0], w[1], D.E.scene_count(),\n"
    "      D.E.strip_count()))\n"
    "    C.nivra_request_quit()\n"
    "  end\n"
    "end\n"
    "function on_render(frame, aspect) return true end\n"
    "function param_name(i) return 'param' .. i end\n"
    "function get_param(i) return D.E.get_param(i) end\n";

}  // namespace

TEST(PlayerScripts, DevelopmentRunQuitsFromItsScript) {
    TempDir dir("player_dev");
    dir.write("game/main.lua", lua_prelude() + kQuitScript);
    for (const char* exe : {"nivra_devrel", "nivra"}) {
        const PlayerRun r = run_player(exe, "--lua game -w --res 320x240", dir.path());
        EXPECT_EQ(r.status, 0) << exe << "\n" << r.out;
        EXPECT_NE(r.out.find("[lua] Loaded game/main.lua\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("probe dev=1 paused=0 fps=24 frame=0 win=320x240 scenes=0 strips=0\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n=== Tunable parameters on exit ===\n"
                             "  1 param0             = 1.000\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  7 param6             = 0.000\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("==================================\n"), std::string::npos) << r.out;
    }
}

TEST(PlayerScripts, MissingInitGlFailsStartup) {
    TempDir dir("player_noinit");
    dir.write("game/main.lua", "X = 1\n");
    const PlayerRun r = run_player("nivra_devrel", "--lua game -w --res 64x64", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Failed to init GL (gl_mod.init)\n"), std::string::npos) << r.out;
}

TEST(PlayerScripts, EmbeddedPlaceholderRunsFrames) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(window_init(96, 64, "nivra", false, 0));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(scripting_init_vm_embedded());
    EXPECT_TRUE(scripting_init_gl());
    scripting_draw_loader(0.5f, 1.0f);
    for (int i = 0; i < 3; ++i) {
        scripting_update(0.0f, 0.016f);
        EXPECT_TRUE(scripting_render(0.0f, 1.5f));
        scripting_post_render(96, 64);
        window_swap_buffers();
    }
    EXPECT_FALSE(window_should_close());  // Escape is not down
    scripting_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    window_shutdown();
}
