// The few operating-system calls the window module makes. On Windows they opt
// out of power throttling, join the multimedia scheduler and show a message
// box; elsewhere they do nothing (the stderr report stands alone).
#pragma once

void platform_request_full_speed(void);
// stage: the failing step; glfw_error: "" when there was none.
void platform_show_fatal_box(const char* stage, const char* glfw_error);
// Allocates a console and reopens stdout/stderr on it (Windows only).
void platform_open_console(void);
