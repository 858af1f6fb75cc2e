// The model matrix of every mesh of a scene at one frame, evaluated once and
// shared by what a frame asks of it: the mesh positions of the frame context,
// the depth renderer's records and the main pass's discovery (each would
// otherwise evaluate every mesh's keys again). Only while the host renders a
// frame (between nivra_api_frame_begin and nivra_api_frame_end): nothing
// changes a scene then, and outside a frame every call evaluates afresh.
#pragma once

#include "base/demo.h"

void nivra_api_frame_begin(void);
void nivra_api_frame_end(void);
// The model matrices of the scene's meshes at `frame` (mesh_compute_model, 16
// floats each, for the scene's mesh count clamped to SCENE_MAX_MESHES), or
// null outside a frame or for a null scene. Valid until the next call.
const float* nivra_api_frame_models(const Scene* scene, float frame);
