// Input and window state of the one application window, and the music clock.
// Without a window the reads give 0 and the writes do nothing.
#include <GLFW/glfw3.h>

#include "audio/audio.h"
#include "nivra_api/nivra_api.h"
#include "window/window.h"

// A tap that began and ended between two frames reads as pressed for one frame.
NIVRA_API int nivra_key_state(int glfw_key) { return window_key_down(glfw_key) ? 1 : 0; }

// The result is GLFW's own value, 1 for pressed and 0 for released, so the 0 given without a
// window reads as a released button.
NIVRA_API int nivra_mouse_button_state(int button) {
    GLFWwindow* w = window_get_handle();
    // The range test comes first because GLFW reports an invalid-enum error for a button outside
    // its first and last constants.
    if (!w || button < GLFW_MOUSE_BUTTON_1 || button > GLFW_MOUSE_BUTTON_LAST) return 0;
    return glfwGetMouseButton(w, button);
}

NIVRA_API void nivra_mouse_pos(double* x, double* y) {
    GLFWwindow* w = window_get_handle();
    // The zeros are what the caller gets when there is no window. Reading into locals also lets
    // either output pointer be null.
    double cx = 0.0, cy = 0.0;
    if (w) glfwGetCursorPos(w, &cx, &cy);
    if (x) *x = cx;
    if (y) *y = cy;
}

NIVRA_API void nivra_set_cursor_mode(int mode) {
    GLFWwindow* w = window_get_handle();
    if (w) glfwSetInputMode(w, GLFW_CURSOR, mode);
}

NIVRA_API void nivra_set_window_pos(int x, int y) {
    GLFWwindow* w = window_get_handle();
    if (w) glfwSetWindowPos(w, x, y);
}

NIVRA_API void nivra_get_window_pos(int* x, int* y) {
    GLFWwindow* w = window_get_handle();
    int px = 0, py = 0;
    if (w) glfwGetWindowPos(w, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

// This size comes from the window module, while nivra_get_window_size_pixels asks GLFW for the
// size in screen coordinates. The two can differ on a scaled display, so don't swap one for the
// other.
NIVRA_API void nivra_get_window_size(int* w, int* h) {
    int fw = 0, fh = 0;
    window_get_size(&fw, &fh);
    if (w) *w = fw;
    if (h) *h = fh;
}

NIVRA_API void nivra_get_window_size_pixels(int* w, int* h) {
    GLFWwindow* win = window_get_handle();
    int cw = 0, ch = 0;
    if (win) glfwGetWindowSize(win, &cw, &ch);
    if (w) *w = cw;
    if (h) *h = ch;
}

// ---- audio --------------------------------------------------------------------
NIVRA_API float nivra_audio_time(void) { return audio_get_time(); }
NIVRA_API bool nivra_audio_playing(void) { return audio_is_playing(); }
NIVRA_API void nivra_audio_pause(void) { audio_pause(); }
NIVRA_API void nivra_audio_play(void) { audio_play(); }
NIVRA_API void nivra_audio_seek_and_play(float t_sec) { audio_seek_and_play(t_sec); }

NIVRA_API int nivra_audio_get_pcm(const short** pcm, int* frames, int* channels,
                                  int* sample_rate) {
    // The values land in locals first, so a failed query returns 0 and leaves all of the caller's
    // outputs untouched. On success the sample pointer is passed on without a copy made here, and
    // each output may be null.
    const int16_t* samples = nullptr;
    int f = 0, c = 0, r = 0;
    if (!audio_get_pcm(&samples, &f, &c, &r)) return 0;
    if (pcm) *pcm = samples;
    if (frames) *frames = f;
    if (channels) *channels = c;
    if (sample_rate) *sample_rate = r;
    return 1;
}
