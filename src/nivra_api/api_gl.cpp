// One GL call per wrapper; fixed arguments as the pipeline uses them. A null
// pointer the driver would read or write (nil from a script) makes the call
// do nothing; null data for a texture image stays what GL makes of it.
#include "nivra_api/api_gl.h"

#include <GL/glew.h>

#include "nivra_api/api_output.h"

// Forwards script calls to the GL context current on the calling thread and keeps no state of its
// own. What a call acts on is therefore whatever earlier calls bound: uniforms go to the program
// in use, texture parameters to the texture on the active unit, attachments to the bound
// framebuffer, indexed draws to the bound vertex array. The gen functions return a single name
// that the script must hand to the matching delete function. Framebuffer name 0 is the one name
// that is replaced on its way to GL, in the three bind functions.
NIVRA_API void nivra_gl_use_program(unsigned prog) { glUseProgram(prog); }
// A null name gives -1, the value GL itself returns for a uniform the program does not have. The
// glUniform calls ignore location -1 silently, so the result can be passed on without a test.
NIVRA_API int nivra_gl_get_uniform_loc(unsigned prog, const char* name) {
    return name ? glGetUniformLocation(prog, name) : -1;
}
NIVRA_API void nivra_gl_uniform1f(int loc, float v) { glUniform1f(loc, v); }
NIVRA_API void nivra_gl_uniform1i(int loc, int v) { glUniform1i(loc, v); }
NIVRA_API void nivra_gl_uniform2f(int loc, float x, float y) { glUniform2f(loc, x, y); }
NIVRA_API void nivra_gl_uniform3f(int loc, float x, float y, float z) { glUniform3f(loc, x, y, z); }
NIVRA_API void nivra_gl_uniform4f(int loc, float x, float y, float z, float w) {
    glUniform4f(loc, x, y, z, w);
}
NIVRA_API void nivra_gl_uniform1fv(int loc, int count, const float* v) {
    if (v) glUniform1fv(loc, count, v);
}
NIVRA_API void nivra_gl_uniform3fv(int loc, const float* v) {
    if (v) glUniform3fv(loc, 1, v);
}
// count is in vectors, not floats: a count of 4 reads 12 floats from v.
NIVRA_API void nivra_gl_uniform3fv_array(int loc, int count, const float* v) {
    if (v) glUniform3fv(loc, count, v);
}
NIVRA_API void nivra_gl_uniform4fv(int loc, const float* v) {
    if (v) glUniform4fv(loc, 1, v);
}
NIVRA_API void nivra_gl_uniform_matrix4fv(int loc, const float* m) {
    if (m) glUniformMatrix4fv(loc, 1, GL_FALSE, m);  // column-major as stored
}

