// Internals of the per-texel convolution shared by its instruction-set
// variants: the per-job sample table and the row kernels. The kernel source
// (env_convolve_kernel.inc) is compiled once for every x86-64 (and any other)
// machine and once more with AVX2 and FMA; env_convolve.cpp picks one at run
// time.
#pragma once

#include "scene_env/env_prepare.h"

enum { ENV_MAX_SAMPLES = ENV_IRR_SAMPLES };
static_assert(static_cast<int>(ENV_MAX_SAMPLES) >= static_cast<int>(ENV_PREFILTER_FILTERED_SAMPLES),
              "the filtered prefilter's taps fit the scratch space");

// Sample offsets in a texel's tangent frame (T, B, N): cosine-weighted
// directions for irradiance, GGX half vectors for the prefilter. For the
// filtered prefilter, lod[k] is the sample's source level before the
// latitude term: 0.5 log2(solid angle of the sample / solid angle of a
// level-0 texel at the equator).
struct EnvSampleTable {
    float t[ENV_MAX_SAMPLES], b[ENV_MAX_SAMPLES], n[ENV_MAX_SAMPLES], lod[ENV_MAX_SAMPLES];
    int count;
};

// Rows [row_begin, row_end) of the job's face.
void env_convolve_rows_baseline(const EnvJob* job, const EnvSampleTable* tab, int row_begin, int row_end);
// Only present when the build can make AVX2/FMA code; callers check
// env_convolve_avx2_built() and the processor first.
void env_convolve_rows_avx2(const EnvJob* job, const EnvSampleTable* tab, int row_begin, int row_end);
bool env_convolve_avx2_built(void);
