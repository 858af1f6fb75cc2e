/*
 * Requests of 2 MiB or more try huge pages first and fall back to malloc; a byte count that
 * overflows gives null.
 */
#include "scene_math/env_alloc.h"

#include <cstdlib>

#include "platform/platform_memory.h"

float* env_alloc_floats(size_t n) {
    const size_t bytes = n * sizeof(float);
    if (n != 0 && bytes / sizeof(float) != n) return nullptr;
    void* huge = nullptr;
    if (bytes >= (size_t{2} << 20) && platform_alloc_huge_pages(bytes, &huge)) return static_cast<float*>(huge);
    return static_cast<float*>(malloc(bytes == 0 ? 1 : bytes));
}
