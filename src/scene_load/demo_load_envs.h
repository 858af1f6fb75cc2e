// The environment pool of a load: reuse across a reload from the previous
// load's textures (by hash), else the GPU step's cache or preparation.
#pragma once

#include <cstdint>

#include "base/demo.h"

struct DemoReadJobs;

// The previous load's environments, kept alive through the unload.
struct DemoSavedEnvs {
    Env envs[DEMO_MAX_ENVS];  // env_tex 0 = empty or already taken
    int32_t count;
};

// Copies the first min(env_count, 8) environments into saved and clears
// their texture names in the demo, so that demo_unload keeps the textures.
void demo_envs_save(Demo* demo, DemoSavedEnvs* saved);
// Deletes the textures of every saved environment nobody took.
void demo_envs_drop_untaken(DemoSavedEnvs* saved);
// Fills the textures of demo->envs[0..jobs->env_count) (hash and sun already
// read): from saved when a hash matches, else through the upload step.
// Reports k / header_count x 0.25 + 0.5 before entry k and prints the
// per-entry and summary lines. Untaken saved environments stay in saved.
void demo_load_env_pool(Demo* demo, const DemoReadJobs* jobs, uint32_t header_count, DemoSavedEnvs* saved,
                        void (*progress)(float));
