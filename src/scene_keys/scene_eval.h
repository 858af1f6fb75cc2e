// Per-frame evaluation of a scene's camera and meshes: model matrices,
// positions, visibility, culling and named scalar tracks. Pure functions of
// the records and the (scene-local, fractional) frame; nothing allocates and
// no argument is retained.
#pragma once

#include <cstdint>

#include "base/demo.h"
#include "base/instance_record.h"

// Camera: the driver's camera-to-world matrix when the scene has a driver,
// else the camera track's view matrix (identity for an empty track).
void scene_cam_matrix(const Scene* scene, float frame, float out[16]);
// Field of view: the static `fov` for an empty track, otherwise the FOV keys
// held at both ends and blended linearly in between.
float scene_cam_fov_at(const Scene* scene, float frame);

// Object-to-world matrix of a draw: the camera's transform (driver or keys)
// for a camera-following mesh, else the mesh driver, else its key track; then
// times the offset matrix when the mesh has one.
void mesh_compute_model(const Scene* scene, const SceneMesh* mesh, float frame, float out[16]);
// The same, searching a keyed draw's keys from segment `hint` (an earlier
// call's result, -1 for none); returns the segment it blended, or `hint` when
// it searched none. The hint changes no result: draws keyed on the same
// frames, walked in order, then need no bisection.
int mesh_compute_model_near(const Scene* scene, const SceneMesh* mesh, float frame, int hint, float out[16]);
// Translation column of mesh_compute_model's result, without the rest.
void mesh_world_position(const Scene* scene, const SceneMesh* mesh, float frame, float out[3]);

// A frame truncated toward zero, as the visibility test reads it. Frames that
// are not a number or lie beyond +-2^40 map outside every bitmap.
int64_t mesh_vis_frame(float frame);
// Visibility from the load-time bitmap: always visible without one, never
// outside its range.
bool mesh_visible_at_frame(const SceneMesh* mesh, float frame);
bool mesh_visible_at_vis_frame(const SceneMesh* mesh, int64_t vis_frame);
// Meshes of the scene visible at the frame.
int scene_visible_count(const Scene* scene, float frame);

// True when the mesh's bounding sphere, placed by its model matrix at `frame`,
// lies strictly outside one of six planes (nx, ny, nz, d each, inside meaning
// n.p + d >= 0). A radius of 0 or less is never culled.
bool mesh_frustum_cull(const Scene* scene, const SceneMesh* mesh, float frame,
                       const float planes24[24]);
// The same test, also handing back the model matrix it evaluated (written
// whatever the outcome, also for a radius of 0 or less). Null planes cull
// nothing.
bool mesh_frustum_cull_model(const Scene* scene, const SceneMesh* mesh, float frame,
                             const float planes24[24], float out[16]);
// The same test building, for a draw it keeps, the draw's whole instance
// record: model at `frame` (floats 0-15, written whatever the outcome),
// colour at `frame` (16-19, white without colour keys) and rows 0-2 of the
// model at `prev_frame` (20-23, 24-27, 28-31). The previous model's key
// search starts where the current one ended, and the current one at
// *seg_hint when given, which receives the segment found: draws keyed on the
// same frames, the usual export, then need no bisection. The hint changes no
// result.
bool mesh_cull_instance(const Scene* scene, const SceneMesh* mesh, float frame, float prev_frame,
                        const float planes24[24], float rec[INSTANCE_STRIDE_FLOATS], int* seg_hint);
// The same with the model at `frame` evaluated already (`model`, as
// mesh_compute_model gives it); the previous model's search starts at
// *seg_hint when given, which receives the segment found.
bool mesh_cull_instance_model(const Scene* scene, const SceneMesh* mesh, const float model[16], float frame,
                              float prev_frame, const float planes24[24], float rec[INSTANCE_STRIDE_FLOATS],
                              int* seg_hint);
// Asks the cache for what mesh_cull_instance and the geometry lookup will read
// of a draw whose key segment is likely `seg`; changes nothing.
void mesh_prefetch_instance(const SceneMesh* mesh, int seg);

// Named scalar tracks: the first track whose name equals `name` byte for byte,
// evaluated at `frame` (0.0 for a track without keys). A null owner or name,
// or no such track, yields `default_val`.
float mesh_scalar_eval(const SceneMesh* mesh, const char* name, float default_val, float frame);
float scene_scalar_eval(const Scene* scene, const char* name, float default_val, float frame);
// Whether the scene's first track called `name` has a key above `threshold`
// (false without the track): a demo's opt-in to lighting beyond the mesh
// program's own formulas, such as "sun_light".
bool scene_scalar_any_above(const Scene* scene, const char* name, float threshold);
