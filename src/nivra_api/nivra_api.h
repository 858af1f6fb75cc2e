// The exported host API: every function the scripts bind by name through the
// LuaJIT FFI. Plain C types only; every index is checked here.
#pragma once

#include <cstddef>
#include <cstdint>

struct Demo;

// The playback state shared with the scripts (declared there as NivraPlayState).
struct PlayState {
    float frame;         // global frame to show
    float paused_frame;  // frame held while paused
    int32_t paused;
    int32_t hud_visible;
    int32_t dev_mode;
    int32_t has_audio;
    float fps;
    int32_t selected_pair;
};
static_assert(sizeof(PlayState) == 32, "PlayState: eight 4-byte fields");
static_assert(__builtin_offsetof(PlayState, paused_frame) == 4, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, paused) == 8, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, hud_visible) == 12, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, dev_mode) == 16, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, has_audio) == 20, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, fps) == 24, "PlayState layout");
static_assert(__builtin_offsetof(PlayState, selected_pair) == 28, "PlayState layout");

#define NIVRA_API extern "C" __attribute__((visibility("default")))

NIVRA_API void nivra_api_set_demo(Demo* demo);
NIVRA_API PlayState* nivra_get_play_state(void);
NIVRA_API double nivra_get_time(void);
// Seconds since the Unix epoch by the machine's wall clock: the clock the
// authoring tool stamps its jump-file commands with.
NIVRA_API double nivra_wall_time(void);
NIVRA_API void nivra_request_quit(void);

// The demo the accessors read (null when none is bound). Host-internal.
// Inline because every accessor starts here, thousands of times a frame.
extern Demo* nivra_api_bound_demo;
inline Demo* nivra_api_demo(void) { return nivra_api_bound_demo; }

// ---- timeline (global frames; a strip maps them to scene-local frames) ------
NIVRA_API const char* nivra_get_scene_path(void);
NIVRA_API int nivra_get_frame_start(void);
NIVRA_API int nivra_get_frame_end(void);
NIVRA_API float nivra_get_fps(void);
NIVRA_API int nivra_get_scene_count(void);
NIVRA_API const char* nivra_get_scene_name(int si);
NIVRA_API int nivra_get_strip_count(void);
// Writes the strip's fields into the non-null outputs; nothing for a bad idx.
NIVRA_API void nivra_get_strip(int idx, int* scene, int* channel, int* gstart, int* gend,
                               int* sstart);
NIVRA_API int nivra_get_active_scene(float frame);
NIVRA_API float nivra_get_local_frame(float gf, int strip_idx);
NIVRA_API float nivra_scene_fps(int si);
NIVRA_API int nivra_scene_frame_start(int si);
NIVRA_API int nivra_scene_frame_end(int si);

// ---- scene, material, texture and environment fields -----------------------
// What one scene holds at most (base/demo.h): the scripts size their tables
// and the shaders their light arrays by these.
NIVRA_API int nivra_scene_max_meshes(void);
NIVRA_API int nivra_scene_max_lights(void);
NIVRA_API int nivra_scene_mesh_count(int si);
NIVRA_API int nivra_scene_light_count(int si);
NIVRA_API float nivra_scene_fov(int si);
NIVRA_API float nivra_scene_near(int si);
NIVRA_API float nivra_scene_far(int si);
NIVRA_API int nivra_scene_cam_ortho(int si);
NIVRA_API int nivra_scene_cam_key_count(int si);
NIVRA_API int nivra_scene_has_env(int si);
NIVRA_API const float* nivra_scene_sh_coeffs(int si);
NIVRA_API int nivra_scene_mb_enabled(int si);
NIVRA_API int nivra_scene_mb_steps(int si);
NIVRA_API float nivra_scene_mb_shutter(int si);
NIVRA_API int nivra_scene_mb_position(int si);
NIVRA_API float nivra_scene_mb_bleed_bias(int si);
NIVRA_API float nivra_scene_mb_max_pixels(int si);
NIVRA_API bool nivra_mesh_has_color_keys(int si, int mi);
NIVRA_API int nivra_mesh_tex(int si, int mi);
NIVRA_API int nivra_mesh_normal_tex(int si, int mi);
NIVRA_API int nivra_mesh_metallic_tex(int si, int mi);
NIVRA_API int nivra_mesh_roughness_tex(int si, int mi);
NIVRA_API float nivra_mesh_metallic_val(int si, int mi);
NIVRA_API float nivra_mesh_roughness_val(int si, int mi);
NIVRA_API float nivra_mesh_specular_val(int si, int mi);
NIVRA_API bool nivra_mesh_reflection_normal(int si, int mi);
NIVRA_API int nivra_mesh_uv_mode(int si, int mi);
// The draw-grouping material key of a mesh in one call: (tex + 128) * 65536 +
// (normal_tex + 128) * 256 + uv_mode from the three accessors above (their
// defaults for a bad index), exact for every int32 field value.
NIVRA_API double nivra_mesh_material_key(int si, int mi);
NIVRA_API int nivra_mesh_triplanar_xz_tex(int si, int mi);
NIVRA_API int nivra_mesh_triplanar_yz_tex(int si, int mi);
NIVRA_API int nivra_tex_count(int si);
NIVRA_API unsigned nivra_tex_id(int si, int ti);
NIVRA_API unsigned nivra_env_tex(int si);
NIVRA_API unsigned nivra_env_bg_tex(int si);
NIVRA_API unsigned nivra_env_irr_tex(int si);
NIVRA_API unsigned nivra_env_prefilter_tex(int si);
NIVRA_API int nivra_env_prefilter_mip_count(int si);
// The largest prefiltered level the shading reads, roughness 1: the
// smoothest level whose faces are still more than flat (8 x 8), or the
// level count minus one when that is smaller; 0 for a bad index.
NIVRA_API int nivra_env_prefilter_max_lod(int si);
// The environment BRDF table (scale and bias of F0, interleaved), rows of
// roughness (j / (rows - 1))^2, columns of N.V (i / (cols - 1))^2, made on
// the first call; writes its size to the two ints when given.
NIVRA_API const float* nivra_env_brdf_table(int* out_cols, int* out_rows);
NIVRA_API void nivra_env_sun_dir(int si, float* out);
NIVRA_API void nivra_env_sun_color(int si, float* out);
NIVRA_API void nivra_env_bg_transform(int si, float* out);
NIVRA_API void nivra_env_light_transform(int si, float* out);

