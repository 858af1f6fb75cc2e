// Binding and playback state of the host API.
#include <GLFW/glfw3.h>

#include "nivra_api/nivra_api.h"
#include "platform/platform_clock.h"
#include "window/window.h"

// Holds the process's one bound demo pointer and one play state; scripts receive the play state's
// address, so their writes change the host's own fields, and clock and quit calls are forwarded.
Demo* nivra_api_bound_demo;

namespace {
PlayState g_play_state;
}  // namespace

NIVRA_API void nivra_api_set_demo(Demo* demo) { nivra_api_bound_demo = demo; }

NIVRA_API PlayState* nivra_get_play_state(void) { return &g_play_state; }

NIVRA_API double nivra_get_time(void) { return glfwGetTime(); }

NIVRA_API double nivra_wall_time(void) { return platform_wall_seconds(); }

NIVRA_API void nivra_request_quit(void) { window_request_close(); }

