// Large float buffers of the lighting preparation (decoded and enlarged maps,
// cube faces). Fresh memory costs a page fault per 4 KiB page on first
// touch, which on a 100 MB enlargement rivals the filtering itself; these
// buffers ask for huge pages where the system offers them on request.
#pragma once

#include <cstddef>

// n floats, uninitialised, released with free(); null when memory runs out.
float* env_alloc_floats(size_t n);
