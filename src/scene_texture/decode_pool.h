// The texture decode pool: AVIF decoding of a load's texture jobs on worker
// threads, and the worker-count rule shared with the environment convolution.
//
// Workers share only the atomic job counter; each writes its own job and the
// cache file named by that job's hash. No GL is touched off the loading thread.
#pragma once

#include <cstdint>

// One texture record of the pool, filled by the reader, decoded by a worker,
// uploaded and freed by the loader. Buffers are malloc'ed.
struct TexDecodeJob {
    char name[256];        // "" when the record has none
    uint8_t* image;        // encoded bytes; null on a cache hit
    uint32_t image_size;
    uint8_t* extra;        // auxiliary payload, null when empty (unused)
    uint32_t extra_size;
    uint8_t srgb;          // 1 when the record's non_color is 0
    int32_t min_filter, mag_filter, wrap_s, wrap_t;  // GL enums
    uint8_t hash[16];
    uint8_t* pixels;       // RGBA8, bottom row first; null until decoded or on failure
    int32_t width, height;
    uint8_t cache_hit;     // pixels came from the texture cache
    uint8_t needs_store;   // image came from the file: store a successful decode
};

// GL sampling values of a texture record, spelled out so the GL-free reader
// can fill a job: filter 1 nearest without mips, else trilinear; wrap 1 clamp
// to edge, 2 clamp to border, else repeat; non_color 0 means sRGB.
inline void tex_job_set_sampling(TexDecodeJob* job, uint32_t filter, uint32_t wrap, uint32_t non_color) {
    const int32_t nearest = 0x2600, linear = 0x2601, linear_mipmap_linear = 0x2703;
    const int32_t repeat = 0x2901, clamp_to_edge = 0x812F, clamp_to_border = 0x812D;
    job->min_filter = filter == 1 ? nearest : linear_mipmap_linear;
    job->mag_filter = filter == 1 ? nearest : linear;
    const int32_t w = wrap == 1 ? clamp_to_edge : (wrap == 2 ? clamp_to_border : repeat);
    job->wrap_s = w;
    job->wrap_t = w;
    job->srgb = non_color == 0 ? 1 : 0;
}

// Logical processors clamped to 2..16 (the override when one is set).
int demo_worker_count(void);
// Pretends the machine has `processors` logical processors; 0 restores the
// real count. For tests of the worker-count rule.
void demo_set_processor_count_override(int processors);
// min(demo_worker_count(), jobs), at least 1 when there are jobs, 0 without.
int demo_workers_for_jobs(uint32_t jobs);

// Decodes every job without pixels on min(demo_worker_count(), count)
// threads and returns when all are done; prints
// "  [decode_pool] %u jobs across %d workers". A failed job prints
// "decode_pool: failed to decode tex '%s'" on stderr and keeps null pixels.
// Successful decodes of jobs with needs_store go to the texture cache.
void decode_pool_run(TexDecodeJob* jobs, uint32_t count);
