#include "scene_texture/texture_pool.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/scene_cache.h"
#include "scene_cache/tex_cache.h"
#include "scene_load/demo_read.h"
#include "scene_texture/decode_pool.h"
#include "scene_texture/texture_upload.h"

namespace {

// Wall time: the decode runs on several threads at once, so process CPU
// time would overstate it.
double now_s(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A cache hit brings its pixels; otherwise the job decodes the record's image,
// which stays in the caller's bytes for the whole pool.
bool fill_job(TexDecodeJob* job, const DemoTextureJob* rec) {
    memcpy(job->name, rec->name, sizeof(job->name));
    job->name[sizeof(job->name) - 1] = '\0';
    memcpy(job->hash, rec->hash, sizeof(job->hash));
    tex_job_set_sampling(job, rec->filter, rec->wrap, rec->non_color);
    if (tex_cache_try_load(job->hash, &job->pixels, &job->width, &job->height)) {
        job->cache_hit = 1;
        return true;
    }
    // The decoder only reads the image; the job's field is not const because
    // other users hand it buffers of their own.
    job->image = const_cast<uint8_t*>(rec->image);
    job->image_size = rec->image_size;
    job->extra = const_cast<uint8_t*>(rec->extra);
    job->extra_size = rec->extra_size;
    job->needs_store = 1;
    return false;
}

}  // namespace

void scene_texture_pool(SharedTexture* slots, const DemoTextureJob* recs, int32_t count,
                        void (*progress)(float), double read_seconds) {
    if (count < 0) count = 0;
    TexDecodeJob* jobs =
        static_cast<TexDecodeJob*>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(TexDecodeJob)));
    if (!jobs) return;  // every slot keeps 0
    double t0 = now_s();
    int hits = 0;
    for (int32_t i = 0; i < count; ++i) hits += fill_job(&jobs[i], &recs[i]) ? 1 : 0;
    if (cache_dir(CACHE_TEX)[0]) printf("  [load] tex cache hits   %d / %u\n", hits, static_cast<unsigned>(count));
    printf("  [load] tex read         %6.2f s\n", read_seconds + (now_s() - t0));

    t0 = now_s();
    if (progress && count > 0) progress(0.43f);
    decode_pool_run(jobs, static_cast<uint32_t>(count));
    if (progress && count > 0) progress(0.47f);
    printf("  [load] tex decode       %6.2f s\n", now_s() - t0);

    t0 = now_s();
    for (int32_t i = 0; i < count; ++i) {
        TexDecodeJob& job = jobs[i];
        slots[i] = SharedTexture{};
        if (job.pixels) {
            slots[i].gl_id = scene_texture_upload_rgba8(job.pixels, job.width, job.height, job.srgb != 0,
                                                        job.min_filter, job.mag_filter, job.wrap_s, job.wrap_t);
            free(job.pixels);
        }
    }
    free(jobs);
    printf("  [load] tex upload       %6.2f s\n", now_s() - t0);
}
