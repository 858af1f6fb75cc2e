/*
 * Computes the CPU side of image-based lighting from a decoded latitude-longitude map.
 * env_source_build must come first: it reduces the map and derives the padded pyramid and the
 * irradiance terms. The later steps take the EnvSource as const, so bands on several threads can
 * share it, and it must stay alive until they finish. The SH projection reads the reduced image
 * directly, while the irradiance and prefilter functions cut cube faces into EnvJob bands and run
 * them on the worker pool. Returned face buffers belong to the caller.
 */
#include "scene_env/env_prepare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/job_run.h"
#include "scene_math/env_alloc.h"
#include "scene_math/env_resample.h"
#include "scene_texture/decode_pool.h"

namespace {

// Adapts a task function to the job runner's signature.
struct TaskCall {
    void (*fn)(void* ctx, int task);
    void* ctx;
};

void task_call(void* call, uint32_t i) {
    const TaskCall* c = static_cast<const TaskCall*>(call);
    c->fn(c->ctx, static_cast<int>(i));
}

// 0 means no cap. It is read at the start of each run, so a change applies from the next run on.
int g_max_workers = 0;

// Tasks 0 .. count - 1 of fn on min(demo_worker_count(), count) threads
// (fewer under env_pool_set_max_workers); returns the threads used.
int run_tasks(int count, void (*fn)(void* ctx, int task), void* ctx) {
    if (count <= 0) return 0;
    int workers = demo_workers_for_jobs(static_cast<uint32_t>(count));
    if (g_max_workers > 0 && workers > g_max_workers) workers = g_max_workers;
    // Lives in this stack frame and is shared by all tasks, so job_run must not return before the
    // last task has ended.
    TaskCall call{fn, ctx};
    return job_run(static_cast<uint32_t>(count), workers, task_call, &call);
}

void run_env_job(void* jobs, int i) { env_job_run(static_cast<EnvJob*>(jobs) + i); }

float* alloc_floats(size_t n) { return env_alloc_floats(n); }

// The face job split into bands of `rows` rows (clamped to the face and to
// at least ENV_BAND_MIN_ROWS, so the callers' job arrays have room): writes
// the bands to out, returns their number.
int env_band_jobs(EnvJob face, int rows, EnvJob* out) {
    if (rows < ENV_BAND_MIN_ROWS) rows = ENV_BAND_MIN_ROWS;
    if (rows > face.size) rows = face.size;
    int n = 0;
    // A 64-row face with rows = 16 gives bands at 0, 16, 32 and 48. The last band takes what is
    // left, and a 4-row face becomes a single band of 4. Bands never overlap, which lets them
    // write to one face at once.
    for (int r = 0; r < face.size; r += rows) {
        out[n] = face;
        out[n].row_begin = r;
        out[n].row_count = face.size - r < rows ? face.size - r : rows;
        ++n;
    }
    return n;
}


// Floats in one padded level: 512 x 256 needs 514 x 258 x 4 = 530448, which is then also the
// offset of level 1.
size_t padded_floats(int w, int h) { return static_cast<size_t>(w + 2) * (h + 2) * 4; }

// Writes the w x h RGB image into the padded layout at d.
void pad_level(const float* rgb, int w, int h, float* d) {
    const int pw = w + 2;
    for (int pr = 0; pr < h + 2; ++pr) {
        // Rows clamp instead of wrapping, since nothing lies beyond a pole in this layout.
        const int sr = pr - 1 < 0 ? 0 : (pr - 1 >= h ? h - 1 : pr - 1);
        for (int pc = 0; pc < pw; ++pc) {
            // Longitude wraps. Adding w first keeps the left border from going negative: with w =
            // 4, pc = 0 reads column 3 and pc = 5 reads column 0.
            const int sc = (pc - 1 + w) % w;
            const float* s = rgb + (static_cast<size_t>(sr) * w + sc) * 3;
            float* o = d + (static_cast<size_t>(pr) * pw + pc) * 4;
            o[0] = s[0];
            o[1] = s[1];
            o[2] = s[2];
            o[3] = 1.0f;
        }
    }
}

// Halves w x h (each at least 1) by 2 x 2 means weighted by solid angle
// (the sine of each row's polar angle), so every level holds the same light;
// an odd last column or row is averaged with itself.
void halve(const float* in, int w, int h, float* out, int ow, int oh) {
    const double pi = 3.14159265358979323846;
    for (int r = 0; r < oh; ++r) {
        const int r0 = 2 * r < h ? 2 * r : h - 1, r1 = 2 * r + 1 < h ? 2 * r + 1 : r0;
        const float s0 = static_cast<float>(std::sin((r0 + 0.5) / h * pi));
        const float s1 = static_cast<float>(std::sin((r1 + 0.5) / h * pi));
        // k0 + k1 is 0.5 and each weighs two texels, so the four weights sum to 1 and a constant
        // image stays constant. For h = 4 and r = 0 the sines 0.383 and 0.924 give 0.146 and
        // 0.354, favouring the row nearer the equator.
        const float k0 = 0.5f * s0 / (s0 + s1), k1 = 0.5f * s1 / (s0 + s1);
        for (int c = 0; c < ow; ++c) {
            const int c0 = 2 * c < w ? 2 * c : w - 1, c1 = 2 * c + 1 < w ? 2 * c + 1 : c0;
            for (int k = 0; k < 3; ++k) {
                out[(static_cast<size_t>(r) * ow + c) * 3 + k] =
                    k0 * (in[(static_cast<size_t>(r0) * w + c0) * 3 + k] + in[(static_cast<size_t>(r0) * w + c1) * 3 + k]) +
                    k1 * (in[(static_cast<size_t>(r1) * w + c0) * 3 + k] + in[(static_cast<size_t>(r1) * w + c1) * 3 + k]);
            }
        }
    }
}

// Levels down to one texel row or column; level k + 1 halves level k.
bool build_pyramid(EnvSource* s) {
    int w = s->width, h = s->height, n = 0;
    size_t total = 0;
    int lw[ENV_SOURCE_LEVELS_MAX], lh[ENV_SOURCE_LEVELS_MAX];
    // Sizes are gathered first so that one allocation holds every level. A 512 x 256 source gives
    // 9 levels, the last 2 x 1.
    while (n < ENV_SOURCE_LEVELS_MAX) {
        lw[n] = w;
        lh[n] = h;
        total += padded_floats(w, h);
        ++n;
        if (w <= 1 || h <= 1) break;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    float* pyr = alloc_floats(total);
    float* a = alloc_floats(static_cast<size_t>(s->width) * s->height * 3);
    float* b = alloc_floats(static_cast<size_t>(s->width) * s->height * 3);
    if (!pyr || !a || !b) {
        free(pyr);
        free(a);
        free(b);
        return false;
    }
    const float* cur = s->rgb;
    size_t off = 0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            // Odd levels go to a and even ones to b, so halve never writes over the level it is
            // reading. Both are sized for level 0 and therefore fit every smaller level.
            float* next = (k & 1) ? a : b;
            halve(cur, lw[k - 1], lh[k - 1], next, lw[k], lh[k]);
            cur = next;
        }
        s->level_w[k] = lw[k];
        s->level_h[k] = lh[k];
        s->level_off[k] = static_cast<int32_t>(off);
        pad_level(cur, lw[k], lh[k], pyr + off);
        off += padded_floats(lw[k], lh[k]);
    }
    free(a);
    free(b);
    // Set only on success; after a failure the field is still null, so env_source_free can run on
    // the half-built source.
    s->pyramid = pyr;
    s->levels = n;
    return true;
}

