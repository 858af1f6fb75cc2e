// A private Xvfb for one test program: real window-system events and a
// screen size the test chooses, whatever else runs on the shared display.
#pragma once

#include <string>

struct PrivateDisplay {
    int pid;              // the server's process; 0 when it did not start
    std::string display;  // ":N"
};

// Starts Xvfb with one screen of `screen` ("WxHxDEPTH") on a display number
// it picks itself; the server dies with the test program at the latest.
PrivateDisplay test_start_xvfb(const char* screen);
// Stops a server that test_start_xvfb started.
void test_stop_xvfb(PrivateDisplay* d);
