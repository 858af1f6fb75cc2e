// The convolution kernel once more for processors with AVX2 and FMA: 8-wide
// vectors and fused multiply-adds. Chosen at run time (env_convolve.cpp), so
// the rest of the build stays baseline x86-64. Everything included before
// the target switch stays baseline too.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "scene_env/env_convolve.h"
#include "scene_math/env_sampling.h"

#if defined(__x86_64__) && defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace env_avx2 {
#include "scene_env/env_convolve_kernel.inc"
}  // namespace env_avx2
#pragma GCC pop_options

void env_convolve_rows_avx2(const EnvJob* job, const EnvSampleTable* tab, int row_begin, int row_end) {
    env_avx2::rows(job, tab, row_begin, row_end);
}

bool env_convolve_avx2_built(void) { return true; }
#else
void env_convolve_rows_avx2(const EnvJob* job, const EnvSampleTable* tab, int row_begin, int row_end) {
    env_convolve_rows_baseline(job, tab, row_begin, row_end);
}

bool env_convolve_avx2_built(void) { return false; }
#endif
