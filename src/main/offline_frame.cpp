// Rendering a frame into the output target, reading it back, and saving it as
// the screenshot.
#include <GL/glew.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "main/offline.h"
#include "nivra_api/api_output.h"
#include "screenshot/screenshot.h"
#include "scripting/scripting.h"
#include "window/window.h"

void offline_render_frame(float frame, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, nivra_api_output_fbo());
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scripting_render_frame(frame, static_cast<float>(w) / static_cast<float>(h > 0 ? h : 1));
}

bool offline_read_frame(int w, int h, unsigned char* out) {
    if (w <= 0 || h <= 0 || !out) return false;
    // The off-screen output the frame was rendered into, never the window's
    // buffer, whose pixels outside the visible window are undefined.
    if (!nivra_api_output_read_rgb(w, h, out)) return false;

    const size_t row = static_cast<size_t>(w) * 3;
    std::vector<unsigned char> tmp(row);
    for (int r = 0; r < h / 2; ++r) {
        unsigned char* a = out + static_cast<size_t>(r) * row;
        unsigned char* b = out + static_cast<size_t>(h - 1 - r) * row;
        memcpy(tmp.data(), a, row);
        memcpy(a, b, row);
        memcpy(b, tmp.data(), row);
    }
    return true;
}

bool offline_screenshot(const char* path) {
    int w = 0, h = 0;
    window_get_size(&w, &h);
    bool ok = false;
    int error = EINVAL;
    if (w > 0 && h > 0) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        ok = offline_read_frame(w, h, pixels.data()) &&
             screenshot_write_png(path, pixels.data(), w, h, &error);
    }
    if (!ok) {
        fprintf(stderr, "Failed to write %s: %s\n", path, file_out_reason(error));
        return false;
    }
    printf("Screenshot saved: %s (%dx%d)\n", path, w, h);
    return true;
}
