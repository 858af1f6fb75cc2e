// Decoded packed buffers kept on disk by content hash, so that loading an
// unchanged mesh again skips the meshoptimizer decode. Off unless caching is
// enabled and a directory is set.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the caller's size-byte buffer when a cache file for (hash, n) exists
// and holds exactly size bytes.
bool meshbuf_cache_try_load(const uint8_t hash[16], int n, void* buffer, size_t size);
// Writes the cache file for (hash, n); silent on any failure.
void meshbuf_cache_store(const uint8_t hash[16], int n, const void* data, size_t size);
