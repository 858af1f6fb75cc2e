// Exported mesh accessors (transform, colour, visibility, culling, triplanar
// box) and the named scalar tracks of meshes and scenes.
#include <cstring>

#include "mathutil/mathutil.h"
#include "nivra_api/api_anim.h"
#include "nivra_api/api_frame_models.h"
#include "nivra_api/api_index.h"
#include "scene_keys/scene_eval.h"

namespace {
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

// The three below are the hottest calls of a frame (every draw, every
// frame): one index check yields both the scene and the draw, and the common
// case, a keyed draw without offset matrix, goes straight to its track.
// A null out pointer (a script bug) is ignored.
NIVRA_API void nivra_mesh_model(int si, int mi, float frame, float* out) {
    if (out == nullptr) return;
    const Scene* scene = nullptr;
    const SceneMesh* mesh = api_scene_mesh(si, mi, &scene);
    if (mesh == nullptr) {
        mat4_identity(out);
        return;
    }
    if (!mesh->follows_camera && mesh->driver == nullptr && !mesh->has_offset_matrix) {
        if (mesh->keys == nullptr || mesh->key_count <= 0) {
            memcpy(out, kIdentity, sizeof kIdentity);  // a static draw
            return;
        }
        interpolate_keys(mesh->keys, mesh->key_count, frame, out);
        return;
    }
    mesh_compute_model(scene, mesh, frame, out);
}

NIVRA_API void nivra_mesh_position(int si, int mi, float frame, float* out) {
    if (out == nullptr) return;
    const Scene* scene = nullptr;
    const SceneMesh* mesh = api_scene_mesh(si, mi, &scene);
    if (mesh == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    mesh_world_position(scene, mesh, frame, out);
}

NIVRA_API int nivra_scene_mesh_positions(int si, float frame, float* out, int n) {
    const Scene* scene = api_scene(si);
    if (scene == nullptr || out == nullptr) return 0;
    const int count = api_clamped_count(scene->mesh_count, SCENE_MAX_MESHES);
    if (n > count) n = count;
    // In a frame the models are evaluated once for every use; the
    // translation column is what mesh_world_position computes.
    if (const float* models = nivra_api_frame_models(scene, frame)) {
        for (int mi = 0; mi < n; ++mi) {
            const float* m = models + 16 * mi;
            out[3 * mi] = m[12], out[3 * mi + 1] = m[13], out[3 * mi + 2] = m[14];
        }
    } else {
        for (int mi = 0; mi < n; ++mi) mesh_world_position(scene, &scene->meshes[mi], frame, out + 3 * mi);
    }
    return n < 0 ? 0 : n;
}

NIVRA_API void nivra_mesh_color(int si, int mi, float frame, float* out) {
    if (out == nullptr) return;
    const SceneMesh* mesh = api_mesh(si, mi);
    if (mesh == nullptr || mesh->color_keys == nullptr) {
        interpolate_color_keys(nullptr, 0, frame, out);
        return;
    }
    interpolate_color_keys(mesh->color_keys, mesh->color_key_count, frame, out);
}

NIVRA_API bool nivra_mesh_visible(int si, int mi, float frame) {
    const SceneMesh* mesh = api_mesh(si, mi);
    return mesh != nullptr && mesh_visible_at_frame(mesh, frame);
}

NIVRA_API int nivra_scene_visible_count(int si, float frame) {
    const Scene* scene = api_scene(si);
    return scene ? scene_visible_count(scene, frame) : 0;
}

NIVRA_API bool nivra_mesh_frustum_cull(int si, int mi, float frame, const float* planes24) {
    const SceneMesh* mesh = api_mesh(si, mi);
    if (mesh == nullptr || planes24 == nullptr) return false;
    return mesh_frustum_cull(api_scene(si), mesh, frame, planes24);
}

NIVRA_API bool nivra_mesh_frustum_cull_model(int si, int mi, float frame, const float* planes24,
                                             float* out) {
    const SceneMesh* mesh = api_mesh(si, mi);
    if (mesh == nullptr) {
        if (out) mat4_identity(out);
        return false;
    }
    float scratch[16];
    return mesh_frustum_cull_model(api_scene(si), mesh, frame, planes24, out ? out : scratch);
}

NIVRA_API bool nivra_mesh_cull_instance(int si, int mi, float frame, float prev_frame,
                                        const float* planes24, float* rec) {
    float scratch[INSTANCE_STRIDE_FLOATS];
    float* out = rec ? rec : scratch;
    const Scene* scene = nullptr;
    const SceneMesh* mesh = api_scene_mesh(si, mi, &scene);
    if (mesh == nullptr) {
        mat4_identity(out + INSTANCE_MODEL);
        for (int j = 0; j < 4; ++j) out[INSTANCE_COLOR + j] = 1.0f;
        // The identity's rows: ones at 0, 5 and 10 of the twelve.
        for (int j = 0; j < 12; ++j) out[INSTANCE_PREV_ROWS + j] = (j % 5 == 0) ? 1.0f : 0.0f;
        return false;
    }
    // Scripts walk the meshes in order: the next draw's keys are likely on
    // the same frames as this one's, so its search starts from this segment
    // and its lines are requested now.
    static int walk_seg = -1;
    const bool culled = mesh_cull_instance(scene, mesh, frame, prev_frame, planes24, out, &walk_seg);
    if (mi + 1 < api_clamped_count(scene->mesh_count, SCENE_MAX_MESHES)) {
        mesh_prefetch_instance(mesh + 1, walk_seg);
    }
    return culled;
}

NIVRA_API void nivra_mesh_triplanar_bbox(int si, int mi, float* bmin, float* bmax) {
    static const float kMin[3] = {0.0f, 0.0f, 0.0f};
    static const float kMax[3] = {1.0f, 1.0f, 1.0f};
    const SceneMesh* mesh = api_mesh(si, mi);
    const float* lo = mesh ? mesh->triplanar_bbox_min : kMin;
    const float* hi = mesh ? mesh->triplanar_bbox_max : kMax;
    for (int j = 0; j < 3; ++j) {
        if (bmin) bmin[j] = lo[j];
        if (bmax) bmax[j] = hi[j];
    }
}

NIVRA_API float nivra_mesh_scalar(int si, int mi, const char* name, float default_val,
                                  float frame) {
    return mesh_scalar_eval(api_mesh(si, mi), name, default_val, frame);
}

NIVRA_API float nivra_scene_scalar(int si, const char* name, float default_val, float frame) {
    return scene_scalar_eval(api_scene(si), name, default_val, frame);
}

NIVRA_API int nivra_scene_sun_light(int si) {
    return scene_scalar_any_above(api_scene(si), "sun_light", 0.0f) ? 1 : 0;
}

NIVRA_API int nivra_scene_bounce_light(int si) {
    return scene_scalar_any_above(api_scene(si), "bounce_light", 0.0f) ? 1 : 0;
}

NIVRA_API float nivra_scene_env_bg_strength_at(int si, float frame) {
    return scene_scalar_eval(api_scene(si), "env_bg_strength", 1.0f, frame);
}

NIVRA_API float nivra_scene_env_light_strength_at(int si, float frame) {
    return scene_scalar_eval(api_scene(si), "env_light_strength", 1.0f, frame);
}
