/*
 * Decodes a load's texture jobs in parallel and decides how many workers that takes.
 * decode_pool_run hands the job array to job_run, which calls decode_pool_job with an index; each
 * call touches its own job, so the jobs need no lock.
 */
#include "scene_texture/decode_pool.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/job_run.h"

#include "scene_cache/tex_cache.h"
#include "scene_texture/texture_decode.h"

namespace {

// Zero, the initial value, means no override.
std::atomic<int> g_processor_override;

void decode_pool_job(void* ctx, uint32_t i) {
    TexDecodeJob& job = static_cast<TexDecodeJob*>(ctx)[i];
    if (job.pixels) return;  // a cache hit
    int32_t w = 0, h = 0;
    uint8_t* pixels = scene_texture_decode_bytes(job.image, job.image_size, job.extra, job.extra_size, &w, &h);
    if (!pixels) {
        fprintf(stderr, "decode_pool: failed to decode tex '%s'\n", job.name[0] ? job.name : "(unnamed)");
        return;
    }
    job.pixels = pixels;
    job.width = w;
    job.height = h;
    if (job.needs_store) tex_cache_store(job.hash, pixels, w, h);
}

}  // namespace

void demo_set_processor_count_override(int processors) { g_processor_override.store(processors); }

int demo_worker_count(void) {
    int n = g_processor_override.load();
    // hardware_concurrency may return 0 when the count is unknown; the clamp then yields 2.
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return n < 2 ? 2 : (n > 16 ? 16 : n);
}

int demo_workers_for_jobs(uint32_t jobs) {
    if (jobs == 0) return 0;
    const int n = demo_worker_count();
    // With 8 workers available, 3 jobs get 3 and 20 jobs get 8.
    return jobs < static_cast<uint32_t>(n) ? static_cast<int>(jobs) : n;
}

void decode_pool_run(TexDecodeJob* jobs, uint32_t count) {
    if (count == 0 || !jobs) return;
    const int workers = job_run(count, demo_workers_for_jobs(count), decode_pool_job, jobs);
    printf("  [decode_pool] %u jobs across %d workers\n", count, workers);
}