// The irradiance sum's terms from the first level at most
// ENV_IRR_SOURCE_MAX_WIDTH wide, read back from its padded texels.
bool build_irradiance_terms(EnvSource* s) {
    // Stops at the coarsest level if none is narrow enough. A 512-wide source uses level 1, 256
    // texels wide.
    int k = 0;
    while (k + 1 < s->levels && s->level_w[k] > ENV_IRR_SOURCE_MAX_WIDTH) ++k;
    const int w = s->level_w[k], h = s->level_h[k], pw = w + 2;
    // Rounded up to a multiple of 8: 2 texels still take 8 slots. The unused slots stay zero,
    // including their solid angle, so they add nothing to a sum weighted by it.
    const int count = (w * h + 7) / 8 * 8;
    float* t = alloc_floats(static_cast<size_t>(count) * 7);
    if (!t) return false;
    for (size_t i = 0; i < static_cast<size_t>(count) * 7; ++i) t[i] = 0.0f;
    const double pi = 3.14159265358979323846;
    const float* lvl = s->pyramid + s->level_off[k];
    for (int r = 0; r < h; ++r) {
        const double theta = (r + 0.5) / h * pi;
        const double st = std::sin(theta), z = std::cos(theta);
        // Solid angle of one texel, sin(theta) x dtheta x dphi; over the whole level these add up
        // to about 4 pi.
        const double dw = st * (pi / h) * (2.0 * pi / w);
        for (int c = 0; c < w; ++c) {
            // Longitude falls from near +pi at the left edge to near -pi at the right, with the
            // image centre on +X and the top row towards +Z. env_sh_project uses the same mapping,
            // and the two must agree.
            const double phi = (0.5 - (c + 0.5) / w) * 2.0 * pi;
            const int i = r * w + c;
            // The + 1 on row and column steps over the padding border.
            const float* p = lvl + (static_cast<size_t>(r + 1) * pw + c + 1) * 4;
            t[i] = static_cast<float>(std::cos(phi) * st);
            t[count + i] = static_cast<float>(std::sin(phi) * st);
            t[2 * count + i] = static_cast<float>(z);
            t[3 * count + i] = static_cast<float>(dw);
            t[4 * count + i] = p[0];
            t[5 * count + i] = p[1];
            t[6 * count + i] = p[2];
        }
    }
    s->irr_terms = t;
    s->irr_count = count;
    return true;
}

}  // namespace

