// A development reload draws the refresh screen with the loader's progress,
// and a script's reload request reloads a demo whose file did not change
// where the file system keeps only whole seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "hud/hud_window.h"
#include "main/loop.h"
#include "nivra_api/nivra_api.h"
#include "scene_load/demo_load.h"
#include "scripting/scripting.h"

namespace {

DwDemo strips_demo(int strips) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_end = 48 * strips;
    d.meshes.push_back(dw_mesh_cube());
    dw_add_scene(&d, "only").objects.push_back(dw_object(0));
    for (int i = 0; i < strips; ++i) d.strips.push_back({0, 1, 48 * i, 48 * (i + 1), 0});
    return d;
}

TEST(ReloadScreen, ChangedFileAndReloadRequestShowTheRefreshScreen) {
    ASSERT_TRUE(hw_start()) << "no GL window (is DISPLAY set?)";
    // Count the refresh screens the host asks for, and keep the last progress.
    ASSERT_EQ(hw_eval("(function() local draw = draw_refresh "
                      "refresh_calls, refresh_last = 0, -1 "
                      "draw_refresh = function(p) refresh_calls = refresh_calls + 1 "
                      "refresh_last = p draw(p) end return 'ok' end)()"),
              "ok");
    const std::string path = "/tmp/nivra_reload_" + std::to_string(getpid()) + ".demo";
    ASSERT_TRUE(dw_write_file(strips_demo(1), path.c_str()));
    Demo* demo = demo_alloc();
    ASSERT_TRUE(demo_load(demo, path.c_str()));
    scripting_bind_demo(demo);
    nivra_api_take_demo_reload_request();

    EXPECT_FALSE(app_check_demo_reload(demo));  // unchanged: nothing to do
    EXPECT_EQ(hw_eval("refresh_calls"), "0");

    // A new file of another size: reloaded behind the refresh screen.
    ASSERT_TRUE(dw_write_file(strips_demo(3), path.c_str()));
    EXPECT_TRUE(app_check_demo_reload(demo));
    EXPECT_EQ(demo->strip_count, 3);
    const int after_change = std::stoi(hw_eval("refresh_calls"));
    EXPECT_GT(after_change, 0);
    EXPECT_EQ(hw_eval("refresh_last"), "1");

    // The same file with a sub-second time, and the authoring tool's request
    // for it: the change check has already loaded it, once is enough.
    EXPECT_FALSE(app_check_demo_reload(demo));
    nivra_request_demo_reload();
    EXPECT_FALSE(app_check_demo_reload(demo));
    EXPECT_EQ(std::stoi(hw_eval("refresh_calls")), after_change);

    // A time on a whole second, as a file system without finer times keeps
    // it: the same size and time may hide a new export, the request reloads.
    const struct timespec whole[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), whole, 0), 0);
    EXPECT_TRUE(app_check_demo_reload(demo));  // the time moved
    const int after_touch = std::stoi(hw_eval("refresh_calls"));
    EXPECT_FALSE(app_check_demo_reload(demo));
    nivra_request_demo_reload();
    EXPECT_TRUE(app_check_demo_reload(demo));
    EXPECT_GT(std::stoi(hw_eval("refresh_calls")), after_touch);
    EXPECT_EQ(demo->strip_count, 3);
    EXPECT_FALSE(app_check_demo_reload(demo));  // one request, one reload

    nivra_api_set_demo(nullptr);
    demo_unload(demo);
    demo_free(demo);
    remove(path.c_str());
}

}  // namespace
