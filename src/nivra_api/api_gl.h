// Thin OpenGL wrappers for the scripts: one GL call each, some arguments
// fixed. Arguments pass through unchecked; GL reports misuse in its error
// queue. Enums, names and masks are unsigned; sizes, levels, locations int.
#pragma once

#include <cstdint>

#include "nivra_api/nivra_api.h"

NIVRA_API void nivra_gl_use_program(unsigned prog);
NIVRA_API int nivra_gl_get_uniform_loc(unsigned prog, const char* name);
NIVRA_API void nivra_gl_uniform1f(int loc, float v);
NIVRA_API void nivra_gl_uniform1i(int loc, int v);
NIVRA_API void nivra_gl_uniform2f(int loc, float x, float y);
NIVRA_API void nivra_gl_uniform3f(int loc, float x, float y, float z);
NIVRA_API void nivra_gl_uniform4f(int loc, float x, float y, float z, float w);
NIVRA_API void nivra_gl_uniform1fv(int loc, int count, const float* v);
NIVRA_API void nivra_gl_uniform3fv(int loc, const float* v);
NIVRA_API void nivra_gl_uniform3fv_array(int loc, int count, const float* v);
NIVRA_API void nivra_gl_uniform4fv(int loc, const float* v);
NIVRA_API void nivra_gl_uniform_matrix4fv(int loc, const float* m);
NIVRA_API void nivra_gl_active_texture(int unit);
NIVRA_API void nivra_gl_bind_tex2d(unsigned tex);
NIVRA_API void nivra_gl_bind_texcube(unsigned tex);
NIVRA_API void nivra_gl_bind_texture(unsigned target, unsigned tex);
NIVRA_API unsigned nivra_gl_gen_texture(void);
NIVRA_API void nivra_gl_delete_texture(unsigned tex);
NIVRA_API void nivra_gl_tex_image_2d(unsigned target, int level, int internal, int w, int h,
                                     unsigned fmt, unsigned type);
NIVRA_API void nivra_gl_tex_image_2d_data(unsigned target, int level, int internal, int w, int h,
                                          unsigned fmt, unsigned type, const void* data);
NIVRA_API void nivra_gl_tex_sub_image_2d(unsigned target, int level, int x, int y, int w, int h,
                                         unsigned fmt, unsigned type, const void* data);
NIVRA_API void nivra_gl_tex_image_2d_multisample(int samples, unsigned internal, int w, int h);
NIVRA_API void nivra_gl_tex_parameteri(unsigned pname, int param);
NIVRA_API void nivra_gl_tex_parameteri_target(unsigned target, unsigned pname, int param);
NIVRA_API void nivra_gl_tex_parameterfv(unsigned pname, const float* v);
NIVRA_API void nivra_gl_generate_mipmap(void);
// The mip chain of the texture bound to `target` (GL_TEXTURE_2D or
// GL_TEXTURE_CUBE_MAP) on the active unit.
NIVRA_API void nivra_gl_generate_mipmap_target(unsigned target);
NIVRA_API unsigned nivra_gl_gen_vao(void);
NIVRA_API void nivra_gl_delete_vao(unsigned vao);
NIVRA_API void nivra_gl_bind_vao(unsigned vao);
NIVRA_API void nivra_gl_draw_elements(int count);
NIVRA_API void nivra_gl_draw_patches(int count);
NIVRA_API void nivra_gl_draw_elements_instanced(int index_count, int instance_count,
                                                unsigned base_instance);
NIVRA_API void nivra_gl_draw_patches_instanced(int index_count, int instance_count,
                                               unsigned base_instance);
NIVRA_API void nivra_gl_patch_vertices(int n);
NIVRA_API void nivra_gl_draw_arrays(unsigned mode, int first, int count);
NIVRA_API unsigned nivra_gl_gen_framebuffer(void);
NIVRA_API void nivra_gl_delete_framebuffer(unsigned fbo);
NIVRA_API void nivra_gl_bind_framebuffer(unsigned fbo);
NIVRA_API void nivra_gl_bind_read_framebuffer(unsigned fbo);
NIVRA_API void nivra_gl_bind_draw_framebuffer(unsigned fbo);
NIVRA_API void nivra_gl_framebuffer_texture2d(unsigned attachment, unsigned tex, int level);
NIVRA_API void nivra_gl_framebuffer_texture2d_target(unsigned attachment, unsigned target,
                                                     unsigned tex, int level);
