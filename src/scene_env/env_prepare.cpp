/*
 * Computes image-based lighting data on the CPU. env_source_build reduces, clamps and pads the
 * decoded image into an EnvSource, which the projection and both convolutions then only read. The
 * convolutions cut cube faces into row bands, describe each band as an EnvJob and hand them to a
 * pool of short-lived threads; bands write disjoint rows of one buffer, so they need no locking.
 * The source must outlive these calls and is released with env_source_free, while the returned
 * face buffers are the caller's to free.
 */
#include "scene_env/env_prepare.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "scene_math/env_alloc.h"
#include "scene_math/env_resample.h"
#include "scene_texture/decode_pool.h"

namespace {

// Tasks 0 .. count - 1 of fn on min(demo_worker_count(), count) threads,
// handed out one at a time from an atomic counter.
struct TaskPool {
    void (*fn)(void* ctx, int task);
    void* ctx;
    int count;
    std::atomic<int> next;
};

void task_worker(TaskPool* pool) {
    for (;;) {
        // Hands out each index exactly once. Every worker stops at its first index at or past
        // count, so 96 tasks on 16 workers leave next at 112.
        const int i = pool->next.fetch_add(1);
        if (i >= pool->count) return;
        pool->fn(pool->ctx, i);
    }
}

int g_max_workers = 0;

void run_tasks(int count, void (*fn)(void* ctx, int task), void* ctx) {
    if (count <= 0) return;
    int workers = demo_workers_for_jobs(static_cast<uint32_t>(count));
    if (g_max_workers > 0 && workers > g_max_workers) workers = g_max_workers;
    TaskPool pool;
    pool.fn = fn;
    pool.ctx = ctx;
    pool.count = count;
    pool.next.store(0);
    std::thread threads[16];
    for (int t = 0; t < workers; ++t) threads[t] = std::thread(task_worker, &pool);
    // The pool and, for the callers here, the job arrays sit on the stack, so no worker may
    // outlive this call.
    for (int t = 0; t < workers; ++t) threads[t].join();
}

void run_env_job(void* jobs, int i) { env_job_run(static_cast<EnvJob*>(jobs) + i); }

float* alloc_floats(size_t n) { return env_alloc_floats(n); }

// The face job split into bands of `rows` rows (clamped to the face and to
// at least ENV_BAND_MIN_ROWS, so the callers' job arrays have room): writes
// the bands to out, returns their number.
int env_band_jobs(EnvJob face, int rows, EnvJob* out) {
    // The minimum is applied before the face size, so a face smaller than 8 rows still becomes one
    // band covering it. A 128-row face at 8 rows gives 16 bands, a 4-row face gives one.
    if (rows < ENV_BAND_MIN_ROWS) rows = ENV_BAND_MIN_ROWS;
    if (rows > face.size) rows = face.size;
    int n = 0;
    for (int r = 0; r < face.size; r += rows) {
        out[n] = face;
        out[n].row_begin = r;
        out[n].row_count = face.size - r < rows ? face.size - r : rows;
        ++n;
    }
    return n;
}

}  // namespace

