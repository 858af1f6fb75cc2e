#include "scene_texture/decode_pool.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "scene_cache/tex_cache.h"
#include "scene_texture/texture_decode.h"

namespace {

std::atomic<int> g_processor_override;

struct DecodePool {
    TexDecodeJob* jobs;
    uint32_t count;
    std::atomic<uint32_t> next;
};

void decode_pool_worker(DecodePool* pool) {
    for (;;) {
        const uint32_t i = pool->next.fetch_add(1);
        if (i >= pool->count) return;
        TexDecodeJob& job = pool->jobs[i];
        if (job.pixels) continue;  // a cache hit
        int32_t w = 0, h = 0;
        uint8_t* pixels = decode_texture_bytes(job.image, job.image_size, job.extra, job.extra_size, &w, &h);
        if (!pixels) {
            fprintf(stderr, "decode_pool: failed to decode tex '%s'\n", job.name[0] ? job.name : "(unnamed)");
            continue;
        }
        job.pixels = pixels;
        job.width = w;
        job.height = h;
        if (job.needs_store) tex_cache_store(job.hash, pixels, w, h);
    }
}

}  // namespace

void demo_set_processor_count_override(int processors) { g_processor_override.store(processors); }

int demo_worker_count(void) {
    int n = g_processor_override.load();
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return n < 2 ? 2 : (n > 16 ? 16 : n);
}

int demo_workers_for_jobs(uint32_t jobs) {
    if (jobs == 0) return 0;
    const int n = demo_worker_count();
    return jobs < static_cast<uint32_t>(n) ? static_cast<int>(jobs) : n;
}

void decode_pool_run(TexDecodeJob* jobs, uint32_t count) {
    if (count == 0 || !jobs) return;
    const int workers = demo_workers_for_jobs(count);
    DecodePool pool;
    pool.jobs = jobs;
    pool.count = count;
    pool.next.store(0);
    std::thread threads[16];
    for (int t = 0; t < workers; ++t) threads[t] = std::thread(decode_pool_worker, &pool);
    for (int t = 0; t < workers; ++t) threads[t].join();
    printf("  [decode_pool] %u jobs across %d workers\n", count, workers);
}
