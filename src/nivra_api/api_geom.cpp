// Shape animation and vertex-animation accessors, the shared instance buffer.
#include "nivra_api/api_geom.h"

#include "nivra_api/api_anim.h"
#include "nivra_api/api_frame_models.h"
#include "nivra_api/api_gl.h"
#include "nivra_api/api_index.h"
#include "scene_keys/scene_eval.h"
#include "scene_mesh/instance_buffer.h"
#include "scene_mesh/shape_anim.h"

NIVRA_API unsigned nivra_mesh_geom(int si, int mi, float frame, int* out_ic) {
    SceneMesh* mesh = api_mesh_mut(si, mi);
    const GeomKey* key = mesh ? mesh_active_geom_key(mesh, frame) : nullptr;
    // A blend of two shapes binds the draw's vertex array (and leaves none).
    if (mesh && mesh->geom_key_count > 1) gl_state_forget_vao();
    if (out_ic) *out_ic = key ? key->index_count : 0;
    return key ? key->vao : 0;
}

NIVRA_API int nivra_meshes_discover(int si, float frame, float prev_frame, const float* planes24, int nmesh,
                                    int32_t* draws3, double* material_keys, float* recs, int* out_culled) {
    if (out_culled) *out_culled = 0;
    const Scene* scene = api_scene(si);
    if (!scene || !draws3 || !material_keys || !recs) return 0;
    const int n = nmesh < api_clamped_count(scene->mesh_count, SCENE_MAX_MESHES)
                      ? nmesh
                      : api_clamped_count(scene->mesh_count, SCENE_MAX_MESHES);
    const int64_t vis_frame = mesh_vis_frame(frame);
    int kept = 0, culled = 0;
    // The next draw's keys are likely on the same frames as this one's: its
    // search starts from this segment and its lines are requested now.
    int seg = -1;
    // In a frame the models at `frame` are the ones the frame's other
    // passes evaluated.
    const float* models = nivra_api_frame_models(scene, frame);
    for (int mi = 0; mi < n; ++mi) {
        SceneMesh* mesh = const_cast<SceneMesh*>(&scene->meshes[mi]);
        if (!mesh_visible_at_vis_frame(mesh, vis_frame)) continue;
        float* rec = recs + static_cast<size_t>(kept) * INSTANCE_STRIDE_FLOATS;
        const bool out =
            models ? mesh_cull_instance_model(scene, mesh, models + 16 * mi, frame, prev_frame, planes24, rec, &seg)
                   : mesh_cull_instance(scene, mesh, frame, prev_frame, planes24, rec, &seg);
        if (mi + 1 < n) mesh_prefetch_instance(mesh + 1, seg);
        if (out) {
            ++culled;
            continue;
        }
        // Static draws (one key) are the common case; a blend of two shapes
        // binds the draw's vertex array (and leaves none).
        const GeomKey* key = mesh->geom_key_count == 1 ? mesh->geom_keys : mesh_active_geom_key(mesh, frame);
        if (mesh->geom_key_count > 1) gl_state_forget_vao();
        if (!key || key->vao == 0 || key->index_count <= 0) continue;
        draws3[3 * kept] = mi;
        draws3[3 * kept + 1] = static_cast<int32_t>(key->vao);
        draws3[3 * kept + 2] = key->index_count;
        material_keys[kept] = api_material_key(mesh);
        ++kept;
    }
    if (out_culled) *out_culled = culled;
    return kept;
}

NIVRA_API int nivra_mesh_has_geom_keys(int si, int mi) {
    const SceneMesh* mesh = api_mesh_mut(si, mi);
    return mesh && mesh->geom_key_count > 1 ? 1 : 0;
}

NIVRA_API void nivra_mesh_upload_prev_geom(int si, int mi, float prev_frame) {
    SceneMesh* mesh = api_mesh_mut(si, mi);
    if (mesh && mesh->geom_key_count >= 1) mesh_upload_prev_geom_key(mesh, prev_frame);
}

// Both textures and a positive frame count are needed, the same test the depth renderer makes
// before it sets u_has_vat to 1.
NIVRA_API bool nivra_mesh_has_vat(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m && m->vat_pos_tex && m->vat_nrm_tex && m->vat_frame_count > 0;
}

NIVRA_API unsigned nivra_mesh_vat_pos_tex(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m ? m->vat_pos_tex : 0;
}

NIVRA_API unsigned nivra_mesh_vat_nrm_tex(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m ? m->vat_nrm_tex : 0;
}

NIVRA_API int nivra_mesh_vat_frame_start(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m ? m->vat_frame_start : 0;
}

NIVRA_API int nivra_mesh_vat_frame_count(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m ? m->vat_frame_count : 0;
}

// Stored steps of 1, 0 or below come out as 1, so the result can serve as a divisor; a stored 4
// stays 4.
NIVRA_API int nivra_mesh_vat_frame_step(int si, int mi) {
    const SceneMesh* m = api_mesh_mut(si, mi);
    return m && m->vat_frame_step > 1 ? m->vat_frame_step : 1;
}

NIVRA_API unsigned nivra_instance_vbo_id(void) { return mesh_instance_vbo(); }

NIVRA_API void nivra_instance_buffer_upload(const void* data, int byte_count) {
    mesh_instance_buffer_upload(data, byte_count);
}
