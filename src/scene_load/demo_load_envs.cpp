/*
 * Carries environment textures across a reload and fills the pool of the new load. demo_envs_save
 * moves the GL names out of the demo before it is unloaded, demo_load_env_pool gives each new
 * entry either a saved set with the same hash or whatever the upload step produces, and
 * demo_envs_drop_untaken deletes the rest. A name has one owner at a time: whoever hands it on
 * zeroes its own copy, so no texture is deleted twice.
 */
#include "scene_load/demo_load_envs.h"

#include <cstdio>
#include <cstring>

#include "scene_cache/scene_cache.h"
#include "scene_load/demo_read.h"
#include "scene_load/upload_step.h"

namespace {

void delete_texture(GLuint name) {
    const DemoUploadStep* step = demo_upload_step();
    if (name && step && step->delete_texture) step->delete_texture(name);
}

// A zero hash names no content: two different maps may both carry it, so a
// reload never takes one for the other.
bool take_saved(DemoSavedEnvs* saved, Env* e) {
    if (cache_hash_is_zero(e->hash)) return false;
    for (int32_t i = 0; i < saved->count; ++i) {
        Env& s = saved->envs[i];
        // A taken entry has env_tex 0 and is passed over, so of two new entries with the same hash
        // only the first gets the saved set; the second falls through to the upload step.
        if (s.env_tex == 0 || memcmp(s.hash, e->hash, sizeof(e->hash)) != 0) continue;
        e->env_tex = s.env_tex;
        e->irr_tex = s.irr_tex;
        e->prefilter_tex = s.prefilter_tex;
        e->width = s.width;
        e->height = s.height;
        e->prefilter_mip_count = s.prefilter_mip_count;
        memcpy(e->sh, s.sh, sizeof(e->sh));
        s.env_tex = s.irr_tex = s.prefilter_tex = 0;  // taken
        return true;
    }
    return false;
}

}  // namespace

void demo_envs_save(Demo* demo, DemoSavedEnvs* saved) {
    memset(saved, 0, sizeof(*saved));
    const int32_t n = demo->env_count < DEMO_MAX_ENVS ? (demo->env_count > 0 ? demo->env_count : 0) : DEMO_MAX_ENVS;
    for (int32_t i = 0; i < n; ++i) {
        Env& e = demo->envs[i];
        Env& s = saved->envs[i];
        // The sun values are not saved: the reader has already set them from the new file when
        // take_saved runs.
        memcpy(s.hash, e.hash, sizeof(s.hash));
        s.env_tex = e.env_tex;
        s.irr_tex = e.irr_tex;
        s.prefilter_tex = e.prefilter_tex;
        s.width = e.width;
        s.height = e.height;
        s.prefilter_mip_count = e.prefilter_mip_count;
        memcpy(s.sh, e.sh, sizeof(s.sh));
        e.env_tex = e.irr_tex = e.prefilter_tex = 0;
    }
    saved->count = n;
}

// Zeroing the names and the count makes a second call do nothing, which the loader relies on: it
// calls this after the pool and again at the end of the load.
void demo_envs_drop_untaken(DemoSavedEnvs* saved) {
    for (int32_t i = 0; i < saved->count; ++i) {
        Env& s = saved->envs[i];
        // A saved entry without env_tex can still own cube maps when its
        // preparation half failed; those go too.
        delete_texture(s.env_tex);
        delete_texture(s.irr_tex);
        delete_texture(s.prefilter_tex);
        s.env_tex = s.irr_tex = s.prefilter_tex = 0;
    }
    saved->count = 0;
}

void demo_load_env_pool(Demo* demo, const DemoReadJobs* jobs, uint32_t header_count, DemoSavedEnvs* saved,
                        void (*progress)(float)) {
    const DemoUploadStep* step = demo_upload_step();
    int mem = 0, disk = 0;
    unsigned convolved = 0;
    const int32_t n = jobs->env_count < demo->env_count ? jobs->env_count : demo->env_count;
    for (int32_t k = 0; k < n; ++k) {
        // The range is 0.5 up to 0.75: with four maps the calls give 0.5, 0.5625, 0.625 and
        // 0.6875.
        if (progress) progress(static_cast<float>(k) / static_cast<float>(header_count) * 0.25f + 0.5f);
        Env* e = &demo->envs[k];
        if (take_saved(saved, e)) {
            printf("  env pool[%u]: mem-cache (%dx%d)\n", static_cast<unsigned>(k), e->width, e->height);
            ++mem;
            continue;
        }
        if (!step || !step->environment) continue;  // no GPU: names stay 0
        const DemoEnvJob& job = jobs->envs[k];
        if (step->environment(e, job.image, job.image_size) == DEMO_ENV_FROM_DISK) {
            printf("  env pool[%u]: disk-cache (%dx%d)\n", static_cast<unsigned>(k), e->width, e->height);
            ++disk;
        } else {
            ++convolved;
        }
    }
    if (cache_dir(CACHE_ENV)[0] && n > 0)
        printf("  [load] env cache: %d mem / %d disk / %u convolved\n", mem, disk, convolved);
}
