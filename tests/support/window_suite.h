// A test suite run under one real player window (64 x 64, no frame limit),
// opened before its first test and closed after its last; the window's
// start-up lines are kept off the test output.
#pragma once

#include <gtest/gtest.h>

#include "support/gl_context.h"
#include "window/window.h"

class WindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(test_retry_display([] { return window_init(64, 64, "nivra", false, 0); }));
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() { window_shutdown(); }
};
