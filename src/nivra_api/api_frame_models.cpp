// The frame's model matrices (api_frame_models.h): one scene at one frame at
// a time; a frame that renders another scene or frame (the shutter's
// reference) evaluates again.
#include "nivra_api/api_frame_models.h"

#include "nivra_api/api_index.h"
#include "scene_keys/scene_eval.h"

namespace {

struct FrameModels {
    bool in_frame, valid;
    const Scene* scene;
    float frame;
    float models[SCENE_MAX_MESHES * 16];
};
FrameModels g_models;

}  // namespace

void nivra_api_frame_begin(void) {
    g_models.in_frame = true;
    g_models.valid = false;
}

void nivra_api_frame_end(void) {
    g_models.in_frame = false;
    g_models.valid = false;
}

const float* nivra_api_frame_models(const Scene* scene, float frame) {
    if (!g_models.in_frame || !scene) return nullptr;
    if (g_models.valid && g_models.scene == scene && g_models.frame == frame) return g_models.models;
    const int n = api_clamped_count(scene->mesh_count, SCENE_MAX_MESHES);
    // Draws are mostly keyed on the same frames: each search starts at the
    // segment the last one found, and the next draw's keys are requested
    // while this one blends.
    int seg = -1;
    for (int mi = 0; mi < n; ++mi) {
        const SceneMesh* mesh = &scene->meshes[mi];
        seg = mesh_compute_model_near(scene, mesh, frame, seg, &g_models.models[16 * mi]);
        if (mi + 1 < n) mesh_prefetch_instance(mesh + 1, seg);
    }
    g_models.valid = true;
    g_models.scene = scene;
    g_models.frame = frame;
    return g_models.models;
}