// ---- input and window (the one application window) -------------------------
NIVRA_API int nivra_key_state(int glfw_key);
NIVRA_API int nivra_mouse_button_state(int button);
NIVRA_API void nivra_mouse_pos(double* x, double* y);
NIVRA_API void nivra_set_cursor_mode(int mode);
NIVRA_API void nivra_set_window_pos(int x, int y);
NIVRA_API void nivra_get_window_pos(int* x, int* y);
// Framebuffer size in pixels.
NIVRA_API void nivra_get_window_size(int* w, int* h);
// Client size in screen coordinates.
NIVRA_API void nivra_get_window_size_pixels(int* w, int* h);

// ---- audio (forwarded to the music player) ---------------------------------
NIVRA_API float nivra_audio_time(void);
NIVRA_API bool nivra_audio_playing(void);
NIVRA_API void nivra_audio_pause(void);
NIVRA_API void nivra_audio_play(void);
NIVRA_API void nivra_audio_seek_and_play(float t_sec);
NIVRA_API int nivra_audio_get_pcm(const short** pcm, int* frames, int* channels,
                                  int* sample_rate);

// ---- development tools -------------------------------------------------------
// The authoring tool's reload file appeared: the host's next reload check
// reloads the demo even when its file looks unchanged.
NIVRA_API void nivra_request_demo_reload(void);
// Host side: true once after each request.
bool nivra_api_take_demo_reload_request(void);

// ---- files, frame hash, parameter table ------------------------------------
// New zero-terminated buffer (release with nivra_free), embedded table first,
// then the disk; null when neither has it (out_len then untouched). On disk
// only a regular file is read, opened without blocking (a FIFO or a device
// is null, never waited on).
NIVRA_API char* nivra_read_file(const char* path, int* out_len);
// Host side: the same for files of at most `max_bytes`, with the reason when
// there is none ("no such file", "not a regular file (a directory, FIFO or
// device)", "larger than N bytes", or the system's).
char* nivra_api_read_file(const char* path, size_t max_bytes, const char** why);
// 1 when `path` names a regular file on disk (the embedded table is not
// asked), 0 otherwise; nothing is opened, so nothing is waited on.
NIVRA_API int nivra_file_on_disk(const char* path);
// Development runs reload when this file changes (a source the scripts read
// from disk; embedded files and control files are never watched).
NIVRA_API void nivra_watch_file(const char* path);
NIVRA_API void nivra_free(void* ptr);
// Replaces the file with `len` bytes, whole or not at all (a link at the path
// is replaced, never written through). 1 written, 0 not.
NIVRA_API int nivra_write_file(const char* path, const char* data, int len);
// FNV-1a over the read framebuffer's RGB bytes in the current viewport size.
NIVRA_API unsigned nivra_read_frame_hash(void);
NIVRA_API void nivra_set_param(int idx, float value);
NIVRA_API float nivra_get_param(int idx);
// Tunable parameter idx (base/params.h): its name, default and range, each
// output that is not null. 1, or 0 past the last parameter (outputs kept).
NIVRA_API int nivra_param_info(int idx, const char** name, double* value, double* min, double* max);
// The tuner's pair idx: the parameters on the X and Y axes. 1, or 0 past the last pair.
NIVRA_API int nivra_param_pair(int idx, int* x, int* y);

// ---- shader programs (src/shader) ------------------------------------------
NIVRA_API unsigned nivra_shader_compile(const char* vert, const char* frag);
NIVRA_API unsigned nivra_shader_compile_tess(const char* vert, const char* tcs, const char* tes,
                                             const char* frag);
NIVRA_API void nivra_shader_delete(unsigned prog);
// The directory `#include "name"` lines of the shader sources are read from
// ("shaders" until set; null or empty sets it back).
NIVRA_API void nivra_shader_include_dir(const char* dir);
// The info log of the last compile or link that failed, "" when the last
// compile succeeded; `stage` (may be null) receives the failing stage: 0
// vertex, 1 tessellation control, 2 tessellation evaluation, 3 fragment, -1
// the link. Valid until the next compile.
NIVRA_API const char* nivra_shader_last_log(int* stage);

// ---- matrices: float[16], column-major; out may alias the inputs ----------
NIVRA_API void nivra_mat4_identity(float* out);
NIVRA_API void nivra_mat4_multiply(float* out, const float* a, const float* b);
// 1 and the inverse; 0 and the identity for an exactly zero determinant.
NIVRA_API int nivra_mat4_invert(float* out, const float* m);
NIVRA_API void nivra_mat4_perspective(float* out, float fov, float aspect, float n, float f);
NIVRA_API void nivra_mat4_ortho(float* out, float l, float r, float b, float t, float n, float f);
NIVRA_API void nivra_mat4_look_at(float* out, const float* eye, const float* center,
                                  const float* up);
