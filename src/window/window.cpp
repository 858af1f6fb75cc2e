/*
 * Keeps a single window in g_win and serves a frame loop around it: polling clears the per-frame
 * flags, stamps the frame start and lets GLFW run the callbacks, the limiter spins from that
 * stamp, and the swap shows the frame. The callbacks write into the state that the queries read,
 * so a toggle or a short key press stays visible until the next poll. A null handle means there is
 * no window, and the calls that would hand it to GLFW test it first. GLFW errors go through a
 * callback into a stored text, which the startup-failure report prints.
 */
#include "window/window.h"

#include <GL/glew.h>  // before GLFW: GLFW must not pull in its own GL header
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "nivra_api/api_gl.h"
#include "platform/platform_win.h"

namespace {

struct WindowState {
    GLFWwindow* handle;
    bool fullscreen;
    int saved_x, saved_y, saved_w, saved_h;  // where Alt+Enter returns to
    double frame_period;
    double frame_start;
    bool toggled;
    int fps_frames;
    double fps_seconds;
    char last_glfw_error[512];
    char title[128];  // GLFW 3.3 cannot read a title back
    // Keys pressed during the last event poll. A press and its release can
    // both arrive in one poll when a frame is slow; the key still counts as
    // down for that frame, so no press is lost.
    bool pressed_in_poll[GLFW_KEY_LAST + 1];
};

WindowState g_win;

void error_cb(int code, const char* description) {
    snprintf(g_win.last_glfw_error, sizeof g_win.last_glfw_error, "GLFW error %d: %s", code,
             description ? description : "(null)");
    fprintf(stderr, "%s\n", g_win.last_glfw_error);
}

void framebuffer_size_cb(GLFWwindow*, int w, int h) { glViewport(0, 0, w, h); }

// Without focus the swap no longer waits for the display's vertical blank, which leaves
// window_frame_limit to pace the loop; regaining focus turns the wait back on.
void window_focus_cb(GLFWwindow*, int focused) { glfwSwapInterval(focused ? 1 : 0); }

void toggle_fullscreen(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // With no monitor or video mode nothing changes, and the toggled flag is not raised.
    if (!mode) return;
    g_win.toggled = true;
    if (g_win.fullscreen) {
        glfwSetWindowMonitor(window, nullptr, g_win.saved_x, g_win.saved_y, g_win.saved_w,
                             g_win.saved_h, GLFW_DONT_CARE);
    } else {
        // Position and size must be read before the switch, since afterwards they would be those
        // of the full-screen window. The viewport needs no call here: framebuffer_size_cb follows
        // the new size.
        glfwGetWindowPos(window, &g_win.saved_x, &g_win.saved_y);
        glfwGetWindowSize(window, &g_win.saved_w, &g_win.saved_h);
        glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, 60);
    }
    g_win.fullscreen = !g_win.fullscreen;
}

void key_cb(GLFWwindow* window, int key, int, int action, int mods) {
    // GLFW reports keys it does not know as -1, so the range test must come before the array is
    // indexed.
    if (action == GLFW_PRESS && key >= 0 && key <= GLFW_KEY_LAST) g_win.pressed_in_poll[key] = true;
    // Only a press toggles: a held key's repeats must not flip the mode back and forth.
    if (key == GLFW_KEY_ENTER && action == GLFW_PRESS && (mods & GLFW_MOD_ALT)) {
        toggle_fullscreen(window);
    }
}

void report_failure(const char* stage_text) { window_show_fatal(stage_text); }

}  // namespace

bool window_init(int width, int height, const char* title, bool fullscreen, int target_hz) {
    platform_request_full_speed();

    // GLFW accepts an error callback before glfwInit, so a failing initialisation already leaves
    // its text for the report.
    glfwSetErrorCallback(error_cb);
    if (!glfwInit()) {
        report_failure("glfwInit()");
        return false;
    }

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
    // GLFW applies the refresh-rate hint to full-screen windows only.
    if (fullscreen) glfwWindowHint(GLFW_REFRESH_RATE, target_hz > 0 ? target_hz : 60);

    GLFWwindow* window = glfwCreateWindow(width, height, title,
                                          fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    if (!window) {
        report_failure("glfwCreateWindow() — OpenGL 4.2 Core context");
        glfwTerminate();
        return false;
    }

    g_win.handle = window;
    snprintf(g_win.title, sizeof g_win.title, "%s", title);
    g_win.fullscreen = fullscreen;
    // A window that starts full screen has no earlier windowed place, so the first Alt+Enter goes
    // to these values. Starting windowed, toggle_fullscreen overwrites them before they are used.
    g_win.saved_x = 0;
    g_win.saved_y = 0;
    g_win.saved_w = 1280;
    g_win.saved_h = 720;
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    glfwMakeContextCurrent(window);
    // glewInit needs a current context, and the experimental flag must be set before it so that
    // entry points are loaded in a core profile.
    glewExperimental = GL_TRUE;
    GLenum glew_rc = glewInit();
    if (glew_rc != GLEW_OK) {
        char stage[256];
        snprintf(stage, sizeof stage, "glewInit(): %s",
                 reinterpret_cast<const char*>(glewGetErrorString(glew_rc)));
        report_failure(stage);
        glfwTerminate();
        // glfwTerminate has already destroyed the window, so the stale pointer must go; the other
        // calls then behave as without a window.
        g_win.handle = nullptr;
        return false;
    }
    // GLEW's experimental mode may leave a harmless GL_INVALID_ENUM behind.
    while (glGetError() != GL_NO_ERROR) {
    }

    printf("OpenGL %s, GLSL %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
           reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));

    glEnable(GL_DEPTH_TEST);
    // Values written to an sRGB framebuffer are now converted from linear, so shaders are expected
    // to output linear colour. The sRGB-capable hint above asks for such a default framebuffer.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // A new context: nothing the GL wrappers cached of another one holds.
    nivra_gl_state_forget();

    int target = target_hz > 0 ? target_hz : 60;
    // A target of 60 gives 1/60 s, printed below as 16.6667 ms.
    g_win.frame_period = 1.0 / target;
    glfwSwapInterval(1);
    printf("Target: %d Hz (%.4f ms/frame)\n", target, g_win.frame_period * 1000.0);

    glfwSetFramebufferSizeCallback(window, framebuffer_size_cb);
    glfwSetKeyCallback(window, key_cb);
    glfwSetWindowFocusCallback(window, window_focus_cb);
    // The size callback reports only later changes, so the first viewport is set by hand. It uses
    // framebuffer pixels, which can differ from the window size passed in on scaled displays.
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    g_win.frame_start = glfwGetTime();
    return true;
}

