// The X11 id of the test window, for xdotool. Apart from the other sources:
// the X11 headers define macros (None, Bool, Status) that clash elsewhere.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "hud/hud_window.h"
#include "window/window.h"

unsigned long hw_x11_window(void) {
    GLFWwindow* w = window_get_handle();
    return w ? static_cast<unsigned long>(glfwGetX11Window(w)) : 0;
}
