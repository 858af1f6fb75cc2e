// The off-screen output target of offline frames. The format is sRGB, as the
// window's framebuffer is, so the tonemap's linear output is encoded the same
// way on both.
#include "nivra_api/api_output.h"

#include <GL/glew.h>

namespace {

// The one off-screen target. A zero fbo means no GL objects exist, and a zero w and h mean there
// is no usable storage. The objects can outlive active, which tells only where framebuffer 0
// currently leads.
struct OutputState {
    GLuint fbo, color, depth;
    int w, h;
    bool active;  // framebuffer 0 stands for the target
};
OutputState g_out = {};

// Needs a current GL context. A rebuild leaves framebuffer 0 bound, while the early return for a
// matching size leaves the bindings alone, so nivra_api_output_begin binds the target itself
// afterwards.
bool make_target(int w, int h) {
    if (g_out.fbo && g_out.w == w && g_out.h == h) return true;
    // The GL names are made once and kept; a new size only replaces the storage behind the two
    // renderbuffers.
    if (!g_out.fbo) {
        glGenFramebuffers(1, &g_out.fbo);
        glGenRenderbuffers(1, &g_out.color);
        glGenRenderbuffers(1, &g_out.depth);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, g_out.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, g_out.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, g_out.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_out.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_out.depth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A failed build records size 0. The next begin then cannot match it and tries again, and the
    // read-back and show functions refuse the target.
    g_out.w = ok ? w : 0;
    g_out.h = ok ? h : 0;
    return ok;
}

}  // namespace

bool nivra_api_output_begin(int w, int h) {
    if (w <= 0 || h <= 0 || !make_target(w, h)) {
        g_out.active = false;
        return false;
    }
    g_out.active = true;
    glBindFramebuffer(GL_FRAMEBUFFER, g_out.fbo);
    glViewport(0, 0, w, h);
    return true;
}

void nivra_api_output_end(void) {
    // Only the redirection ends. The target and its pixels stay, so nivra_api_output_read_rgb and
    // nivra_api_output_show still work after this call.
    g_out.active = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

unsigned nivra_api_output_fbo(void) { return g_out.active ? g_out.fbo : 0; }

bool nivra_api_output_read_rgb(int w, int h, unsigned char* out) {
    if (!out || !g_out.fbo || w != g_out.w || h != g_out.h || w <= 0 || h <= 0) return false;
    // The read binding and pack alignment are saved and put back, so a read-back in the middle of
    // a frame does not disturb the caller's GL state.
    GLint read_fb = 0, pack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_out.fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows must be packed without padding. At the default alignment of 4, a row 5 pixels wide
    // takes 16 bytes instead of 15, and the read would run past a buffer of w * h * 3 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    return true;
}

void nivra_api_output_show(int window_w, int window_h) {
    if (!g_out.fbo || window_w <= 0 || window_h <= 0 || g_out.w <= 0) return;
    GLint read_fb = 0, draw_fb = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_out.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Linear filtering is allowed only for color; adding the depth bit to this blit would be a GL
    // error.
    glBlitFramebuffer(0, 0, g_out.w, g_out.h, 0, 0, window_w, window_h, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
}

void nivra_api_output_release(void) {
    if (g_out.fbo) {
        glDeleteFramebuffers(1, &g_out.fbo);
        glDeleteRenderbuffers(1, &g_out.color);
        glDeleteRenderbuffers(1, &g_out.depth);
    }
    // Clearing the names makes a second release do nothing and lets the next begin create fresh
    // objects.
    g_out = OutputState{};
}
