// Index checks shared by the animation accessors: demo bound, then scene,
// then item, each against its count clamped to the record's capacity.
#pragma once

#include "base/demo.h"
#include "nivra_api/nivra_api.h"

namespace api_anim {

inline const Scene* scene_at(int si) {
    const Demo* demo = nivra_api_demo();
    if (demo == nullptr || si < 0) return nullptr;
    int n = demo->scene_count < DEMO_MAX_SCENES ? demo->scene_count : DEMO_MAX_SCENES;
    return si < n ? &demo->scenes[si] : nullptr;
}

inline const SceneMesh* mesh_at(int si, int mi) {
    const Scene* scene = scene_at(si);
    if (scene == nullptr || mi < 0) return nullptr;
    int n = scene->mesh_count < SCENE_MAX_MESHES ? scene->mesh_count : SCENE_MAX_MESHES;
    return mi < n ? &scene->meshes[mi] : nullptr;
}

inline const Light* light_at(int si, int li) {
    const Scene* scene = scene_at(si);
    if (scene == nullptr || li < 0) return nullptr;
    int n = scene->light_count < SCENE_MAX_LIGHTS ? scene->light_count : SCENE_MAX_LIGHTS;
    return li < n ? &scene->lights[li] : nullptr;
}

}  // namespace api_anim