// Attaches face `layer` (0..5: +X, -X, +Y, -Y, +Z, -Z) of a cube map.
NIVRA_API void nivra_gl_framebuffer_texture_layer(unsigned attachment, unsigned tex, int layer,
                                                  int level);
NIVRA_API void nivra_gl_framebuffer_renderbuffer(unsigned attachment, unsigned rb);
NIVRA_API unsigned nivra_gl_check_framebuffer_status(void);
NIVRA_API void nivra_gl_blit_framebuffer(int sw, int sh, int dw, int dh, unsigned mask,
                                         unsigned filter);
NIVRA_API void nivra_gl_draw_buffer(unsigned buf);
NIVRA_API void nivra_gl_draw_buffers(int n, const unsigned* bufs);
NIVRA_API void nivra_gl_read_buffer(unsigned buf);
NIVRA_API unsigned nivra_gl_gen_renderbuffer(void);
NIVRA_API void nivra_gl_delete_renderbuffer(unsigned rb);
NIVRA_API void nivra_gl_bind_renderbuffer(unsigned rb);
NIVRA_API void nivra_gl_renderbuffer_storage(unsigned fmt, int w, int h);
NIVRA_API void nivra_gl_renderbuffer_storage_multisample(int samples, unsigned fmt, int w, int h);
NIVRA_API void nivra_gl_enable(unsigned cap);
NIVRA_API void nivra_gl_disable(unsigned cap);
NIVRA_API void nivra_gl_depth_func(unsigned func);
NIVRA_API void nivra_gl_depth_mask(int flag);
NIVRA_API void nivra_gl_color_mask(int r, int g, int b, int a);
NIVRA_API void nivra_gl_blend_func(unsigned s, unsigned d);
NIVRA_API void nivra_gl_clear_ex(unsigned mask);
NIVRA_API void nivra_gl_clear_color(float r, float g, float b, float a);
NIVRA_API void nivra_gl_clear_depth(float v);
NIVRA_API void nivra_gl_viewport_ex(int x, int y, int w, int h);
NIVRA_API void nivra_gl_get_viewport(int* vp);
NIVRA_API int nivra_gl_get_integer(unsigned pname);
NIVRA_API void nivra_gl_finish(void);
NIVRA_API unsigned nivra_gl_get_error(void);
NIVRA_API unsigned nivra_gl_gen_query(void);
NIVRA_API void nivra_gl_delete_query(unsigned q);
NIVRA_API void nivra_gl_begin_query(unsigned target, unsigned q);
NIVRA_API void nivra_gl_end_query(unsigned target);
NIVRA_API uint64_t nivra_gl_get_query_uint64(unsigned q, unsigned pname);

// ---- the state cache ------------------------------------------------------------------
// The binds and fixed-function state set through these wrappers are cached,
// and a call that sets what is set makes no GL call. Code that changes that
// state behind the wrappers (raw GL from a script, host code the scripts
// call) forgets the cache: all of it, or a part.
NIVRA_API void nivra_gl_state_forget(void);
void gl_state_forget_host_changes(void);  // what the host sets between the scripts' entries
void gl_state_forget_vao(void);
// The program the wrappers last made current, when they know it.
bool gl_state_current_program(unsigned* prog);

// ---- the uniform cache (api_gl_uniforms.cpp) ----------------------------------------------
// The uniform wrappers skip a value the current program holds already. The
// values are forgotten with the state cache (nivra_gl_state_forget), and a
// program's when it is linked or deleted (its name may come back with every
// value reset). Host code that sets uniforms goes through the wrappers.
void gl_state_forget_uniforms(void);
void gl_state_forget_program_uniforms(unsigned prog);