// ---- textures ---------------------------------------------------------------------
NIVRA_API void nivra_gl_active_texture(int unit) {
    // unit is a plain index, so 5 selects GL_TEXTURE5. It stays selected, and later binds and
    // texture parameters go to that unit.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}
NIVRA_API void nivra_gl_bind_tex2d(unsigned tex) { glBindTexture(GL_TEXTURE_2D, tex); }
NIVRA_API void nivra_gl_bind_texcube(unsigned tex) { glBindTexture(GL_TEXTURE_CUBE_MAP, tex); }
NIVRA_API void nivra_gl_bind_texture(unsigned target, unsigned tex) { glBindTexture(target, tex); }
NIVRA_API unsigned nivra_gl_gen_texture(void) {
    GLuint t = 0;
    glGenTextures(1, &t);
    return t;
}
// GL takes an array of names here, so the address of the parameter serves as an array of one. A
// name of 0 is ignored by GL; the other delete wrappers work the same way.
NIVRA_API void nivra_gl_delete_texture(unsigned tex) { glDeleteTextures(1, &tex); }
NIVRA_API void nivra_gl_tex_image_2d(unsigned target, int level, int internal, int w, int h,
                                     unsigned fmt, unsigned type) {
    // The null pointer allocates the level without filling it, so its contents are undefined until
    // drawn or uploaded to. With a pixel unpack buffer bound, GL would read it as offset 0 into
    // that buffer instead.
    glTexImage2D(target, level, internal, w, h, 0, fmt, type, nullptr);
}
NIVRA_API void nivra_gl_tex_image_2d_data(unsigned target, int level, int internal, int w, int h,
                                          unsigned fmt, unsigned type, const void* data) {
    glTexImage2D(target, level, internal, w, h, 0, fmt, type, data);
}
NIVRA_API void nivra_gl_tex_sub_image_2d(unsigned target, int level, int x, int y, int w, int h,
                                         unsigned fmt, unsigned type, const void* data) {
    // Null is an offset of 0 into a bound unpack buffer; without one there is
    // nothing to read.
    if (!data) {
        GLint unpack = 0;
        // Asked only when data is null, so ordinary uploads do not pay for a state query, which
        // can stall some drivers.
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
        if (unpack == 0) return;
    }
    glTexSubImage2D(target, level, x, y, w, h, fmt, type, data);
}
NIVRA_API void nivra_gl_tex_image_2d_multisample(int samples, unsigned internal, int w, int h) {
    // GL_TRUE asks for fixed sample locations. GL demands them when a multisample texture shares a
    // framebuffer with multisample renderbuffers; otherwise the framebuffer is incomplete.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, internal, w, h, GL_TRUE);
}
NIVRA_API void nivra_gl_tex_parameteri(unsigned pname, int param) {
    glTexParameteri(GL_TEXTURE_2D, pname, param);
}
NIVRA_API void nivra_gl_tex_parameteri_target(unsigned target, unsigned pname, int param) {
    glTexParameteri(target, pname, param);
}
NIVRA_API void nivra_gl_tex_parameterfv(unsigned pname, const float* v) {
    if (v) glTexParameterfv(GL_TEXTURE_2D, pname, v);
}
NIVRA_API void nivra_gl_generate_mipmap(void) { glGenerateMipmap(GL_TEXTURE_2D); }

// ---- vertex arrays and draws ----------------------------------------------------
NIVRA_API unsigned nivra_gl_gen_vao(void) {
    GLuint v = 0;
    glGenVertexArrays(1, &v);
    return v;
}
NIVRA_API void nivra_gl_delete_vao(unsigned vao) { glDeleteVertexArrays(1, &vao); }
NIVRA_API void nivra_gl_bind_vao(unsigned vao) { glBindVertexArray(vao); }
NIVRA_API void nivra_gl_draw_elements(int count) {
    // The null pointer is byte offset 0 in the element buffer recorded in the bound vertex array.
    // Indices are 32-bit and count is in indices: 36 draws 12 triangles.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
}
NIVRA_API void nivra_gl_draw_patches(int count) {
    // count is still in indices; GL cuts them into patches of the size last set by
    // nivra_gl_patch_vertices. With 4 vertices a patch, 36 indices make 9 patches.
    glDrawElements(GL_PATCHES, count, GL_UNSIGNED_INT, nullptr);
}
NIVRA_API void nivra_gl_draw_elements_instanced(int index_count, int instance_count,
                                                unsigned base_instance) {
    // base_instance shifts only the fetch of per-instance attributes: with a divisor of 1, base 10
    // and 3 instances read records 10, 11 and 12. gl_InstanceID still counts from 0, so a shader
    // cannot use it alone to find the record.
    glDrawElementsInstancedBaseInstance(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr,
                                        instance_count, base_instance);
}
NIVRA_API void nivra_gl_draw_patches_instanced(int index_count, int instance_count,
                                               unsigned base_instance) {
    glDrawElementsInstancedBaseInstance(GL_PATCHES, index_count, GL_UNSIGNED_INT, nullptr,
                                        instance_count, base_instance);
}
// This is context state that lasts until changed; GL starts with 3.
NIVRA_API void nivra_gl_patch_vertices(int n) { glPatchParameteri(GL_PATCH_VERTICES, n); }
NIVRA_API void nivra_gl_draw_arrays(unsigned mode, int first, int count) {
    glDrawArrays(mode, first, count);
}

// ---- framebuffers and renderbuffers ---------------------------------------------
NIVRA_API unsigned nivra_gl_gen_framebuffer(void) {
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    return f;
}
NIVRA_API void nivra_gl_delete_framebuffer(unsigned fbo) { glDeleteFramebuffers(1, &fbo); }
// Framebuffer 0 is the frame's output: the window, or the host's off-screen
// target while it renders frames to read back (api_output.h).
NIVRA_API void nivra_gl_bind_framebuffer(unsigned fbo) {
    // GL_FRAMEBUFFER sets the read and the draw binding together. The output is looked up at the
    // moment of the call, so a binding made earlier does not follow a later change of output.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_bind_read_framebuffer(unsigned fbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_bind_draw_framebuffer(unsigned fbo) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_framebuffer_texture2d(unsigned attachment, unsigned tex, int level) {
    // For attachments GL_FRAMEBUFFER means the draw binding, so a framebuffer bound only for
    // reading is not the one changed.
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, tex, level);
}
NIVRA_API void nivra_gl_framebuffer_texture2d_target(unsigned attachment, unsigned target,
                                                     unsigned tex, int level) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, tex, level);
}
NIVRA_API void nivra_gl_framebuffer_texture_layer(unsigned attachment, unsigned tex, int layer,
                                                  int level) {
    // The six face enums are consecutive, which makes the sum valid: layer 3 gives
    // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. A layer outside 0..5 yields an enum that names no face.
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment,
                           GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(layer), tex, level);
}
NIVRA_API void nivra_gl_framebuffer_renderbuffer(unsigned attachment, unsigned rb) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, rb);
}
NIVRA_API unsigned nivra_gl_check_framebuffer_status(void) {
    return glCheckFramebufferStatus(GL_FRAMEBUFFER);
}
NIVRA_API void nivra_gl_blit_framebuffer(int sw, int sh, int dw, int dh, unsigned mask,
                                         unsigned filter) {
    // Copies from the read binding to the draw binding, both rectangles starting at the origin.
    // Different sizes scale the image; a mask with depth or stencil bits needs GL_NEAREST as
    // filter, or GL raises an error and copies nothing.
    glBlitFramebuffer(0, 0, sw, sh, 0, 0, dw, dh, mask, filter);
}
NIVRA_API void nivra_gl_draw_buffer(unsigned buf) { glDrawBuffer(buf); }
NIVRA_API void nivra_gl_draw_buffers(int n, const unsigned* bufs) {
    // With n at 0 or below GL reads no list, so a null one may pass: 0 turns all colour outputs
    // off, and a negative n lands in the error queue.
    if (bufs || n <= 0) glDrawBuffers(n, bufs);
}
NIVRA_API void nivra_gl_read_buffer(unsigned buf) { glReadBuffer(buf); }
NIVRA_API unsigned nivra_gl_gen_renderbuffer(void) {
    GLuint r = 0;
    glGenRenderbuffers(1, &r);
    return r;
}
NIVRA_API void nivra_gl_delete_renderbuffer(unsigned rb) { glDeleteRenderbuffers(1, &rb); }
NIVRA_API void nivra_gl_bind_renderbuffer(unsigned rb) { glBindRenderbuffer(GL_RENDERBUFFER, rb); }
NIVRA_API void nivra_gl_renderbuffer_storage(unsigned fmt, int w, int h) {
    glRenderbufferStorage(GL_RENDERBUFFER, fmt, w, h);
}
NIVRA_API void nivra_gl_renderbuffer_storage_multisample(int samples, unsigned fmt, int w, int h) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fmt, w, h);
}

