// Exported geometry services: the geometry a draw shows at a frame, its
// previous-frame shape, its vertex animation textures, the shared instance
// buffer and the instanced depth renderer.
#pragma once

#include "base/demo.h"
#include "base/instance_record.h"
#include "nivra_api/nivra_api.h"

enum {
    NIVRA_INSTANCE_STRIDE_FLOATS = INSTANCE_STRIDE_FLOATS,
    DEPTH_MAX_INSTANCES = 4096,
    DEPTH_MAX_GROUPS = 256,
};

// The vertex-animation uniforms the depth renderer sets on the program it is
// handed (the scripts set the camera).
struct DepthVatUniforms {
    const char *has_vat, *pos_tex, *normal_tex, *frame, *frame_start, *frame_count, *frame_step;
};
constexpr DepthVatUniforms DEPTH_VAT_UNIFORMS = {
    "u_has_vat", "u_vat_pos_tex", "u_vat_normal_tex", "u_vat_frame",
    "u_vat_frame_start", "u_vat_frame_count", "u_vat_frame_step"};

// ---- shape animation (scene index si, mesh index mi) -------------------------
// Vertex array to draw at frame, its index count into *out_ic when non-null;
// 0 and *out_ic = 0 for a bad index or a mesh without geometry.
NIVRA_API unsigned nivra_mesh_geom(int si, int mi, float frame, int* out_ic);
// 1 when the mesh has more than one geometry key. Default 0.
NIVRA_API int nivra_mesh_has_geom_keys(int si, int mi);
// Puts the shape at prev_frame into the previous-position buffer; no effect
// for a bad index or a mesh that never blended.
NIVRA_API void nivra_mesh_upload_prev_geom(int si, int mi, float prev_frame);

// The frame's discovery in one call: for meshes 0 .. nmesh-1 of scene si
// (clamped to the scene's meshes) in order, what nivra_mesh_visible,
// nivra_mesh_cull_instance, nivra_mesh_geom and nivra_mesh_material_key give
// one by one. Each visible mesh the planes keep whose geometry draws (vertex
// array non-zero, index count above 0) is written at the next k: draws3[3k ..
// 3k+2] = mesh index, vertex array, index count; material_keys[k]; its
// 32-float record at recs + 32k (frame's model and colour, prev_frame's rows).
// Every array needs room for min(nmesh, mesh count) entries. *out_culled (when
// non-null) gets the visible meshes the planes cull. Returns k; 0 for a bad
// index or a null array.
NIVRA_API int nivra_meshes_discover(int si, float frame, float prev_frame, const float* planes24, int nmesh,
                                    int32_t* draws3, double* material_keys, float* recs, int* out_culled);

// ---- vertex animation textures ------------------------------------------------
NIVRA_API bool nivra_mesh_has_vat(int si, int mi);            // false
NIVRA_API unsigned nivra_mesh_vat_pos_tex(int si, int mi);    // 0
NIVRA_API unsigned nivra_mesh_vat_nrm_tex(int si, int mi);    // 0
NIVRA_API int nivra_mesh_vat_frame_start(int si, int mi);     // 0
NIVRA_API int nivra_mesh_vat_frame_count(int si, int mi);     // 0
NIVRA_API int nivra_mesh_vat_frame_step(int si, int mi);      // 1, never below 1

// ---- instance buffer and depth renderer -----------------------------------------
// Name of the shared per-instance buffer, created on first use.
NIVRA_API unsigned nivra_instance_vbo_id(void);
// Replaces the buffer's contents with byte_count bytes of data (orphaning the
// old store; grows in 64 KiB steps, never shrinks). Leaves it bound.
NIVRA_API void nivra_instance_buffer_upload(const void* data, int byte_count);
// Draws every visible mesh of scene si at the scene-local frame with the
// bound depth-type program `shader`: one instanced draw per vertex array.
NIVRA_API void nivra_render_meshes_depth(int si, unsigned shader, float frame);

// ---- host-internal: the CPU half of the depth renderer ---------------------------
// One draw group: meshes sharing a vertex array.
struct DepthGroup {
    GLuint vao;
    int32_t index_count;
    int32_t first_mesh;  // whose vertex-animation settings the group draws with
    int32_t count;       // instances packed
    int32_t base;        // base instance
    bool has_vat;        // the first mesh has both textures and frames (read once per build)
};
// Discovery, grouping and packing of the model matrices into the staging
// records; returns the instances packed (0..4096). Needs no GL unless a mesh
// blends its shape.
int depth_batch_build(Scene* scene, float frame);
// The groups and staging records of the last build.
const DepthGroup* depth_batch_groups(int* out_count);
const float* depth_batch_staging(void);
// A program (re)linked under this GL name: the depth renderer resolves its
// uniform locations now instead of during a frame.
void depth_batch_program_linked(unsigned program);
// The next depth render builds and uploads its records again (the host may
// have changed the scene or the instance buffer).
void depth_batch_forget_upload(void);
