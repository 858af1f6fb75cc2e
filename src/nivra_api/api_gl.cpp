// One GL call per wrapper; fixed arguments as the pipeline uses them. A null
// pointer the driver would read or write (nil from a script) makes the call
// do nothing; null data for a texture image stays what GL makes of it.
// The binds and fixed-function state the pipeline sets over and over are
// kept in a cache, so that setting what is already set costs no GL call.
#include "nivra_api/api_gl.h"

#include <GL/glew.h>

#include <cstring>

#include "nivra_api/api_geom.h"
#include "nivra_api/api_output.h"
#include "scene_mesh/instance_buffer.h"

namespace {

// What the wrappers last set; an entry is used only while its `known` flag is
// up. Everything is forgotten at each entry from the host into the scripts
// (the host may have changed GL state between them) and, entry by entry,
// where host code the scripts call binds behind the wrappers, or objects that
// may be bound are deleted (a name handed out again would look bound).
enum { CACHE_UNITS = 32, CACHE_CAPS = 16 };
struct StateCache {
    bool program_known, vao_known, active_known, draw_fb_known, read_fb_known;
    GLuint program, vao, draw_fb, read_fb;
    GLenum active;  // GL_TEXTURE0 + unit
    uint32_t tex2d_known, cube_known;  // a bit per unit
    GLuint tex2d[CACHE_UNITS], cube[CACHE_UNITS];
    int cap_count;
    GLenum caps[CACHE_CAPS];
    bool cap_on[CACHE_CAPS];
    bool depth_func_known, depth_mask_known, color_mask_known, blend_known, viewport_known, patch_known,
        clear_color_known;
    GLenum depth_func, blend_s, blend_d;
    int depth_mask, color_mask, patch;
    int viewport[4];
    float clear_color[4];
};
StateCache g_cache;

// True when `known` says `slot` already holds v; else records v.
template <typename T>
bool cached(bool* known, T* slot, T v) {
    if (*known && *slot == v) return true;
    *known = true;
    *slot = v;
    return false;
}

// The bound texture of `target` on the active unit: true when it is `tex`
// already; else records it (when the unit is known and the target cached).
bool texture_cached(GLenum target, GLuint tex) {
    if (!g_cache.active_known) return false;
    const unsigned unit = g_cache.active - GL_TEXTURE0;
    if (unit >= CACHE_UNITS) return false;
    uint32_t* known = target == GL_TEXTURE_2D ? &g_cache.tex2d_known
                      : target == GL_TEXTURE_CUBE_MAP ? &g_cache.cube_known
                                                      : nullptr;
    if (!known) return false;
    GLuint* slot = target == GL_TEXTURE_2D ? &g_cache.tex2d[unit] : &g_cache.cube[unit];
    const uint32_t bit = 1u << unit;
    if ((*known & bit) && *slot == tex) return true;
    *known |= bit;
    *slot = tex;
    return false;
}

// The enable of `cap`: true when it is `on` already; else records it.
bool cap_cached(GLenum cap, bool on) {
    for (int i = 0; i < g_cache.cap_count; ++i) {
        if (g_cache.caps[i] != cap) continue;
        if (g_cache.cap_on[i] == on) return true;
        g_cache.cap_on[i] = on;
        return false;
    }
    if (g_cache.cap_count < CACHE_CAPS) {
        g_cache.caps[g_cache.cap_count] = cap;
        g_cache.cap_on[g_cache.cap_count++] = on;
    }
    return false;
}

void bind_framebuffer(GLenum target, GLuint fb) {
    const bool draw = target != GL_READ_FRAMEBUFFER, read = target != GL_DRAW_FRAMEBUFFER;
    const bool draw_same = !draw || (g_cache.draw_fb_known && g_cache.draw_fb == fb);
    const bool read_same = !read || (g_cache.read_fb_known && g_cache.read_fb == fb);
    if (draw_same && read_same) return;
    glBindFramebuffer(target, fb);
    if (draw) g_cache.draw_fb_known = true, g_cache.draw_fb = fb;
    if (read) g_cache.read_fb_known = true, g_cache.read_fb = fb;
}

}  // namespace

NIVRA_API void nivra_gl_state_forget(void) {
    std::memset(&g_cache, 0, sizeof g_cache);
    mesh_array_buffer_rebound();
    depth_batch_forget_upload();
    gl_state_forget_uniforms();
}

