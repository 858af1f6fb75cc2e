#include "platform/platform_memory.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The whole pages inside [p, p + n): false when there are none.
bool whole_pages(void* p, size_t n, uintptr_t* a, uintptr_t* b) {
    const uintptr_t page = platform_page_size();
    *a = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    *b = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
    return *b > *a;
}

}  // namespace

uint64_t platform_physical_memory(void) {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
#endif
}

size_t platform_page_size(void) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
#endif
}

bool platform_can_populate(void) {
#ifdef MADV_POPULATE_WRITE
    return true;
#else
    return false;
#endif
}

void platform_populate_pages(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    // Before Linux 5.14 the kernel refuses: the pages come on first touch.
    uintptr_t a, b;
    if (whole_pages(p, n, &a, &b)) (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

bool platform_alloc_huge_pages(size_t bytes, void** out) {
    *out = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t{2} << 20;
    const size_t rounded = (bytes + huge - 1) / huge * huge;
    if (rounded < bytes) return true;  // wrapped: no such allocation
    // Aligned to a huge page, so the advice covers all of it.
    *out = aligned_alloc(huge, rounded);
    if (*out) madvise(*out, rounded, MADV_HUGEPAGE);
    return true;
#else
    (void)bytes;
    return false;
#endif
}

void platform_advise_huge_pages(void* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    uintptr_t a, b;
    if (whole_pages(p, n, &a, &b)) (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
    (void)whole_pages;
#endif
}

bool platform_heap_tunable(void) {
#ifdef __GLIBC__
    return true;
#else
    return false;
#endif
}

void platform_heap_hold_large(bool hold) {
#ifdef __GLIBC__
    if (hold) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    } else {
        // Setting any of these ends glibc's own adjustment of them, so they
        // go where that adjustment goes once a large block has been freed.
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
#else
    (void)hold;
#endif
}

void platform_heap_trim(void) {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