bool env_source_build(const float* image, int w, int h, EnvSource* out) {
    *out = EnvSource{};
    int k = 1;
    if (w > ENV_SOURCE_MAX_WIDTH) {
        // The block side is w / 512 rounded down: 2048 gives 4 and a width of 512, while 1500
        // gives 2 and a width of 750. Columns and rows left over after the division are dropped.
        k = w >> 9;
        // A map flatter than the block would leave no rows: shrink the block.
        if (k > h) k = h;
    }
    const int cw = w / k, ch = h / k;
    float* rgb = alloc_floats(static_cast<size_t>(cw) * ch * 3);
    float* padded = alloc_floats(static_cast<size_t>(cw + 2) * (ch + 2) * 4);
    if (!rgb || !padded) {
        free(rgb);
        free(padded);
        return false;
    }
    if (w > ENV_SOURCE_MAX_WIDTH) {
        const float inv = 1.0f / static_cast<float>(k * k);
        for (int r = 0; r < ch; ++r) {
            for (int c = 0; c < cw; ++c) {
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (int by = 0; by < k; ++by) {
                    const float* p = image + (static_cast<size_t>(r * k + by) * w + static_cast<size_t>(c) * k) * 3;
                    for (int bx = 0; bx < k; ++bx) {
                        sum[0] += p[3 * bx];
                        sum[1] += p[3 * bx + 1];
                        sum[2] += p[3 * bx + 2];
                    }
                }
                float* o = rgb + (static_cast<size_t>(r) * cw + c) * 3;
                for (int i = 0; i < 3; ++i) o[i] = sum[i] * inv;
            }
        }
        printf("  Env convolution from %dx%d (downsampled from %dx%d)\n", cw, ch, w, h);
    } else {
        for (size_t i = 0; i < static_cast<size_t>(cw) * ch * 3; ++i) rgb[i] = image[i];
    }
    // Clamping follows the averaging, so a lone texel of 100 among zeros in a 4 x 4 block becomes
    // 6.25 and passes whole; clamped first it would end as 0.625. The caller's image is left
    // unclamped.
    int clipped = 0;
    const int values = cw * ch * 3;
    for (int i = 0; i < values; ++i) {
        if (rgb[i] > ENV_INDIRECT_CLAMP) {
            rgb[i] = ENV_INDIRECT_CLAMP;
            ++clipped;
        }
    }
    printf("  Env indirect clamp: %.1f, clipped %d/%d samples (%.2f%%)\n", ENV_INDIRECT_CLAMP, clipped,
           values, static_cast<double>(clipped) * 100.0 / values);
    const int pw = cw + 2;
    for (int pr = 0; pr < ch + 2; ++pr) {
        const int sr = pr - 1 < 0 ? 0 : (pr - 1 >= ch ? ch - 1 : pr - 1);
        for (int pc = 0; pc < pw; ++pc) {
            // Adding cw keeps the dividend from going negative: with cw = 512, padded column 0
            // reads source column 511 and column 513 reads column 0.
            const int sc = (pc - 1 + cw) % cw;
            const float* s = rgb + (static_cast<size_t>(sr) * cw + sc) * 3;
            float* d = padded + (static_cast<size_t>(pr) * pw + pc) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 1.0f;
        }
    }
    out->rgb = rgb;
    out->width = cw;
    out->height = ch;
    out->padded = padded;
    out->clipped = clipped;
    return true;
}

// Resetting the struct nulls its pointers, so a second call frees nothing.
void env_source_free(EnvSource* s) {
    free(s->rgb);
    free(s->padded);
    *s = EnvSource{};
}

// Sums radiance times basis function times solid angle over every texel centre, with +z towards
// the top row. No cosine lobe is folded in: a map of constant 1 gives an L0 of about 0.282095 * 4
// pi = 3.545.
void env_sh_project(const EnvSource* s, float sh[27]) {
    const int cw = s->width, ch = s->height;
    const double pi = 3.14159265358979323846;
    double acc[27] = {};
    double* cos_phi = static_cast<double*>(malloc(sizeof(double) * 2 * static_cast<size_t>(cw)));
    if (!cos_phi) {
        for (int i = 0; i < 27; ++i) sh[i] = 0.0f;
        return;
    }
    double* sin_phi = cos_phi + cw;
    for (int c = 0; c < cw; ++c) {
        // Longitude falls from near +pi in the first column to near -pi in the last, which puts +X
        // at the middle of the map.
        const double phi = (0.5 - (c + 0.5) / cw) * 2.0 * pi;
        cos_phi[c] = std::cos(phi);
        sin_phi[c] = std::sin(phi);
    }
    for (int r = 0; r < ch; ++r) {
        const double theta = (r + 0.5) / ch * pi;
        const double st = std::sin(theta), z = std::cos(theta);
        // Texels shrink towards the poles; sin(theta) weights them by the area they cover on the
        // sphere.
        const double dw = st * (pi / ch) * (2.0 * pi / cw);
        const float* row = s->rgb + static_cast<size_t>(r) * cw * 3;
        for (int c = 0; c < cw; ++c) {
            const double x = cos_phi[c] * st, y = sin_phi[c] * st;
            const double basis[9] = {0.282095 * dw,           0.488603 * y * dw,
                                     0.488603 * z * dw,       0.488603 * x * dw,
                                     1.092548 * x * y * dw,   1.092548 * y * z * dw,
                                     0.315392 * (3.0 * z * z - 1.0) * dw,
                                     1.092548 * x * z * dw,   0.546274 * (x * x - y * y) * dw};
            for (int ch3 = 0; ch3 < 3; ++ch3) {
                const double v = row[3 * c + ch3];
                for (int b = 0; b < 9; ++b) acc[ch3 * 9 + b] += basis[b] * v;
            }
        }
    }
    free(cos_phi);
    for (int i = 0; i < 27; ++i) sh[i] = static_cast<float>(acc[i]);
    printf("  SH2 projection: L0=(%.3f,%.3f,%.3f) L1_z=(%.3f,%.3f,%.3f)\n", sh[0], sh[9], sh[18], sh[2],
           sh[11], sh[20]);
}

