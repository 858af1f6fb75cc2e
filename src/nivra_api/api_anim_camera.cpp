// Exported key helpers, camera and light accessors.
#include "mathutil/mathutil.h"
#include "nivra_api/api_anim.h"
#include "nivra_api/api_index.h"
#include "scene_keys/driver.h"
#include "scene_keys/scene_eval.h"

// Null pointers (nil from a script): no output, nothing written; a null key
// array is an empty track.
NIVRA_API void nivra_interpolate_keys(const float* keys, int count, float frame, float* out) {
    if (!out) return;
    interpolate_float_keys(keys, keys ? count : 0, frame, out);
}

// A null key array is passed on as count 0, which makes the evaluation write white without reading
// a key.
NIVRA_API void nivra_interpolate_color_keys(const float* keys, int count, float frame, float* out) {
    if (!out) return;
    interpolate_float_color_keys(keys, keys ? count : 0, frame, out);
}

NIVRA_API void nivra_cam_interpolate(int si, float frame, float* out) {
    if (!out) return;
    const Scene* scene = api_scene(si);
    if (scene == nullptr) {
        mat4_identity(out);
        return;
    }
    scene_cam_matrix(scene, frame, out);
}

NIVRA_API bool nivra_cam_has_driver(int si) {
    const Scene* scene = api_scene(si);
    return scene != nullptr && scene->cam_driver != nullptr;
}

NIVRA_API float nivra_cam_fov_at(int si, float frame) {
    const Scene* scene = api_scene(si);
    return scene ? scene_cam_fov_at(scene, frame) : 1.0f;
}

NIVRA_API int nivra_cam_cut_count(int si) {
    const Scene* scene = api_scene(si);
    if (scene == nullptr) return 0;
    // The stored count is clamped to 0..SCENE_MAX_CUTS, and nivra_cam_cut_frame relies on this
    // bound for its index.
    int n = scene->cut_count;
    if (n < 0) return 0;
    return n < SCENE_MAX_CUTS ? n : SCENE_MAX_CUTS;
}

NIVRA_API int nivra_cam_cut_frame(int si, int cut_idx) {
    // A scene that cannot be found has a cut count of 0, so every index is refused here and the
    // lookup below needs no null check of its own.
    if (cut_idx < 0 || cut_idx >= nivra_cam_cut_count(si)) return 0;
    return api_scene(si)->cut_frames[cut_idx];
}

NIVRA_API void nivra_light_interpolate(int si, int li, float frame, float* pos, float* color) {
    // Either output may be nil: a script that wants one of them gets it.
    float unused_pos[3], unused_color[3];
    // interpolate_light writes both outputs unconditionally, so a missing one is pointed at a
    // local that is thrown away.
    if (!pos) pos = unused_pos;
    if (!color) color = unused_color;
    const Light* light = api_light(si, li);
    if (light == nullptr) {
        // An empty track makes the evaluation write the default zeros to both outputs.
        interpolate_light(nullptr, 0, frame, pos, color);
        return;
    }
    // A light without a key array is treated as having no keys, whatever its stored count says, so
    // the null pointer is never read.
    interpolate_light(light->keys, light->keys ? light->key_count : 0, frame, pos, color);
}

NIVRA_API float nivra_light_radius(int si, int li) {
    const Light* light = api_light(si, li);
    return light ? light->radius : 1.0f;
}
