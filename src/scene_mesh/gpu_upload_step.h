// The GPU side of a demo load, handed to the reader as its upload step.
#pragma once

#include "scene_load/upload_step.h"

// The filled table (static; valid for the whole run). Install it with
// demo_set_upload_step once a GL context exists.
const DemoUploadStep* scene_gpu_upload_step(void);