// ---- state --------------------------------------------------------------------------
NIVRA_API void nivra_gl_enable(unsigned cap) { glEnable(cap); }
NIVRA_API void nivra_gl_disable(unsigned cap) { glDisable(cap); }
NIVRA_API void nivra_gl_depth_func(unsigned func) { glDepthFunc(func); }
// Any nonzero flag enables depth writes, so 2 or -1 reach GL as GL_TRUE.
NIVRA_API void nivra_gl_depth_mask(int flag) { glDepthMask(flag != 0 ? GL_TRUE : GL_FALSE); }
NIVRA_API void nivra_gl_color_mask(int r, int g, int b, int a) {
    // Each argument keeps its low byte, as a C conversion to GLboolean does.
    glColorMask(static_cast<GLboolean>(r), static_cast<GLboolean>(g), static_cast<GLboolean>(b),
                static_cast<GLboolean>(a));
}
NIVRA_API void nivra_gl_blend_func(unsigned s, unsigned d) { glBlendFunc(s, d); }
// Clearing obeys the write masks and the scissor test: with depth writes masked off, the depth bit
// clears nothing.
NIVRA_API void nivra_gl_clear_ex(unsigned mask) { glClear(mask); }
NIVRA_API void nivra_gl_clear_color(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
}
NIVRA_API void nivra_gl_clear_depth(float v) { glClearDepth(static_cast<double>(v)); }
NIVRA_API void nivra_gl_viewport_ex(int x, int y, int w, int h) { glViewport(x, y, w, h); }
NIVRA_API void nivra_gl_get_viewport(int* vp) {
    // GL writes four ints, x, y, width and height, so vp needs room for all of them.
    if (vp) glGetIntegerv(GL_VIEWPORT, vp);
}
NIVRA_API int nivra_gl_get_integer(unsigned pname) {
    // Some names return up to 16 values (matrices, viewport): room for all,
    // the first one is the result.
    GLint v[16] = {0};
    glGetIntegerv(pname, v);
    return v[0];
}
NIVRA_API void nivra_gl_finish(void) { glFinish(); }
// Takes one recorded error out of GL, so several pending errors need repeated calls until 0 comes
// back.
NIVRA_API unsigned nivra_gl_get_error(void) { return glGetError(); }

// ---- queries --------------------------------------------------------------------------
NIVRA_API unsigned nivra_gl_gen_query(void) {
    GLuint q = 0;
    glGenQueries(1, &q);
    return q;
}
NIVRA_API void nivra_gl_delete_query(unsigned q) { glDeleteQueries(1, &q); }
// Only one query can be active on a target at a time, so each begin needs its end before the next
// begin on that target.
NIVRA_API void nivra_gl_begin_query(unsigned target, unsigned q) { glBeginQuery(target, q); }
NIVRA_API void nivra_gl_end_query(unsigned target) { glEndQuery(target); }
NIVRA_API uint64_t nivra_gl_get_query_uint64(unsigned q, unsigned pname) {
    GLuint64 v = 0;
    // v stays 0 if GL rejects the call. Asking for GL_QUERY_RESULT waits until the GPU has
    // finished the query; GL_QUERY_RESULT_AVAILABLE returns at once. The 64 bits matter for times
    // in nanoseconds, since 32 bits would overflow after about 4.29 seconds.
    glGetQueryObjectui64v(q, pname, &v);
    return v;
}
