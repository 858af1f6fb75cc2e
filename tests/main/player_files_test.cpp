// The development player as a process, around the files it reads and what it
// prints: a window file from a window that cannot fit, and output that must
// reach a pipe even when the player dies without exiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "demowriter/demo_writer.h"
#include "support/private_display.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace {

// env: more VAR=value words for the player's environment.
ProcessResult run_devrel(const std::string& cwd, const std::string& args, const std::string& env = "") {
    return run_process("cd '" + cwd + "' && env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 " + env + " timeout 120 " +
                           built_program("nivra_devrel") + " " + args,
                       true);
}

void write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

DwDemo one_cube(void) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    dw_add_scene(&d, "one").objects.push_back(dw_object(0));
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

const char* const kQuitAfterOneFrame =
    "local ffi = require('ffi')\n"
    "ffi.cdef[[ void nivra_request_quit(void); ]]\n"
    "function init_gl() return true end\n"
    "function on_update(frame, dt) print('frame ran'); ffi.C.nivra_request_quit() end\n"
    "function on_render(frame, aspect) return true end\n";

// Prints the window's position and size ("window X Y W H") and quits.
const char* const kPrintWindowAndQuit =
    "local ffi = require('ffi')\n"
    "ffi.cdef[[ void nivra_request_quit(void); void nivra_get_window_pos(int* x, int* y);\n"
    "           void nivra_get_window_size_pixels(int* w, int* h); ]]\n"
    "function init_gl() return true end\n"
    "function on_update(frame, dt)\n"
    "  local v = ffi.new('int[4]')\n"
    "  ffi.C.nivra_get_window_pos(v, v + 1)\n"
    "  ffi.C.nivra_get_window_size_pixels(v + 2, v + 3)\n"
    "  print(string.format('window %d %d %d %d', v[0], v[1], v[2], v[3]))\n"
    "  ffi.C.nivra_request_quit()\n"
    "end\n"
    "function on_render(frame, aspect) return true end\n";

// Kills the process outright (no exit handlers, no flush) at the first frame.
const char* const kKilledAtTheFirstFrame =
    "local ffi = require('ffi')\n"
    "ffi.cdef[[ int raise(int sig); ]]\n"
    "function init_gl() return true end\n"
    "function on_update(frame, dt) ffi.C.raise(9) end\n"
    "function on_render(frame, aspect) return true end\n";

// Sends a signal to its own process at the first frame, as `kill` would.
std::string signalled_at_the_first_frame(int sig) {
    return "local ffi = require('ffi')\n"
           "ffi.cdef[[ int kill(int pid, int sig); int getpid(void); ]]\n"
           "function init_gl() return true end\n"
           "function on_update(frame, dt) ffi.C.kill(ffi.C.getpid(), " + std::to_string(sig) + ") end\n"
           "function on_render(frame, aspect) return true end\n";
}

}  // namespace

TEST(PlayerFiles, AWindowFileThatDoesNotFitIsIgnored) {
    const std::string dir = test_make_temp_dir("player_cfg");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(dw_write_file(one_cube(), (dir + "/scene.demo").c_str()));
    write_text(dir + "/main.lua", kQuitAfterOneFrame);
    for (const char* cfg : {"0 0 100000 100000\n", "-50000 -50000 640 480\n", "0 0 0 0\n"}) {
        write_text(dir + "/nivra_window.cfg", cfg);
        const ProcessResult r = run_devrel(dir, "--lua . -w scene.demo");
        EXPECT_EQ(r.status, 0) << cfg << r.out;
        EXPECT_NE(r.out.find("frame ran\n"), std::string::npos) << cfg << r.out;
        // Two starts in a row: whatever the first one wrote back works too.
        const ProcessResult again = run_devrel(dir, "--lua . -w scene.demo");
        EXPECT_EQ(again.status, 0) << cfg << again.out;
    }
    test_remove_temp_dir(dir);
}

