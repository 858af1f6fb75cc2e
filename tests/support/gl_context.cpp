/*
 * Creates the hidden window and its context on the first call and remembers the outcome, so later
 * calls neither create a second window nor retry a failed display.
 */
#include "support/gl_context.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "nivra_api/api_gl.h"

bool test_retry_display(bool (*attempt)(void)) {
    for (int i = 0; i < 5; ++i) {
        if (attempt()) return true;
        // No wait follows the fifth attempt: four pauses of 250 ms add up to one second.
        if (i < 4) {
            fprintf(stderr, "no connection to the display (%s), retrying\n", getenv("DISPLAY") ? getenv("DISPLAY") : "unset");
            usleep(250000);
        }
    }
    return false;
}

bool test_gl_context(void) {
    static int state = 0;  // 0 untried, 1 ready, -1 failed
    if (state != 0) return state == 1;
    // Marked failed before the work starts, so each early return below leaves a lasting failure;
    // only reaching the end changes it to ready.
    state = -1;
    if (!test_retry_display([] { return glfwInit() == GLFW_TRUE; })) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* win = glfwCreateWindow(16, 16, "nivra test", nullptr, nullptr);
    if (!win) return false;
    glfwMakeContextCurrent(win);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return false;
    // GLEW's experimental mode can leave a harmless error behind.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A new context: the GL wrappers' cache of another one does not hold.
    nivra_gl_state_forget();
    state = 1;
    return true;
}
