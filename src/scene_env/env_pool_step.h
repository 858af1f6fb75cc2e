// One environment map of a load on the GPU side: the environment cache, else
// preparation from the image followed by a store. Loading thread, context
// current.
#pragma once

#include <cstdint>

#include "scene_load/upload_step.h"

// env->hash is set; on return env holds the textures, decoded size, mip
// count and SH (all zero when preparation failed). A failed preparation is
// still handed to the store, which then writes nothing.
DemoEnvOutcome scene_env_pool_step(Env* env, const uint8_t* image, uint32_t image_size);