void window_shutdown(void) {
    if (g_win.handle) glfwDestroyWindow(g_win.handle);
    memset(g_win.pressed_in_poll, 0, sizeof g_win.pressed_in_poll);
    glfwTerminate();
    g_win.handle = nullptr;
    g_win.fullscreen = false;
}

void window_poll_events(void) {
    // The flags are cleared before glfwPollEvents because the callbacks that set them run inside
    // it. The start time is also taken first, so time spent handling events counts towards the
    // frame.
    g_win.toggled = false;
    memset(g_win.pressed_in_poll, 0, sizeof g_win.pressed_in_poll);
    g_win.frame_start = glfwGetTime();
    glfwPollEvents();
}

double window_frame_start(void) { return g_win.frame_start; }

void window_frame_limit(void) {
    if (g_win.frame_period <= 0.0 || !g_win.handle) return;
    // If the frame already took longer than its period, the loop ends at once; the lost time is
    // not made up, as the next poll stamps a fresh start.
    while (glfwGetTime() - g_win.frame_start < g_win.frame_period) {
    }
}

void window_swap_buffers(void) {
    if (g_win.handle) glfwSwapBuffers(g_win.handle);
}

bool window_should_close(void) { return g_win.handle && glfwWindowShouldClose(g_win.handle); }

void window_request_close(void) {
    if (g_win.handle) glfwSetWindowShouldClose(g_win.handle, GLFW_TRUE);
}

GLFWwindow* window_get_handle(void) { return g_win.handle; }

void window_get_size(int* w, int* h) {
    int fw = 0, fh = 0;
    if (g_win.handle) glfwGetFramebufferSize(g_win.handle, &fw, &fh);
    if (w) *w = fw;
    if (h) *h = fh;
}

void window_update_fps(double dt) {
    if (!g_win.handle || g_win.fullscreen) return;
    g_win.fps_frames += 1;
    g_win.fps_seconds += dt;
    if (g_win.fps_seconds >= 0.5) {
        snprintf(g_win.title, sizeof g_win.title, "nivra - %.1f fps",
                 g_win.fps_frames / g_win.fps_seconds);
        glfwSetWindowTitle(g_win.handle, g_win.title);
        g_win.fps_frames = 0;
        g_win.fps_seconds = 0.0;
    }
}

// Usable before window_init, since glfwInit returns success at once when GLFW is already
// initialised. The outputs are written only on success, and each may be null.
bool window_query_native_res(int* w, int* h, int* hz) {
    glfwSetErrorCallback(error_cb);
    if (!glfwInit()) return false;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return false;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode) return false;
    if (w) *w = mode->width;
    if (h) *h = mode->height;
    if (hz) *hz = mode->refreshRate;
    return true;
}

bool window_key_down(int key) {
    // The lower bound keeps out values that glfwGetKey would reject with an error; both bounds
    // keep the array index in range.
    if (!g_win.handle || key < GLFW_KEY_SPACE || key > GLFW_KEY_LAST) return false;
    return glfwGetKey(g_win.handle, key) == GLFW_PRESS || g_win.pressed_in_poll[key];
}

bool window_fullscreen_toggled(void) { return g_win.toggled; }

bool window_is_fullscreen(void) { return g_win.fullscreen; }

void window_show_fatal(const char* stage_text) {
    const char* stage = stage_text ? stage_text : "(unknown)";
    const char* err = g_win.last_glfw_error;
    fprintf(stderr, "STARTUP FAILURE at: %s | %s\n", stage, err[0] ? err : "no GLFW error");
    fflush(stderr);
    platform_show_fatal_box(stage, err);
}

const char* window_last_glfw_error(void) { return g_win.last_glfw_error; }

double window_frame_period(void) { return g_win.frame_period; }

const char* window_get_title(void) { return g_win.title; }
