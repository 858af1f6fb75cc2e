// Exported animation accessors: key interpolation helpers, camera, lights,
// mesh transforms, colour, visibility, culling and named scalar tracks.
// Frames are scene-local floats. Every accessor checks the bound demo and its
// indices first; a failed check returns the default named beside it and
// writes that default to the out-parameters.
#pragma once

#include "nivra_api/nivra_api.h"

// ---- caller-packed tracks with float key times -------------------------------
// 17 floats per key (time, column-major matrix); count 0 writes sixteen zeros.
NIVRA_API void nivra_interpolate_keys(const float* keys, int count, float frame, float* out);
// 5 floats per key (time, r, g, b, a); count 0 writes (1, 1, 1, 1).
NIVRA_API void nivra_interpolate_color_keys(const float* keys, int count, float frame, float* out);

// ---- camera ------------------------------------------------------------------------
// 16 floats: the driver's camera-to-world matrix, else the view matrix of the
// camera keys. Default identity.
NIVRA_API void nivra_cam_interpolate(int si, float frame, float* out);
NIVRA_API bool nivra_cam_has_driver(int si);       // default false
NIVRA_API float nivra_cam_fov_at(int si, float frame);  // default 1.0
NIVRA_API int nivra_cam_cut_count(int si);         // default 0
NIVRA_API int nivra_cam_cut_frame(int si, int cut_idx);  // default 0, also for a bad cut

// ---- lights ------------------------------------------------------------------------
// World position and colour, 3 floats each. Default zeros, also for no keys.
NIVRA_API void nivra_light_interpolate(int si, int li, float frame, float* pos, float* color);
NIVRA_API float nivra_light_radius(int si, int li);  // default 1.0

// ---- meshes ------------------------------------------------------------------------
NIVRA_API void nivra_mesh_model(int si, int mi, float frame, float* out);     // identity
NIVRA_API void nivra_mesh_position(int si, int mi, float frame, float* out);  // (0, 0, 0)
// nivra_mesh_position of meshes 0 .. n-1 of scene si (n clamped to the
// scene's meshes) into out, 3 floats each (room for 3 n); returns the count
// written, 0 for a bad scene or a null out.
NIVRA_API int nivra_scene_mesh_positions(int si, float frame, float* out, int n);
NIVRA_API void nivra_mesh_color(int si, int mi, float frame, float* out);     // (1, 1, 1, 1)
NIVRA_API bool nivra_mesh_visible(int si, int mi, float frame);               // false
NIVRA_API int nivra_scene_visible_count(int si, float frame);                 // 0
// True when the mesh is wholly outside one of the 24-float planes. Default false.
NIVRA_API bool nivra_mesh_frustum_cull(int si, int mi, float frame, const float* planes24);
// The same test plus the model matrix at `frame` it evaluated, written to
// `out` (16 floats, whatever the outcome; skipped when null), so a caller
// that draws the mesh need not evaluate it again. Null planes cull nothing.
// Default false and identity.
NIVRA_API bool nivra_mesh_frustum_cull_model(int si, int mi, float frame, const float* planes24,
                                             float* out);
// The same test building, for a mesh it keeps, the whole 32-float instance
// record in `rec`: model at `frame`, colour at `frame` ((1, 1, 1, 1) without
// colour keys), rows 0-2 of the model at `prev_frame`. Only the model is
// written for a culled mesh; a null record is skipped and null planes cull
// nothing. Default false, with the identity, white and the identity's rows.
NIVRA_API bool nivra_mesh_cull_instance(int si, int mi, float frame, float prev_frame,
                                        const float* planes24, float* rec);
// Each out-pointer may be null and is then skipped. Default (0, 0, 0), (1, 1, 1).
NIVRA_API void nivra_mesh_triplanar_bbox(int si, int mi, float* bmin, float* bmax);

// ---- named scalar tracks -------------------------------------------------------------
NIVRA_API float nivra_mesh_scalar(int si, int mi, const char* name, float default_val,
                                  float frame);
NIVRA_API float nivra_scene_scalar(int si, const char* name, float default_val, float frame);
// 1 when the scene asks for its sun to light surfaces directly: its
// "sun_light" track has a key above 0. Invalid index: 0.
NIVRA_API int nivra_scene_sun_light(int si);
// 1 when the scene asks to be lit by the light its own surfaces reflect (a
// probe rendered from the scene): its "bounce_light" track has a key above
// 0. Invalid index: 0.
NIVRA_API int nivra_scene_bounce_light(int si);
NIVRA_API float nivra_scene_env_bg_strength_at(int si, float frame);     // default 1.0
NIVRA_API float nivra_scene_env_light_strength_at(int si, float frame);  // default 1.0