// Between the scripts' entries the host binds vertex arrays and textures
// (uploads; the array buffer's binders say so themselves), framebuffers and
// viewports (read-backs, resizes) and toggles the scissor test (the warm-up);
// programs, the active unit, the other capabilities and the depth, colour and
// blend settings are only ever set by the scripts.
void gl_state_forget_host_changes(void) {
    g_cache.vao_known = false;
    g_cache.tex2d_known = g_cache.cube_known = 0;
    g_cache.draw_fb_known = g_cache.read_fb_known = g_cache.viewport_known = false;
    for (int i = 0; i < g_cache.cap_count; ++i) {
        if (g_cache.caps[i] != GL_SCISSOR_TEST) continue;
        g_cache.caps[i] = g_cache.caps[--g_cache.cap_count];
        break;
    }
    depth_batch_forget_upload();
}

void gl_state_forget_vao(void) { g_cache.vao_known = false; }

bool gl_state_current_program(unsigned* prog) {
    if (!g_cache.program_known) return false;
    *prog = g_cache.program;
    return true;
}

NIVRA_API void nivra_gl_use_program(unsigned prog) {
    if (!cached(&g_cache.program_known, &g_cache.program, GLuint(prog))) glUseProgram(prog);
}
// ---- textures ---------------------------------------------------------------------
NIVRA_API void nivra_gl_active_texture(int unit) {
    const GLenum u = GL_TEXTURE0 + static_cast<GLenum>(unit);
    if (!cached(&g_cache.active_known, &g_cache.active, u)) glActiveTexture(u);
}
NIVRA_API void nivra_gl_bind_tex2d(unsigned tex) {
    if (!texture_cached(GL_TEXTURE_2D, tex)) glBindTexture(GL_TEXTURE_2D, tex);
}
NIVRA_API void nivra_gl_bind_texcube(unsigned tex) {
    if (!texture_cached(GL_TEXTURE_CUBE_MAP, tex)) glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
}
NIVRA_API void nivra_gl_bind_texture(unsigned target, unsigned tex) {
    if (!texture_cached(target, tex)) glBindTexture(target, tex);
}
NIVRA_API unsigned nivra_gl_gen_texture(void) {
    GLuint t = 0;
    glGenTextures(1, &t);
    return t;
}
NIVRA_API void nivra_gl_delete_texture(unsigned tex) {
    glDeleteTextures(1, &tex);
    g_cache.tex2d_known = g_cache.cube_known = 0;
}
NIVRA_API void nivra_gl_tex_image_2d(unsigned target, int level, int internal, int w, int h,
                                     unsigned fmt, unsigned type) {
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
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
        if (unpack == 0) return;
    }
    glTexSubImage2D(target, level, x, y, w, h, fmt, type, data);
}
NIVRA_API void nivra_gl_tex_image_2d_multisample(int samples, unsigned internal, int w, int h) {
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

NIVRA_API void nivra_gl_generate_mipmap_target(unsigned target) {
    if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP) glGenerateMipmap(target);
}

// ---- vertex arrays and draws ----------------------------------------------------
NIVRA_API unsigned nivra_gl_gen_vao(void) {
    GLuint v = 0;
    glGenVertexArrays(1, &v);
    return v;
}
NIVRA_API void nivra_gl_delete_vao(unsigned vao) {
    glDeleteVertexArrays(1, &vao);
    g_cache.vao_known = false;
}
NIVRA_API void nivra_gl_bind_vao(unsigned vao) {
    if (!cached(&g_cache.vao_known, &g_cache.vao, GLuint(vao))) glBindVertexArray(vao);
}
NIVRA_API void nivra_gl_draw_elements(int count) {
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
}
NIVRA_API void nivra_gl_draw_patches(int count) {
    glDrawElements(GL_PATCHES, count, GL_UNSIGNED_INT, nullptr);
}
NIVRA_API void nivra_gl_draw_elements_instanced(int index_count, int instance_count,
                                                unsigned base_instance) {
    glDrawElementsInstancedBaseInstance(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr,
                                        instance_count, base_instance);
}
NIVRA_API void nivra_gl_draw_patches_instanced(int index_count, int instance_count,
                                               unsigned base_instance) {
    glDrawElementsInstancedBaseInstance(GL_PATCHES, index_count, GL_UNSIGNED_INT, nullptr,
                                        instance_count, base_instance);
}
NIVRA_API void nivra_gl_patch_vertices(int n) {
    if (!cached(&g_cache.patch_known, &g_cache.patch, n)) glPatchParameteri(GL_PATCH_VERTICES, n);
}
NIVRA_API void nivra_gl_draw_arrays(unsigned mode, int first, int count) {
    glDrawArrays(mode, first, count);
}

