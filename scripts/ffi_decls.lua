-- The host API as the FFI sees it, declared once per script state, and short
-- alias tables for the hot call sites (keeps closures under LuaJIT's upvalue
-- limit: a function refers to a few tables instead of dozens of functions).
local ffi = require("ffi")

ffi.cdef[[
typedef struct NivraPlayState {
  float frame;
  float paused_frame;
  int paused;
  int hud_visible;
  int dev_mode;
  int has_audio;
  float fps;
  int selected_pair;
} NivraPlayState;

/* binding and playback state */
NivraPlayState* nivra_get_play_state(void);
double nivra_get_time(void);
double nivra_wall_time(void);
void nivra_request_quit(void);

/* timeline */
const char* nivra_get_scene_path(void);
int nivra_get_frame_start(void);
int nivra_get_frame_end(void);
float nivra_get_fps(void);
int nivra_get_scene_count(void);
const char* nivra_get_scene_name(int si);
int nivra_get_strip_count(void);
void nivra_get_strip(int idx, int* scene, int* channel, int* gstart, int* gend, int* sstart);
int nivra_get_active_scene(float frame);
float nivra_get_local_frame(float gf, int strip_idx);

/* scene queries */
int nivra_scene_max_meshes(void);
int nivra_scene_max_lights(void);
int nivra_scene_mesh_count(int si);
int nivra_scene_light_count(int si);
int nivra_scene_visible_count(int si, float frame);
float nivra_scene_fov(int si);
float nivra_scene_near(int si);
float nivra_scene_far(int si);
int nivra_scene_cam_ortho(int si);
int nivra_scene_cam_key_count(int si);
int nivra_scene_has_env(int si);
float nivra_scene_env_bg_strength_at(int si, float frame);
float nivra_scene_env_light_strength_at(int si, float frame);
float nivra_scene_scalar(int si, const char* name, float default_val, float frame);
int nivra_scene_sun_light(int si);
int nivra_scene_bounce_light(int si);
int nivra_scene_frame_start(int si);
const float* nivra_scene_sh_coeffs(int si);
int nivra_scene_mb_enabled(int si);
int nivra_scene_mb_steps(int si);
float nivra_scene_mb_shutter(int si);
int nivra_scene_mb_position(int si);
float nivra_scene_mb_bleed_bias(int si);
float nivra_scene_mb_max_pixels(int si);

/* camera */
void nivra_cam_interpolate(int si, float frame, float* out);
bool nivra_cam_has_driver(int si);
float nivra_cam_fov_at(int si, float frame);
int nivra_cam_cut_count(int si);
int nivra_cam_cut_frame(int si, int cut_idx);

/* lights */
void nivra_light_interpolate(int si, int li, float frame, float* pos, float* color);
float nivra_light_radius(int si, int li);

/* meshes */
bool nivra_mesh_visible(int si, int mi, float frame);
void nivra_mesh_model(int si, int mi, float frame, float* out);
void nivra_mesh_position(int si, int mi, float frame, float* out);
int nivra_scene_mesh_positions(int si, float frame, float* out, int n);
bool nivra_mesh_frustum_cull(int si, int mi, float frame, const float* planes24);
bool nivra_mesh_frustum_cull_model(int si, int mi, float frame, const float* planes24, float* out);
bool nivra_mesh_cull_instance(int si, int mi, float frame, float prev_frame, const float* planes24,
                              float* rec);
void nivra_mesh_color(int si, int mi, float frame, float* out);
bool nivra_mesh_has_color_keys(int si, int mi);
int nivra_mesh_tex(int si, int mi);
int nivra_mesh_normal_tex(int si, int mi);
int nivra_mesh_metallic_tex(int si, int mi);
int nivra_mesh_roughness_tex(int si, int mi);
float nivra_mesh_metallic_val(int si, int mi);
float nivra_mesh_roughness_val(int si, int mi);
float nivra_mesh_specular_val(int si, int mi);
bool nivra_mesh_reflection_normal(int si, int mi);
int nivra_mesh_uv_mode(int si, int mi);
double nivra_mesh_material_key(int si, int mi);
int nivra_mesh_triplanar_xz_tex(int si, int mi);
int nivra_mesh_triplanar_yz_tex(int si, int mi);
void nivra_mesh_triplanar_bbox(int si, int mi, float* bmin, float* bmax);
unsigned nivra_mesh_geom(int si, int mi, float frame, int* out_ic);
int nivra_meshes_discover(int si, float frame, float prev_frame, const float* planes24, int nmesh,
                          int32_t* draws3, double* material_keys, float* recs, int* out_culled);
int nivra_mesh_has_geom_keys(int si, int mi);
void nivra_mesh_upload_prev_geom(int si, int mi, float prev_frame);
bool nivra_mesh_has_vat(int si, int mi);
unsigned nivra_mesh_vat_pos_tex(int si, int mi);
unsigned nivra_mesh_vat_nrm_tex(int si, int mi);
int nivra_mesh_vat_frame_start(int si, int mi);
int nivra_mesh_vat_frame_count(int si, int mi);
int nivra_mesh_vat_frame_step(int si, int mi);
float nivra_mesh_scalar(int si, int mi, const char* name, float default_val, float frame);

/* textures and environment */
int nivra_tex_count(int si);
unsigned nivra_tex_id(int si, int ti);
unsigned nivra_env_tex(int si);
unsigned nivra_env_bg_tex(int si);
unsigned nivra_env_irr_tex(int si);
unsigned nivra_env_prefilter_tex(int si);
int nivra_env_prefilter_mip_count(int si);
int nivra_env_prefilter_max_lod(int si);
const float* nivra_env_brdf_table(int* out_cols, int* out_rows);
void nivra_env_sun_dir(int si, float* out);
void nivra_env_sun_color(int si, float* out);
void nivra_env_bg_transform(int si, float* out);
void nivra_env_light_transform(int si, float* out);

/* key interpolation helpers */
void nivra_interpolate_keys(const float* keys, int count, float frame, float* out);
void nivra_interpolate_color_keys(const float* keys, int count, float frame, float* out);

/* input and window */
int nivra_key_state(int glfw_key);
int nivra_mouse_button_state(int button);
void nivra_mouse_pos(double* x, double* y);
void nivra_set_cursor_mode(int mode);
void nivra_set_window_pos(int x, int y);
void nivra_get_window_pos(int* x, int* y);
void nivra_get_window_size(int* w, int* h);
void nivra_get_window_size_pixels(int* w, int* h);

/* audio */
float nivra_audio_time(void);
bool nivra_audio_playing(void);
void nivra_audio_pause(void);
void nivra_audio_play(void);
void nivra_audio_seek_and_play(float t_sec);
int nivra_audio_get_pcm(const short** pcm, int* frames, int* channels, int* sample_rate);

/* the music's beat grid */
int nivra_beat_at(float frame, double* beat, double* bar);
int nivra_beat_grid(double* bpm, double* first_beat, int* beats_per_bar);

/* files, hashes, parameters, shaders, depth rendering and instancing */
char* nivra_read_file(const char* path, int* out_len);
int nivra_file_on_disk(const char* path);
void nivra_watch_file(const char* path);
void nivra_free(void* ptr);
int nivra_write_file(const char* path, const char* data, int len);
unsigned nivra_read_frame_hash(void);
void nivra_set_param(int idx, float value);
float nivra_get_param(int idx);
int nivra_param_info(int idx, const char** name, double* value, double* min, double* max);
int nivra_param_pair(int idx, int* x, int* y);
unsigned nivra_shader_compile(const char* vert, const char* frag);
unsigned nivra_shader_compile_tess(const char* vert, const char* tcs, const char* tes, const char* frag);
void nivra_shader_delete(unsigned prog);
void nivra_shader_include_dir(const char* dir);
const char* nivra_shader_last_log(int* stage);
void nivra_render_meshes_depth(int si, unsigned shader, float frame);
void nivra_instance_buffer_upload(const void* data, int byte_count);
unsigned nivra_instance_vbo_id(void);

/* OpenGL wrappers */
void nivra_gl_use_program(unsigned prog);
void nivra_gl_state_forget(void);
int nivra_gl_get_uniform_loc(unsigned prog, const char* name);
void nivra_gl_uniform1f(int loc, float v);
void nivra_gl_uniform1i(int loc, int v);
void nivra_gl_uniform2f(int loc, float x, float y);
void nivra_gl_uniform3f(int loc, float x, float y, float z);
void nivra_gl_uniform4f(int loc, float x, float y, float z, float w);
void nivra_gl_uniform1fv(int loc, int count, const float* v);
void nivra_gl_uniform3fv(int loc, const float* v);
void nivra_gl_uniform3fv_array(int loc, int count, const float* v);
void nivra_gl_uniform4fv(int loc, const float* v);
void nivra_gl_uniform_matrix4fv(int loc, const float* m);
void nivra_gl_active_texture(int unit);
void nivra_gl_bind_tex2d(unsigned tex);
void nivra_gl_bind_texcube(unsigned tex);
void nivra_gl_bind_texture(unsigned target, unsigned tex);
unsigned nivra_gl_gen_texture(void);
void nivra_gl_delete_texture(unsigned tex);
void nivra_gl_tex_image_2d(unsigned target, int level, int internal, int w, int h, unsigned fmt, unsigned type);
void nivra_gl_tex_image_2d_data(unsigned target, int level, int internal, int w, int h, unsigned fmt, unsigned type, const void* data);
void nivra_gl_tex_image_2d_multisample(int samples, unsigned internal, int w, int h);
void nivra_gl_tex_parameteri(unsigned pname, int param);
void nivra_gl_tex_parameteri_target(unsigned target, unsigned pname, int param);
void nivra_gl_tex_parameterfv(unsigned pname, const float* v);
void nivra_gl_generate_mipmap(void);
void nivra_gl_generate_mipmap_target(unsigned target);
unsigned nivra_gl_gen_vao(void);
void nivra_gl_delete_vao(unsigned vao);
void nivra_gl_bind_vao(unsigned vao);
void nivra_gl_draw_elements(int count);
void nivra_gl_draw_patches(int count);
void nivra_gl_draw_elements_instanced(int index_count, int instance_count, unsigned base_instance);
void nivra_gl_draw_patches_instanced(int index_count, int instance_count, unsigned base_instance);
void nivra_gl_patch_vertices(int n);
void nivra_gl_draw_arrays(unsigned mode, int first, int count);
unsigned nivra_gl_gen_framebuffer(void);
void nivra_gl_delete_framebuffer(unsigned fbo);
void nivra_gl_bind_framebuffer(unsigned fbo);
void nivra_gl_bind_read_framebuffer(unsigned fbo);
void nivra_gl_bind_draw_framebuffer(unsigned fbo);
void nivra_gl_framebuffer_texture2d(unsigned attachment, unsigned tex, int level);
void nivra_gl_framebuffer_texture2d_target(unsigned attachment, unsigned target, unsigned tex, int level);
void nivra_gl_framebuffer_texture_layer(unsigned attachment, unsigned tex, int layer, int level);
void nivra_gl_framebuffer_renderbuffer(unsigned attachment, unsigned rb);
unsigned nivra_gl_check_framebuffer_status(void);
void nivra_gl_blit_framebuffer(int sw, int sh, int dw, int dh, unsigned mask, unsigned filter);
void nivra_gl_draw_buffer(unsigned buf);
void nivra_gl_draw_buffers(int n, const unsigned* bufs);
void nivra_gl_read_buffer(unsigned buf);
unsigned nivra_gl_gen_renderbuffer(void);
void nivra_gl_delete_renderbuffer(unsigned rb);
void nivra_gl_bind_renderbuffer(unsigned rb);
void nivra_gl_renderbuffer_storage(unsigned fmt, int w, int h);
void nivra_gl_renderbuffer_storage_multisample(int samples, unsigned fmt, int w, int h);
void nivra_gl_enable(unsigned cap);
void nivra_gl_disable(unsigned cap);
void nivra_gl_depth_func(unsigned func);
void nivra_gl_depth_mask(int flag);
void nivra_gl_color_mask(int r, int g, int b, int a);
void nivra_gl_blend_func(unsigned s, unsigned d);
void nivra_gl_clear_ex(unsigned mask);
void nivra_gl_clear_color(float r, float g, float b, float a);
void nivra_gl_clear_depth(float v);
void nivra_gl_viewport_ex(int x, int y, int w, int h);
void nivra_gl_get_viewport(int* vp);
int nivra_gl_get_integer(unsigned pname);
void nivra_gl_finish(void);
unsigned nivra_gl_get_error(void);
unsigned nivra_gl_gen_query(void);
void nivra_gl_delete_query(unsigned q);
void nivra_gl_begin_query(unsigned target, unsigned q);
void nivra_gl_end_query(unsigned target);
uint64_t nivra_gl_get_query_uint64(unsigned q, unsigned pname);

/* matrices */
void nivra_mat4_identity(float* out);
void nivra_mat4_multiply(float* out, const float* a, const float* b);
int nivra_mat4_invert(float* out, const float* m);
void nivra_mat4_perspective(float* out, float fov, float aspect, float n, float f);
void nivra_mat4_ortho(float* out, float l, float r, float b, float t, float n, float f);
void nivra_mat4_look_at(float* out, const float* eye, const float* center, const float* up);
]]

