// Index checks shared by the accessors: demo bound, scene index in range,
// item index in range for that scene. Null means "return the default".
#pragma once

#include "base/demo.h"
#include "nivra_api/nivra_api.h"

inline int api_clamped_count(int32_t count, int cap) {
    return count < 0 ? 0 : (count > cap ? cap : count);
}

// i < api_clamped_count(count, cap) and i >= 0, in two compares: the hottest
// accessors pay for little else.
inline bool api_index_ok(int i, int32_t count, int cap) {
    return static_cast<unsigned>(i) < static_cast<unsigned>(cap) && i < count;
}

inline const Scene* api_scene(int si) {
    const Demo* demo = nivra_api_demo();
    if (!demo) return nullptr;
    if (!api_index_ok(si, demo->scene_count, DEMO_MAX_SCENES)) return nullptr;
    return &demo->scenes[si];
}

inline const SceneMesh* api_mesh(int si, int mi) {
    const Scene* scene = api_scene(si);
    if (!scene) return nullptr;
    if (!api_index_ok(mi, scene->mesh_count, SCENE_MAX_MESHES)) return nullptr;
    return &scene->meshes[mi];
}

// api_mesh that also hands back the draw's scene (null with the draw).
inline const SceneMesh* api_scene_mesh(int si, int mi, const Scene** scene_out) {
    const Scene* scene = api_scene(si);
    if (!scene) return nullptr;
    if (!api_index_ok(mi, scene->mesh_count, SCENE_MAX_MESHES)) return nullptr;
    *scene_out = scene;
    return &scene->meshes[mi];
}

inline const Light* api_light(int si, int li) {
    const Scene* scene = api_scene(si);
    if (!scene) return nullptr;
    if (!api_index_ok(li, scene->light_count, SCENE_MAX_LIGHTS)) return nullptr;
    return &scene->lights[li];
}

// The material key of a draw (nivra_mesh_material_key); null is the key of
// the default material.
inline double api_material_key(const SceneMesh* m) {
    const int64_t tex = m ? m->tex : -1;
    const int64_t ntex = m ? m->normal_tex : -1;
    const int64_t uv = m ? m->uv_mode : 0;
    return static_cast<double>((tex + 128) * 65536 + (ntex + 128) * 256 + uv);
}

// Writable: evaluating a shape-animated draw updates its blend cache.
inline SceneMesh* api_mesh_mut(int si, int mi) { return const_cast<SceneMesh*>(api_mesh(si, mi)); }
