#include "scene_math/env_alloc.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

float* env_alloc_floats(size_t n) {
    const size_t bytes = n * sizeof(float);
    if (n != 0 && bytes / sizeof(float) != n) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t{2} << 20;
    if (bytes >= huge) {
        // Whole huge pages, aligned to one, so the advice covers all of it.
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        void* p = aligned_alloc(huge, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<float*>(p);
    }
#endif
    return static_cast<float*>(malloc(bytes == 0 ? 1 : bytes));
}
