// The players with real scripts: a development run whose main.lua reads the
// play state and the API through ffi.C and quits itself; the release player's
// embedded placeholder scripts in a real window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "demowriter/demo_writer.h"
#include "nivra_api/nivra_api.h"
#include "script_fixture.h"
#include "scripting/scripting.h"
#include "support/process_run.h"
#include "window/window.h"
#include "support/gl_context.h"

namespace {

// The shell enters `cwd` first, so relative arguments such as `game` or `show.demo` resolve inside
// the test's directory. `args` is left unquoted to split into words, while `cwd` stands in single
// quotes and must not contain one. A player that never quits is ended by `timeout` after 120
// seconds with a nonzero exit code, which fails the callers' status checks instead of hanging the
// suite.
ProcessResult run_player(const std::string& exe, const std::string& args, const std::string& cwd) {
    return run_process("cd '" + cwd + "' && env SDL_AUDIODRIVER=dummy timeout 120 " + built_program(exe) +
                           " " + args,
                       true);
}

// The script counts its own updates and acts on the third, so the play state is read from a loop
// that is already running. `w` and `w + 1` are the addresses of the two array elements, filled as
// width and height. `param_name` supplies the names that the exit table is expected to print.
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

// Both executables must give the same output for the same `--lua` run. No demo is named on the
// command line; `scene.demo` merely lies in the working directory.
TEST(PlayerScripts, DevelopmentRunQuitsFromItsScript) {
    TempDir dir("player_dev");
    dir.write("game/main.lua", lua_prelude() + kQuitScript);
    DwDemo empty;  // no scenes, no strips
    empty.fps = 24.0f;
    ASSERT_TRUE(dw_write_file(empty, (dir.path() + "/scene.demo").c_str()));
    for (const char* exe : {"nivra_devrel", "nivra"}) {
        const ProcessResult r = run_player(exe, "--lua game -w --res 320x240", dir.path());
        EXPECT_EQ(r.status, 0) << exe << "\n" << r.out;
        EXPECT_NE(r.out.find("OpenGL "), std::string::npos) << r.out;
        // 1000 / 60 = 16.6667. The target stays at 60 Hz although the probe below reports a demo
        // rate of 24.
        EXPECT_NE(r.out.find("Target: 60 Hz (16.6667 ms/frame)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[lua] Loaded game/main.lua\n"), std::string::npos) << r.out;
        // The frame is still 0 here although the script has counted three updates, so its counter
        // and the play position are separate things.
        EXPECT_NE(r.out.find("probe dev=1 paused=0 fps=24 frame=0 win=320x240 scenes=0 strips=0\n"),
                  std::string::npos) << r.out;
        // Rows are numbered from one and parameters from zero: row 1 is `param0`, row 7 is
        // `param6`.
        EXPECT_NE(r.out.find("\n=== Tunable parameters on exit ===\n"
                             "  1 param0             = 1.000\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  7 param6             = 0.000\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("==================================\n"), std::string::npos) << r.out;
    }
}

// The script reads a writer-made demo through ffi.C: timeline, scene names,
// an animated mesh position, then quits.
TEST(PlayerScripts, DevelopmentRunReadsTheLoadedDemo) {
    TempDir dir("player_demo");
    DwDemo demo;
    demo.fps = 25.0f;
    demo.frame_start = 10;
    demo.frame_end = 90;
    demo.meshes.push_back(dw_mesh_cube());
    for (const char* name : {"intro", "tunnel"}) {
        DwScene& sc = dw_add_scene(&demo, name);
        DwObject obj = dw_object(0);
        // Two keys, x = 0 at frame 0 and x = 4 at frame 40, put the object at x = 2 at frame 20,
        // the value the script prints.
        obj.track.keys = {dw_key(0, 0, 0, 0), dw_key(40, 4, 0, 0)};
        sc.objects.push_back(obj);
    }
    // Global frame 60 lies outside 10..50 and inside 50..90, so the second strip's scene,
    // "tunnel", is the active one.
    demo.strips = {{0, 0, 10, 50, 0}, {1, 1, 50, 90, 0}};
    ASSERT_TRUE(dw_write_file(demo, (dir.path() + "/show.demo").c_str()));
    // This `init_gl` returns nothing and the run still has to exit with 0: only a script that
    // lacks the function is expected to fail, as in the next test.
    dir.write("game/main.lua", lua_prelude() +
        "local ffi = require('ffi')\n"
        "local C = require('ffi_decls').C\n"
        "function init_gl() end\n"
        "function on_update(frame, dt)\n"
        "  local p = ffi.new('float[3]')\n"
        "  C.nivra_mesh_position(1, 0, 20, p)\n"
        "  print(string.format('demo fps=%g range=%d-%d strips=%d active@60=%d name1=%s x@20=%g',\n"
        "    C.nivra_get_fps(), C.nivra_get_frame_start(), C.nivra_get_frame_end(),\n"
        "    C.nivra_get_strip_count(), C.nivra_get_active_scene(60),\n"
        "    ffi.string(C.nivra_get_scene_name(1)), p[0]))\n"
        "  C.nivra_request_quit()\n"
        "end\n");
    const ProcessResult r = run_player("nivra_devrel", "--lua game -w --res 320x240 show.demo", dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("demo fps=25 range=10-90 strips=2 active@60=1 name1=tunnel x@20=2\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("=== Tunable parameters on exit ==="), std::string::npos) << r.out;
}

// The main script loads without error but defines no `init_gl`. The GL message must appear even
// though `scene.demo` holds plain text.
TEST(PlayerScripts, MissingInitGlFailsStartup) {
    TempDir dir("player_noinit");
    dir.write("game/main.lua", "X = 1\n");
    dir.write("scene.demo", "not a demo");
    const ProcessResult r = run_player("nivra_devrel", "--lua game -w --res 64x64", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Failed to init GL (gl_mod.init)\n"), std::string::npos) << r.out;
}

// This test runs in the test process itself, so it makes the calls in order: window, script state,
// `scripting_init_gl`, then frames.
TEST(PlayerScripts, EmbeddedPlaceholderRunsFrames) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(test_retry_display([] { return window_init(96, 64, "nivra", false, 0); }));
    testing::internal::GetCapturedStdout();
    // Capture spans loading, drawing and shutdown, so an error line from a failing callback,
    // `on_unload` included, breaks the empty check at the end.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(scripting_init_vm_embedded());
    EXPECT_TRUE(scripting_init_gl());
    scripting_draw_loader(0.5f, 1.0f);
    for (int i = 0; i < 3; ++i) {
        scripting_update(0.0f, 0.016f);
        // The aspect 1.5 is 96 / 64, matching the window.
        EXPECT_TRUE(scripting_render(0.0f, 1.5f));
        scripting_post_render(96, 64);
        window_swap_buffers();
    }
    EXPECT_FALSE(window_should_close());  // Escape is not down
    // Scripts stop while the window still exists, so unloading happens before its GL context goes.
    scripting_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    window_shutdown();
}