// ---- framebuffers and renderbuffers ---------------------------------------------
NIVRA_API unsigned nivra_gl_gen_framebuffer(void) {
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    return f;
}
NIVRA_API void nivra_gl_delete_framebuffer(unsigned fbo) {
    glDeleteFramebuffers(1, &fbo);
    g_cache.draw_fb_known = g_cache.read_fb_known = false;
}
// Framebuffer 0 is the frame's output: the window, or the host's off-screen
// target while it renders frames to read back (api_output.h).
NIVRA_API void nivra_gl_bind_framebuffer(unsigned fbo) {
    bind_framebuffer(GL_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_bind_read_framebuffer(unsigned fbo) {
    bind_framebuffer(GL_READ_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_bind_draw_framebuffer(unsigned fbo) {
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, fbo ? fbo : nivra_api_output_fbo());
}
NIVRA_API void nivra_gl_framebuffer_texture2d(unsigned attachment, unsigned tex, int level) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, tex, level);
}
NIVRA_API void nivra_gl_framebuffer_texture2d_target(unsigned attachment, unsigned target,
                                                     unsigned tex, int level) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, tex, level);
}
NIVRA_API void nivra_gl_framebuffer_texture_layer(unsigned attachment, unsigned tex, int layer,
                                                  int level) {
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
    glBlitFramebuffer(0, 0, sw, sh, 0, 0, dw, dh, mask, filter);
}
NIVRA_API void nivra_gl_draw_buffer(unsigned buf) { glDrawBuffer(buf); }
NIVRA_API void nivra_gl_draw_buffers(int n, const unsigned* bufs) {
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
NIVRA_API void nivra_gl_enable(unsigned cap) {
    if (!cap_cached(cap, true)) glEnable(cap);
}
NIVRA_API void nivra_gl_disable(unsigned cap) {
    if (!cap_cached(cap, false)) glDisable(cap);
}
NIVRA_API void nivra_gl_depth_func(unsigned func) {
    if (!cached(&g_cache.depth_func_known, &g_cache.depth_func, GLenum(func))) glDepthFunc(func);
}
NIVRA_API void nivra_gl_depth_mask(int flag) {
    const int f = flag != 0 ? 1 : 0;
    if (!cached(&g_cache.depth_mask_known, &g_cache.depth_mask, f)) glDepthMask(f ? GL_TRUE : GL_FALSE);
}
NIVRA_API void nivra_gl_color_mask(int r, int g, int b, int a) {
    // Each argument keeps its low byte, as a C conversion to GLboolean does.
    const GLboolean R = static_cast<GLboolean>(r), G = static_cast<GLboolean>(g), B = static_cast<GLboolean>(b),
                    A = static_cast<GLboolean>(a);
    const int packed = (R != 0) | (G != 0) << 1 | (B != 0) << 2 | (A != 0) << 3;
    if (!cached(&g_cache.color_mask_known, &g_cache.color_mask, packed)) glColorMask(R, G, B, A);
}
NIVRA_API void nivra_gl_blend_func(unsigned s, unsigned d) {
    if (g_cache.blend_known && g_cache.blend_s == s && g_cache.blend_d == d) return;
    glBlendFunc(s, d);
    g_cache.blend_known = true;
    g_cache.blend_s = s;
    g_cache.blend_d = d;
}
NIVRA_API void nivra_gl_clear_ex(unsigned mask) { glClear(mask); }
NIVRA_API void nivra_gl_clear_color(float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    if (g_cache.clear_color_known && std::memcmp(c, g_cache.clear_color, sizeof c) == 0) return;
    glClearColor(r, g, b, a);
    g_cache.clear_color_known = true;
    std::memcpy(g_cache.clear_color, c, sizeof c);
}
NIVRA_API void nivra_gl_clear_depth(float v) { glClearDepth(static_cast<double>(v)); }
NIVRA_API void nivra_gl_viewport_ex(int x, int y, int w, int h) {
    const int v[4] = {x, y, w, h};
    if (g_cache.viewport_known && std::memcmp(v, g_cache.viewport, sizeof v) == 0) return;
    glViewport(x, y, w, h);
    g_cache.viewport_known = true;
    std::memcpy(g_cache.viewport, v, sizeof v);
}
NIVRA_API void nivra_gl_get_viewport(int* vp) {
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
