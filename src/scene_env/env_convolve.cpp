// The per-texel convolutions: the sample table of a job, the choice between
// the baseline kernel and the AVX2/FMA one, and the baseline instantiation.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "scene_env/env_convolve.h"
#include "scene_math/env_sampling.h"

// The kernel's 8-float vectors never cross a function boundary (always
// inlined), so the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace env_baseline {
#include "scene_env/env_convolve_kernel.inc"
}  // namespace env_baseline

namespace {

const float PI = 3.14159265358979323846f;

// Read afresh by each env_job_run on its worker thread and not synchronised, so it is to be
// changed only while no jobs are running.
int g_forced_path = ENV_PATH_AUTO;

bool cpu_has_avx2_fma() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

void irradiance_table(EnvSampleTable* tab) {
    for (int i = 0; i < ENV_IRR_SAMPLES; ++i) {
        float u, v;
        env_hammersley(static_cast<uint32_t>(i), ENV_IRR_SAMPLES, &u, &v);
        const float phi = 2.0f * PI * u, r = std::sqrt(v);
        tab->t[i] = r * std::cos(phi);
        tab->b[i] = r * std::sin(phi);
        tab->n[i] = std::sqrt(1.0f - v);
    }
    tab->count = ENV_IRR_SAMPLES;
}

// GGX half vector of Hammersley point i of n in the tangent frame; returns
// cos theta.
float ggx_half(float a, int i, int n, float* t, float* b, float* z) {
    float u, v;
    env_hammersley(static_cast<uint32_t>(i), static_cast<uint32_t>(n), &u, &v);
    const float cos_t = std::sqrt((1.0f - v) / ((a * a - 1.0f) * v + 1.0f));
    const float sin_t = std::sqrt(std::fmax(1.0f - cos_t * cos_t, 0.0f));
    const float phi = 2.0f * PI * u;
    *t = sin_t * std::cos(phi);
    *b = sin_t * std::sin(phi);
    *z = cos_t;
    return cos_t;
}

void ggx_table(float roughness, EnvSampleTable* tab) {
    const float a = roughness * roughness;
    for (int i = 0; i < ENV_PREFILTER_SAMPLES; ++i) ggx_half(a, i, ENV_PREFILTER_SAMPLES, &tab->t[i], &tab->b[i], &tab->n[i]);
    tab->count = ENV_PREFILTER_SAMPLES;
}

// The filtered table: each sample stands for the solid angle
// 1 / (count x pdf), pdf = D / 4 when V = N; lod compares it with a level-0
// texel at the equator (the kernel adds the latitude term).
void ggx_filtered_table(float roughness, const EnvSource* src, EnvSampleTable* tab) {
    const int n = ENV_PREFILTER_FILTERED_SAMPLES;
    const float a = roughness * roughness, a2 = a * a;
    const float texel = 2.0f * PI * PI / (static_cast<float>(src->width) * static_cast<float>(src->height));
    for (int i = 0; i < n; ++i) {
        const float c = ggx_half(a, i, n, &tab->t[i], &tab->b[i], &tab->n[i]);
        const float q = (a2 - 1.0f) * c * c + 1.0f;
        const float d = a2 / (PI * q * q);
        tab->lod[i] = 0.5f * std::log2(4.0f / (static_cast<float>(n) * d) / texel);
    }
    tab->count = n;
}

}  // namespace

void env_convolve_rows_baseline(const EnvJob* job, const EnvSampleTable* tab, int row_begin, int row_end) {
    env_baseline::rows(job, tab, row_begin, row_end);
}

bool env_convolve_path_available(int path) {
    if (path == ENV_PATH_AUTO || path == ENV_PATH_BASELINE) return true;
    return path == ENV_PATH_AVX2 && env_convolve_avx2_built() && cpu_has_avx2_fma();
}

bool env_convolve_force_path(int path) {
    if (!env_convolve_path_available(path)) return false;
    g_forced_path = path;
    return true;
}

int env_convolve_path(void) {
    if (g_forced_path != ENV_PATH_AUTO) return g_forced_path;
    return env_convolve_path_available(ENV_PATH_AVX2) ? ENV_PATH_AVX2 : ENV_PATH_BASELINE;
}

void env_job_run(const EnvJob* job) {
    if (!job || !job->src || !job->out || job->size <= 0) return;
    int row_begin = 0, row_end = job->size;
    if (job->row_count > 0) {
        row_begin = job->row_begin < 0 ? 0 : job->row_begin;
        row_end = job->row_begin + job->row_count;
        if (row_end > job->size) row_end = job->size;
        if (row_begin >= row_end) return;
    }
    // Static per thread: the table is several kilobytes.
    static thread_local EnvSampleTable tab;
    const float rough = job->roughness > 0.001f ? job->roughness : 0.001f;
    if (job->kind == ENV_JOB_IRRADIANCE_SAMPLED) {
        irradiance_table(&tab);
    } else if (job->kind == ENV_JOB_PREFILTER_SAMPLED) {
        ggx_table(rough, &tab);
    } else if (job->kind == ENV_JOB_PREFILTER) {
        ggx_filtered_table(rough, job->src, &tab);
    } else {
        tab.count = 0;  // the irradiance sum needs no samples
    }
    if (env_convolve_path() == ENV_PATH_AVX2) {
        env_convolve_rows_avx2(job, &tab, row_begin, row_end);
    } else {
        env_convolve_rows_baseline(job, &tab, row_begin, row_end);
    }
}