bool env_source_build(const float* image, int w, int h, EnvSource* out) {
    *out = EnvSource{};
    int k = 1;
    if (w > ENV_SOURCE_MAX_WIDTH) {
        // Block side for the reduction: a 4096 x 2048 map gives k = 8 and a 512 x 256 source. From
        // 513 to 1023 wide k is 1, so the size is kept.
        k = w >> 9;
        // A map flatter than the block would leave no rows: shrink the block.
        if (k > h) k = h;
    }
    // Integer division drops columns and rows that do not fill a block: 1030 x 515 with k = 2
    // becomes 515 x 257 and the last row is unused.
    const int cw = w / k, ch = h / k;
    float* rgb = alloc_floats(static_cast<size_t>(cw) * ch * 3);
    if (!rgb) return false;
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
        // Copied even at full size, so the source owns its pixels and does not depend on the
        // caller's image.
        for (size_t i = 0; i < static_cast<size_t>(cw) * ch * 3; ++i) rgb[i] = image[i];
    }
    // Only counts for the log line; the values themselves stay unchanged.
    int clipped = 0;
    const int values = cw * ch * 3;
    for (int i = 0; i < values; ++i) clipped += rgb[i] > ENV_INDIRECT_CLAMP;
    printf("  Env indirect: no clamp, %d/%d samples above %.1f (%.2f%%)\n", clipped, values, ENV_INDIRECT_CLAMP,
           static_cast<double>(clipped) * 100.0 / values);
    out->rgb = rgb;
    out->width = cw;
    out->height = ch;
    out->clipped = clipped;
    // rgb is already stored in out, so env_source_free releases it together with whatever the two
    // builders finished.
    if (!build_pyramid(out) || !build_irradiance_terms(out)) {
        env_source_free(out);
        return false;
    }
    out->padded = out->pyramid;
    return true;
}

// padded is not freed because it points into pyramid. The reset leaves null pointers, so a second
// call does nothing.
void env_source_free(EnvSource* s) {
    free(s->rgb);
    free(s->pyramid);
    free(s->irr_terms);
    *s = EnvSource{};
}

