/*
 * Fills one Env by trying the disk cache first and, on a miss, building the textures from the
 * image and storing them for the next load.
 */
#include "scene_env/env_pool_step.h"

#include "scene_env/env_cache.h"
#include "scene_env/env_texture.h"

DemoEnvOutcome scene_env_pool_step(Env* env, const uint8_t* image, uint32_t image_size) {
    if (env_cache_try_load(env->hash, &env->env_tex, &env->width, &env->height, &env->irr_tex, &env->prefilter_tex,
                           &env->prefilter_mip_count, env->sh))
        return DEMO_ENV_FROM_DISK;
    env->env_tex = env_load_texture(image, image_size, &env->width, &env->height, &env->irr_tex, &env->prefilter_tex,
                                    &env->prefilter_mip_count, env->sh);
    env_cache_store(env->hash, env->env_tex, env->width, env->height, env->irr_tex, env->prefilter_tex,
                    env->prefilter_mip_count, env->sh);
    // Returned after every miss, even a failed preparation; env_tex being 0 tells that case apart.
    return DEMO_ENV_PREPARED;
}
