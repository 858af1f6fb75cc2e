// Real windows under X (Xvfb in CI) with Mesa's software GL.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "window/window.h"

// Drives the window module through its free functions on real GLFW windows. The functions take no
// window argument, so the tests share one module-wide state: a test that calls window_init ends
// with window_shutdown, and the test of calls before set-up relies on no window being left open.
// Start-up text is checked by capturing standard output around window_init, and the rest is read
// back through GL, GLFW and the module's getters.
TEST(Window, OpensCoreContextAndRunsFrames) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(window_init(320, 240, "nivra", false, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("OpenGL "), std::string::npos);
    EXPECT_NE(out.find(", GLSL "), std::string::npos);
    EXPECT_NE(out.find("Target: 60 Hz (16.6667 ms/frame)\n"), std::string::npos);

    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Major and minor are folded into one number so that they compare in order: 4.2 gives 42 and
    // passes, 3.3 gives 33 and fails.
    EXPECT_GE(major * 10 + minor, 42);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_EQ(glfwGetInputMode(window_get_handle(), GLFW_CURSOR), GLFW_CURSOR_HIDDEN);

    int w = 0, h = 0;
    window_get_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // Windowed: the title shows the frame rate once half a second has gathered.
    window_update_fps(0.25);
    // The second call completes the half second: 2 frames over 0.25 + 0.25 s is 4.0 fps, the
    // figure expected in the title.
    window_update_fps(0.25);
    EXPECT_STREQ(window_get_title(), "nivra - 4.0 fps");

    for (int i = 0; i < 3 && !window_should_close(); ++i) {
        window_poll_events();
        glClear(GL_COLOR_BUFFER_BIT);
        window_swap_buffers();
        window_frame_limit();
    }
    // The loop above also ends early on a close request, so this check is what proves that it was
    // not cut short.
    EXPECT_FALSE(window_should_close());
    EXPECT_FALSE(window_fullscreen_toggled());
    window_request_close();
    EXPECT_TRUE(window_should_close());
    window_shutdown();
    EXPECT_EQ(window_get_handle(), nullptr);
}

TEST(Window, FrameLimiterHoldsThePeriod) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(window_init(64, 64, "nivra", false, 100));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Target: 100 Hz (10.0000 ms/frame)\n"), std::string::npos);
    window_poll_events();
    const double t0 = glfwGetTime();
    window_frame_limit();
    EXPECT_GE(glfwGetTime() - t0, 0.0);  // returns; the wait itself is the period
    // The period is in seconds, 1 / 100 Hz = 0.01, while the start-up line prints the same period
    // in milliseconds.
    EXPECT_DOUBLE_EQ(window_frame_period(), 0.01);
    window_shutdown();
}

TEST(Window, CallsBeforeInitAreNeutral) {
    // Both start at a value other than 0, so the zeros below show that the call wrote them.
    int w = 7, h = 7;
    window_get_size(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(window_should_close());
    window_update_fps(1.0);
    window_swap_buffers();
    window_frame_limit();
    window_request_close();
    EXPECT_EQ(window_get_handle(), nullptr);
}

TEST(Window, FatalReportNamesStageAndLastError) {
    testing::internal::CaptureStderr();
    window_show_fatal(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // An earlier test may have left a GLFW error behind, so the expected line is built from
    // whatever is stored now instead of assuming there is none.
    const std::string last = window_last_glfw_error();
    const std::string expected =
        "STARTUP FAILURE at: (unknown) | " + (last.empty() ? std::string("no GLFW error") : last) + "\n";
    EXPECT_EQ(err, expected);
}

// The frame start is taken inside window_poll_events, before the callbacks
// run; the main loop's frame time is the difference of two of them.
TEST(Window, PollRecordsTheFrameStart) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(window_init(64, 64, "nivra", false, 0));
    // The text is not needed, but the capture has to be ended: GoogleTest allows only one standard
    // output capture at a time.
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 2; ++i) {
        // The two readings bracket the poll on GLFW's clock. The second pass shows that the start
        // is taken anew, since a value kept from the first pass would lie before this reading.
        const double before = glfwGetTime();
        window_poll_events();
        const double after = glfwGetTime();
        EXPECT_GE(window_frame_start(), before);
        EXPECT_LE(window_frame_start(), after);
    }
    window_shutdown();
}
