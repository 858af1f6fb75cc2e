// Reading a finished frame back and saving it as the screenshot.
#include <GL/glew.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "main/offline.h"
#include "screenshot/screenshot.h"
#include "window/window.h"

void offline_read_frame(int w, int h, unsigned char* out) {
    if (w <= 0 || h <= 0 || !out) return;
    // The default framebuffer's back buffer, whatever the scripts left bound.
    GLint read_fb = 0, pack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));

    const size_t row = static_cast<size_t>(w) * 3;
    std::vector<unsigned char> tmp(row);
    for (int r = 0; r < h / 2; ++r) {
        unsigned char* a = out + static_cast<size_t>(r) * row;
        unsigned char* b = out + static_cast<size_t>(h - 1 - r) * row;
        memcpy(tmp.data(), a, row);
        memcpy(a, b, row);
        memcpy(b, tmp.data(), row);
    }
}

bool offline_screenshot(const char* path) {
    int w = 0, h = 0;
    window_get_size(&w, &h);
    bool ok = false;
    int error = EINVAL;
    if (w > 0 && h > 0) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        offline_read_frame(w, h, pixels.data());
        ok = screenshot_write_png(path, pixels.data(), w, h, &error);
    }
    if (!ok) {
        fprintf(stderr, "Failed to write %s: %s\n", path, file_out_reason(error));
        return false;
    }
    printf("Screenshot saved: %s (%dx%d)\n", path, w, h);
    return true;
}
