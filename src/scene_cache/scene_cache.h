// What the three asset caches share: their directories, the hash text, the
// directory creation, the size check for buffers sized from file headers, and
// the store through a temporary name.
#pragma once

#include <cstddef>
#include <cstdint>

enum { CACHE_DIR_LEN = 1024 };  // 1023 characters + NUL

enum CacheKind { CACHE_TEX = 0, CACHE_ENV = 1, CACHE_MESHBUF = 2 };

// Sets the three directories from the demo path when caching is enabled
// (development build), else clears them. A directory part too long for the
// buffers leaves them empty.
void cache_dirs_set_from_demo_path(const char* demo_path);
void cache_dirs_clear(void);
// The directory of one kind; "" = caching off for it.
const char* cache_dir(CacheKind kind);

// Creates the directory and every missing parent; errors are ignored.
void cache_ensure_dir_path(const char* path);

bool cache_hash_is_zero(const uint8_t hash[16]);
// 32 lowercase hex digits, byte 0 first, high nibble first, into out[33].
void cache_hash_to_hex(const uint8_t hash[16], char out[33]);

// out = a * b; false when the product overflows 64 bits or exceeds limit.
bool cache_safe_byte_count(uint64_t a, uint64_t b, uint64_t limit, uint64_t* out);

// Writes `count` parts to final_path through a temporary file unique to this
// process and thread, then renames it into place; a reader never sees a
// half-written file and concurrent stores of the same name never share a
// temporary. Silent: returns false on any failure, leaving no temporary behind.
struct CacheWritePart {
    const void* data;
    size_t size;
};
bool cache_store_file(const char* final_path, const CacheWritePart* parts, int count);
