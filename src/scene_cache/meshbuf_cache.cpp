#include "scene_cache/meshbuf_cache.h"

#include <cstdio>

#include "platform/platform_file.h"
#include "scene_cache/scene_cache.h"

namespace {

// "<dir>/<hash>_<n>.bin"; false when caching is off for mesh buffers, the hash
// is zero or the path does not fit.
bool meshbuf_path(const uint8_t hash[16], int n, char* out, size_t out_size) {
    const char* dir = cache_dir(CACHE_MESHBUF);
    if (!dir[0] || !hash || cache_hash_is_zero(hash)) return false;
    char hex[33];
    cache_hash_to_hex(hash, hex);
    const int len = snprintf(out, out_size, "%s/%s_%d.bin", dir, hex, n);
    return len > 0 && static_cast<size_t>(len) < out_size;
}

}  // namespace

bool meshbuf_cache_try_load(const uint8_t hash[16], int n, void* buffer, size_t size) {
    char path[CACHE_DIR_LEN + 64];
    if (size == 0 || !buffer || !meshbuf_path(hash, n, path, sizeof path)) return false;
    FILE* f = platform_fopen(path, "rb");
    if (!f) return false;
    bool hit = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long len = ftell(f);
        // Exactly the decoded size: a longer or shorter file is a stale entry.
        if (len >= 0 && static_cast<unsigned long>(len) == size && fseek(f, 0, SEEK_SET) == 0) {
            hit = fread(buffer, 1, size, f) == size;
        }
    }
    fclose(f);
    return hit;
}

void meshbuf_cache_store(const uint8_t hash[16], int n, const void* data, size_t size) {
    char path[CACHE_DIR_LEN + 64];
    if (size == 0 || !data || !meshbuf_path(hash, n, path, sizeof path)) return;
    const CacheWritePart part = {data, size};
    cache_store_file(path, &part, 1);
}
