// The one GLFW window and its OpenGL 4.2 core context: creation, pacing,
// frame-rate title, Alt+Enter fullscreen toggle, startup-failure report.
// Main thread only. Every call before window_init returns its neutral value.
#pragma once

struct GLFWwindow;

// Creates window and context; prints the GL version and target lines.
// target_hz <= 0 means 60. Returns false after reporting the failing stage.
bool window_init(int width, int height, const char* title, bool fullscreen, int target_hz);
void window_shutdown(void);

// Clears the toggle flag, records the frame start time, polls events.
void window_poll_events(void);
// GLFW time recorded by the last window_poll_events (or by window_init).
double window_frame_start(void);
// Spins (no sleep) until the frame period has passed since the frame start.
void window_frame_limit(void);
void window_swap_buffers(void);
bool window_should_close(void);
void window_request_close(void);
GLFWwindow* window_get_handle(void);
// Framebuffer size in pixels; 0, 0 without a window.
void window_get_size(int* w, int* h);
// Title "nivra - %.1f fps" every half second while windowed.
void window_update_fps(double dt);
// Primary monitor's current video mode; initialises GLFW when needed.
bool window_query_native_res(int* w, int* h, int* hz);
// True while the key is held, and for the frame whose event poll saw it
// pressed (even when it was released again before the poll ended).
bool window_key_down(int key);
// True when Alt+Enter switched the display mode since the last poll.
bool window_fullscreen_toggled(void);
bool window_is_fullscreen(void);
// Startup-failure report: stderr line (and a message box on Windows).
void window_show_fatal(const char* stage_text);
// The last GLFW error as formatted by the error callback; "" before any.
const char* window_last_glfw_error(void);
// Frame period in seconds (0 = no limiting).
double window_frame_period(void);
// The title last given to the window.
const char* window_get_title(void);