void env_pool_set_max_workers(int n) { g_max_workers = n > 0 ? n : 0; }

void env_pool_run(EnvJob* jobs, int count) {
    if (count <= 0 || !jobs) return;
    run_tasks(count, run_env_job, jobs);
}

float* env_irradiance_faces(const EnvSource* s) {
    const size_t face_floats = static_cast<size_t>(ENV_IRR_COMPUTE_SIZE) * ENV_IRR_COMPUTE_SIZE * 3;
    float* faces = alloc_floats(6 * face_floats);
    if (!faces) return nullptr;
    // Room for the smallest bands allowed, 6 * 32 = 192 jobs; bands of 16 rows fill 96.
    EnvJob jobs[6 * (ENV_IRR_COMPUTE_SIZE / ENV_BAND_MIN_ROWS)];
    int n = 0;
    for (int f = 0; f < 6; ++f) {
        n += env_band_jobs(EnvJob{ENV_JOB_IRRADIANCE, 0, f, ENV_IRR_COMPUTE_SIZE, 0.0f, s, faces + f * face_floats, 0, 0},
                           ENV_IRR_BAND_ROWS, jobs + n);
    }
    env_pool_run(jobs, n);
    return faces;
}

namespace {

struct FaceEnlarge {
    const float* faces;
    float* out;
    float* tmp;  // one working buffer per face
    int n;
};

void enlarge_face(void* ctx, int f) {
    const FaceEnlarge* e = static_cast<const FaceEnlarge*>(ctx);
    const size_t in_floats = static_cast<size_t>(e->n) * e->n * 3;
    // The output has four times a face's floats and the working buffer twice, so each face index
    // selects its own slices and the six tasks never share one.
    lanczos3_resample(e->faces + f * in_floats, e->n, e->n, e->out + f * 4 * in_floats, 2 * e->n, 2 * e->n,
                      e->tmp + f * 2 * in_floats);
}

}  // namespace

float* env_irradiance_enlarge(const float* faces, int n) {
    const size_t in_floats = static_cast<size_t>(n) * n * 3;
    float* out = alloc_floats(6 * 4 * in_floats);
    float* tmp = alloc_floats(6 * 2 * in_floats);
    if (!out || !tmp) {
        free(out);
        free(tmp);
        return nullptr;
    }
    // The faces are independent: one task each.
    FaceEnlarge e{faces, out, tmp, n};
    run_tasks(6, enlarge_face, &e);
    free(tmp);
    return out;
}

size_t env_prefilter_offset(int level, int face) {
    size_t off = 0;
    for (int m = 0; m < level; ++m) {
        const size_t s = static_cast<size_t>(ENV_PREFILTER_BASE >> m);
        off += 6 * s * s * 3;
    }
    // Past the last level s is 0, so the face no longer counts and the total of 393210 floats
    // comes out. Level 1, face 2 starts at 294912 + 24576 = 319488.
    const size_t s = level < ENV_PREFILTER_LEVELS ? static_cast<size_t>(ENV_PREFILTER_BASE >> level) : 0;
    return off + static_cast<size_t>(face) * s * s * 3;
}

float* env_prefilter_faces(const EnvSource* s) {
    float* all = alloc_floats(env_prefilter_offset(ENV_PREFILTER_LEVELS, 0));
    if (!all) return nullptr;
    EnvJob jobs[ENV_PREFILTER_LEVELS * 6 * (ENV_PREFILTER_BASE / ENV_BAND_MIN_ROWS)];
    int n = 0;
    for (int m = 0; m < ENV_PREFILTER_LEVELS; ++m) {
        const int size = ENV_PREFILTER_BASE >> m;
        // About the same number of texels in every band of every level.
        const int rows = ENV_PREFILTER_BAND_TEXELS / size;
        for (int f = 0; f < 6; ++f) {
            // Roughness runs evenly from 0 at level 0 to 1 at level 7, so the divisor is tied to
            // ENV_PREFILTER_LEVELS - 1.
            n += env_band_jobs(EnvJob{ENV_JOB_PREFILTER, m, f, size, static_cast<float>(m) / 7.0f, s,
                                      all + env_prefilter_offset(m, f), 0, 0},
                               rows, jobs + n);
        }
    }
    env_pool_run(jobs, n);
    return all;
}