// A window file that is a directory or FIFO is never replaced, and the run
// says once that the window's place was not saved.
TEST(PlayerFiles, AWindowFileThatCannotBeWrittenIsSaidAtExit) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        const std::string dir = test_make_temp_dir("player_cfg_dir");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(dw_write_file(one_cube(), (dir + "/scene.demo").c_str()));
        write_text(dir + "/main.lua", kQuitAfterOneFrame);
        const std::string cfg = dir + "/nivra_window.cfg";
        ASSERT_EQ(fifo ? mkfifo(cfg.c_str(), 0600) : mkdir(cfg.c_str(), 0700), 0);
        const ProcessResult r = run_devrel(dir, "--lua . -w scene.demo");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Window place not saved: cannot write nivra_window.cfg ("),
                  std::string::npos)
            << r.out;
        if (fifo) {
            unlink(cfg.c_str());
        } else {
            rmdir(cfg.c_str());
        }
        test_remove_temp_dir(dir);
    }
}

TEST(PlayerFiles, OutputReachesAPipeWhenThePlayerIsKilled) {
    const std::string dir = test_make_temp_dir("player_kill");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(dw_write_file(one_cube(), (dir + "/scene.demo").c_str()));
    write_text(dir + "/main.lua", kKilledAtTheFirstFrame);
    const ProcessResult r = run_devrel(dir, "--lua . -w scene.demo");
    EXPECT_EQ(r.status, 128 + 9) << "killed by its own signal (as timeout reports it)";
    EXPECT_NE(r.out.find("Demo loaded: 1 scene(s)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[startup] total"), std::string::npos) << r.out;
    test_remove_temp_dir(dir);
}

// Only a capture catches Ctrl-C and SIGTERM: playback ends by them at once,
// as the shell reports a process ended by a signal.
TEST(PlayerFiles, PlaybackEndsOnInterruptAndTerminate) {
    const std::string dir = test_make_temp_dir("player_signal");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(dw_write_file(one_cube(), (dir + "/scene.demo").c_str()));
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        write_text(dir + "/main.lua", signalled_at_the_first_frame(sig));
        const ProcessResult r = run_devrel(dir, "--lua . -w scene.demo");
        EXPECT_EQ(r.status, 128 + sig) << r.out;
        EXPECT_NE(r.out.find("[startup] total"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Tunable parameters on exit"), std::string::npos) << r.out;
    }
    test_remove_temp_dir(dir);
}

// On a 1280x720 screen (no window manager: the work area is the screen) the
// window never opens larger than the screen or off it, whether its size comes
// from the window file, --res or the default of 1920x1080.
TEST(PlayerFiles, TheWindowOpensInsideTheScreen) {
    PrivateDisplay screen = test_start_xvfb("1280x720x24");
    ASSERT_GT(screen.pid, 0) << "cannot start Xvfb";
    const std::string dir = test_make_temp_dir("player_fit");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(dw_write_file(one_cube(), (dir + "/scene.demo").c_str()));
    write_text(dir + "/main.lua", kPrintWindowAndQuit);
    const struct {
        const char* cfg;  // "" for no window file
        const char* args;
        const char* window;
    } cases[] = {
        {"0 0 3000 2000\n", "", "window 0 0 1280 720"},
        {"", "", "window 0 0 1280 720"},
        {"", "--res 1920x1080 -w", "window 0 0 1280 720"},
        {"", "--res 2560x400 -w", "window 0 160 1280 400"},
        {"100 50 640 480\n", "", "window 100 50 640 480"},         // fits: kept as it was
        {"1000 600 640 480\n", "", "window 320 120 640 480"},      // off the screen there: centred
        {"-50000 -50000 3000 300\n", "", "window 0 210 1280 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cfg) + c.args);
        remove((dir + "/nivra_window.cfg").c_str());
        if (c.cfg[0]) write_text(dir + "/nivra_window.cfg", c.cfg);
        const ProcessResult r =
            run_devrel(dir, std::string("--lua . ") + c.args + " scene.demo", "DISPLAY=" + screen.display);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string(c.window) + "\n"), std::string::npos) << r.out;
    }
    test_stop_xvfb(&screen);
    test_remove_temp_dir(dir);
}
