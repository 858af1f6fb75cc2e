/*
 * Gives the tests one window and script state per process and reads back what was drawn. Setup
 * results are kept in static variables, so later calls reuse the first outcome. hw_draw_hud fills
 * the back buffer and hw_pixel reads it with no swap in between, undoing sRGB encoding if it is
 * active.
 */
#include "hud/hud_window.h"

#include <GL/glew.h>
#include <lua.hpp>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/demo.h"
#include "scene_load/demo_load.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include "support/gl_context.h"
#include "support/private_display.h"
#include "support/host_lua.h"

namespace {

// GL encodes on write only if the buffer is sRGB and the enable is on, so both are checked; the
// enable must still be as it was during drawing.
bool srgb_window(void) {
    GLint encoding = GL_LINEAR;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    return encoding == GL_SRGB && glIsEnabled(GL_FRAMEBUFFER_SRGB);
}

// Bytes up to 10 take the linear branch. Byte 128 gives about 0.216 with srgb, 0.502 without.
double decode(int byte, bool srgb) {
    const double c = byte / 255.0;
    if (!srgb) return c;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

pid_t g_xvfb = 0;

void stop_xvfb(void) {
    if (g_xvfb > 0) kill(g_xvfb, SIGTERM);
}

}  // namespace

bool hw_private_display(void) {
    static int state = 0;
    if (state != 0) return state == 1;
    // Set before the attempt, so a failed start is remembered and not retried.
    state = -1;
    const PrivateDisplay d = test_start_xvfb("1024x768x24");
    if (d.pid <= 0) return false;
    g_xvfb = d.pid;
    // Later tests share the server, so it is stopped at process exit.
    atexit(stop_xvfb);
    setenv("DISPLAY", d.display.c_str(), 1);
    state = 1;
    return true;
}

bool hw_start(void) {
    static int state = 0;
    if (state == 0) {
        state = -1;
        if (test_retry_display([] { return window_init(HW_WIDTH, HW_HEIGHT, "nivra hud test", false, 0); })) {
            demo_set_upload_step(scene_gpu_upload_step());
            if (scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") && scripting_init_gl()) state = 1;
        }
    }
    return state == 1;
}

Linear hw_pixel(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    const bool srgb = srgb_window();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {decode(px[0], srgb), decode(px[1], srgb), decode(px[2], srgb)};
}

std::string hw_eval(const std::string& expr) { return host_lua_eval(expr); }

Demo* hw_demo(int scenes) {
    Demo* demo = demo_alloc();
    demo->frame_start = 0;
    demo->frame_end = 240;
    demo->fps = 24.0f;
    demo->scene_count = scenes;
    demo->strip_count = scenes;
    // Multiplying before dividing leaves no gaps: 7 scenes give 0..34, 34..68 and so on, ending at
    // exactly 240.
    for (int i = 0; i < scenes; ++i) demo->strips[i] = {i, 1, 240 * i / scenes, 240 * (i + 1) / scenes, 0};
    return demo;
}

void hw_draw_hud(const Demo* demo, float frame, bool paused) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, HW_WIDTH, HW_HEIGHT);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    scripting_draw_hud(demo, frame, paused, HW_WIDTH, HW_HEIGHT);
}