local C = ffi.C

-- Every alias is looked up here, so a symbol the executable lacks fails now,
-- naming itself, rather than in the middle of a frame.
local function alias(map)
  local t = {}
  for short, name in pairs(map) do t[short] = C[name] end
  return t
end

local E = alias{
  frame_start = "nivra_get_frame_start", frame_end = "nivra_get_frame_end",
  fps = "nivra_get_fps", scene_count = "nivra_get_scene_count",
  strip_count = "nivra_get_strip_count", active_scene = "nivra_get_active_scene",
  scene_name = "nivra_get_scene_name", get_strip = "nivra_get_strip",
  local_frame = "nivra_get_local_frame", set_param = "nivra_set_param",
  get_param = "nivra_get_param", audio_time = "nivra_audio_time",
  audio_playing = "nivra_audio_playing", win_size = "nivra_get_window_size",
  time = "nivra_get_time",
}

local M = alias{
  mul = "nivra_mat4_multiply", id = "nivra_mat4_identity", inv = "nivra_mat4_invert",
  persp = "nivra_mat4_perspective", ortho = "nivra_mat4_ortho",
  interp = "nivra_interpolate_keys", icolor = "nivra_interpolate_color_keys",
}

local S = alias{
  mesh_count = "nivra_scene_mesh_count", light_count = "nivra_scene_light_count",
  fov = "nivra_scene_fov", near = "nivra_scene_near", far = "nivra_scene_far",
  has_env = "nivra_scene_has_env",
  env_bg_str_at = "nivra_scene_env_bg_strength_at",
  env_light_str_at = "nivra_scene_env_light_strength_at",
  mb_enabled = "nivra_scene_mb_enabled", mb_steps = "nivra_scene_mb_steps",
  mb_shutter = "nivra_scene_mb_shutter", mb_position = "nivra_scene_mb_position",
  mb_bleed_bias = "nivra_scene_mb_bleed_bias", mb_max_pixels = "nivra_scene_mb_max_pixels",
  scalar = "nivra_scene_scalar", m_scalar = "nivra_mesh_scalar", sun_light = "nivra_scene_sun_light",
  bounce_light = "nivra_scene_bounce_light", frame_start = "nivra_scene_frame_start",
  cam_interp = "nivra_cam_interpolate", cam_driver = "nivra_cam_has_driver",
  cam_fov = "nivra_cam_fov_at", cam_ortho = "nivra_scene_cam_ortho",
  m_vis = "nivra_mesh_visible", m_model = "nivra_mesh_model",
  m_cull = "nivra_mesh_frustum_cull", m_cull_model = "nivra_mesh_frustum_cull_model",
  m_cull_inst = "nivra_mesh_cull_instance",
  m_tex = "nivra_mesh_tex",
  m_ntex = "nivra_mesh_normal_tex", m_mtex = "nivra_mesh_metallic_tex",
  m_rtex = "nivra_mesh_roughness_tex", m_mval = "nivra_mesh_metallic_val",
  m_rval = "nivra_mesh_roughness_val", m_sval = "nivra_mesh_specular_val",
  m_refn = "nivra_mesh_reflection_normal", m_uvmode = "nivra_mesh_uv_mode",
  m_matkey = "nivra_mesh_material_key",
  m_tri_xz = "nivra_mesh_triplanar_xz_tex", m_tri_yz = "nivra_mesh_triplanar_yz_tex",
  m_tri_bbox = "nivra_mesh_triplanar_bbox", m_color = "nivra_mesh_color",
  m_hascol = "nivra_mesh_has_color_keys", m_geom = "nivra_mesh_geom", discover = "nivra_meshes_discover",
  m_hasvat = "nivra_mesh_has_vat", m_vpos = "nivra_mesh_vat_pos_tex",
  m_vnrm = "nivra_mesh_vat_nrm_tex", m_vfs = "nivra_mesh_vat_frame_start",
  m_vfc = "nivra_mesh_vat_frame_count", m_vstep = "nivra_mesh_vat_frame_step",
  m_pos = "nivra_mesh_position", positions = "nivra_scene_mesh_positions", l_interp = "nivra_light_interpolate",
  l_radius = "nivra_light_radius", tex_id = "nivra_tex_id", tex_count = "nivra_tex_count",
  env_tex = "nivra_env_tex", env_bg = "nivra_env_bg_tex", env_irr = "nivra_env_irr_tex",
  env_pf = "nivra_env_prefilter_tex", env_mips = "nivra_env_prefilter_mip_count",
  env_maxlod = "nivra_env_prefilter_max_lod",
  env_sd = "nivra_env_sun_dir", env_sc = "nivra_env_sun_color",
  env_bgx = "nivra_env_bg_transform", env_ltx = "nivra_env_light_transform",
}

local G = alias{
  program = "nivra_gl_use_program", uloc = "nivra_gl_get_uniform_loc",
  f = "nivra_gl_uniform1f", i = "nivra_gl_uniform1i", f3 = "nivra_gl_uniform3f",
  fv3 = "nivra_gl_uniform3fv", fv4 = "nivra_gl_uniform4fv",
  mat4 = "nivra_gl_uniform_matrix4fv", texunit = "nivra_gl_active_texture",
  tex2d = "nivra_gl_bind_tex2d", texcube = "nivra_gl_bind_texcube",
  vao = "nivra_gl_bind_vao", draw = "nivra_gl_draw_elements",
  draw_patches = "nivra_gl_draw_patches", patch_verts = "nivra_gl_patch_vertices",
  draw_inst = "nivra_gl_draw_elements_instanced",
  draw_patches_inst = "nivra_gl_draw_patches_instanced",
  inst_upload = "nivra_instance_buffer_upload", viewport = "nivra_gl_get_viewport",
  finish = "nivra_gl_finish",
}

return { C = C, E = E, M = M, S = S, G = G }