void env_sh_project(const EnvSource* s, float sh[27]) {
    const int cw = s->width, ch = s->height;
    const double pi = 3.14159265358979323846;
    double acc[27] = {};
    // One block holds the cosines and then the sines, so the single free of cos_phi releases both.
    // Without it the result is all zeros.
    double* cos_phi = static_cast<double*>(malloc(sizeof(double) * 2 * static_cast<size_t>(cw)));
    if (!cos_phi) {
        for (int i = 0; i < 27; ++i) sh[i] = 0.0f;
        return;
    }
    double* sin_phi = cos_phi + cw;
    for (int c = 0; c < cw; ++c) {
        const double phi = (0.5 - (c + 0.5) / cw) * 2.0 * pi;
        cos_phi[c] = std::cos(phi);
        sin_phi[c] = std::sin(phi);
    }
    for (int r = 0; r < ch; ++r) {
        const double theta = (r + 0.5) / ch * pi;
        const double st = std::sin(theta), z = std::cos(theta);
        const double dw = st * (pi / ch) * (2.0 * pi / cw);
        const float* row = s->rgb + static_cast<size_t>(r) * cw * 3;
        for (int c = 0; c < cw; ++c) {
            const double x = cos_phi[c] * st, y = sin_phi[c] * st;
            // The nine basis values times the texel's solid angle. A map of constant radiance 1
            // gives a first coefficient near 0.282095 x 4 pi = 3.545 and others near 0.
            const double basis[9] = {0.282095 * dw,           0.488603 * y * dw,
                                     0.488603 * z * dw,       0.488603 * x * dw,
                                     1.092548 * x * y * dw,   1.092548 * y * z * dw,
                                     0.315392 * (3.0 * z * z - 1.0) * dw,
                                     1.092548 * x * z * dw,   0.546274 * (x * x - y * y) * dw};
            for (int ch3 = 0; ch3 < 3; ++ch3) {
                const double v = row[3 * c + ch3];
                // Nine coefficients per channel, so sh[2] is the red z term and sh[9] the first
                // green one.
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

int env_pool_run(EnvJob* jobs, int count) {
    if (count <= 0 || !jobs) return 0;
    return run_tasks(count, run_env_job, jobs);
}

float* env_irradiance_faces(const EnvSource* s) {
    const size_t face_floats = static_cast<size_t>(ENV_IRR_COMPUTE_SIZE) * ENV_IRR_COMPUTE_SIZE * 3;
    float* faces = alloc_floats(6 * face_floats);
    if (!faces) return nullptr;
    // Sized for the smallest band height: 6 x 64 / 8 = 48 jobs. It is on the stack, so the run has
    // to finish before this function returns.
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
    // Per face, the output holds 4 times and the working buffer 2 times the input floats, so these
    // offsets keep parallel faces apart. For n = 64 they are 12288 in, 49152 out and 24576
    // working.
    const size_t in_floats = static_cast<size_t>(e->n) * e->n * 3;
    env_lanczos3_resample(e->faces + f * in_floats, e->n, e->n, e->out + f * 4 * in_floats, 2 * e->n, 2 * e->n,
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

// Level 1 gives 0.25 and level 3 gives 0.75; from level 4 on it stays 1.
float env_prefilter_roughness(int level) {
    return level >= ENV_PREFILTER_SMOOTH_LEVEL ? 1.0f : static_cast<float>(level) / static_cast<float>(ENV_PREFILTER_SMOOTH_LEVEL);
}

size_t env_prefilter_offset(int level, int face) {
    size_t off = 0;
    for (int m = 0; m < level; ++m) {
        const size_t s = static_cast<size_t>(ENV_PREFILTER_BASE >> m);
        off += 6 * s * s * 3;
    }
    // At level == ENV_PREFILTER_LEVELS no face exists, so s is 0 and the result is the total.
    // Level 1, face 2 gives 294912 + 2 x 12288 = 319488.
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
        // At size 128 rows is 8, giving 16 bands per face; at 64 it is 16, giving 4. From 32 down
        // rows covers the face, so each is one band.
        for (int f = 0; f < 6; ++f) {
            n += env_band_jobs(EnvJob{ENV_JOB_PREFILTER, m, f, size, env_prefilter_roughness(m), s,
                                      all + env_prefilter_offset(m, f), 0, 0},
                               rows, jobs + n);
        }
    }
    env_pool_run(jobs, n);
    return all;
}
