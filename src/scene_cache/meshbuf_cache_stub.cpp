// Placeholder until the mesh-buffer cache lands: every lookup misses.
#include "scene_cache/meshbuf_cache.h"

bool meshbuf_cache_try_load(const uint8_t*, int, void*, size_t) { return false; }
void meshbuf_cache_store(const uint8_t*, int, const void*, size_t) {}
