/*
 * Places the cache directories beside the demo file and writes cache files so that they appear
 * whole or not at all. The directories sit in g_dirs, which has no lock, so they must be set
 * before other threads call cache_dir. Stores may run on several threads, since they share only an
 * atomic counter. cache_store_file creates no directory; cache_ensure_dir_path has to have done
 * so.
 */
#include "scene_cache/scene_cache.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/platform_file.h"
#include "scene_cache/cache_switch.h"

namespace {

const char* const CACHE_SUBDIRS[3] = {".nivra_cache/tex", ".nivra_cache/env", ".nivra_cache/meshbuf"};

char g_dirs[3][CACHE_DIR_LEN];
std::atomic<unsigned> g_tmp_counter;

void make_dir(const char* path) { platform_mkdir(path); }

}  // namespace

void cache_dirs_clear(void) {
    for (auto& d : g_dirs) d[0] = '\0';
}

void cache_dirs_set_from_demo_path(const char* demo_path) {
    cache_dirs_clear();
    if (!scene_cache_enabled() || !demo_path) return;
    const char* slash = strrchr(demo_path, '/');
    const char* backslash = strrchr(demo_path, '\\');
    const char* sep = slash > backslash ? slash : backslash;
    for (int k = 0; k < 3; ++k) {
        if (!sep) {
            snprintf(g_dirs[k], CACHE_DIR_LEN, "%s", CACHE_SUBDIRS[k]);
            continue;
        }
        const size_t dir_len = static_cast<size_t>(sep - demo_path);
        // 24 covers the joining slash and the longest subdirectory, 21 characters together, so a
        // directory part of up to 999 characters is accepted.
        if (dir_len + 24 > CACHE_DIR_LEN - 1) {
            cache_dirs_clear();
            return;
        }
        snprintf(g_dirs[k], CACHE_DIR_LEN, "%.*s/%s", static_cast<int>(dir_len), demo_path,
                 CACHE_SUBDIRS[k]);
    }
}

const char* cache_dir(CacheKind kind) { return g_dirs[kind]; }

void cache_ensure_dir_path(const char* path) {
    if (!path || !path[0]) return;
    const size_t len = strlen(path);
    if (len >= CACHE_DIR_LEN) return;
    char prefix[CACHE_DIR_LEN];
    memcpy(prefix, path, len + 1);
    // Parents come first: "a/b/c" makes "a", then "a/b", and the full path after the loop.
    // Starting at 1 skips a leading slash, which would give an empty prefix.
    for (size_t i = 1; i < len; ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            prefix[i] = '\0';
            make_dir(prefix);
            prefix[i] = path[i];
        }
    }
    make_dir(path);
}

bool cache_hash_is_zero(const uint8_t hash[16]) {
    for (int i = 0; i < 16; ++i) {
        if (hash[i]) return false;
    }
    return true;
}

void cache_hash_to_hex(const uint8_t hash[16], char out[33]) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[hash[i] >> 4];
        out[2 * i + 1] = digits[hash[i] & 15];
    }
    out[32] = '\0';
}

bool cache_safe_byte_count(uint64_t a, uint64_t b, uint64_t limit, uint64_t* out) {
    if (b == 0) {
        *out = 0;
        return true;
    }
    // Dividing tests for overflow without causing it; b is not zero here.
    if (a > UINT64_MAX / b) return false;
    const uint64_t product = a * b;
    if (product > limit) return false;
    *out = product;
    return true;
}

bool cache_store_file(const char* final_path, const CacheWritePart* parts, int count) {
    char tmp[CACHE_DIR_LEN + 96];
    // The serial separates stores within one process even if two thread ids hash alike; the
    // process id separates processes.
    const unsigned serial = g_tmp_counter.fetch_add(1);
    const size_t tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
    int n = snprintf(tmp, sizeof tmp, "%s.tmp.%ld.%zx.%u", final_path, platform_process_id(),
                     tid, serial);
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) return false;
    FILE* f = platform_fopen(tmp, "wb");
    if (!f) return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        if (parts[i].size && fwrite(parts[i].data, 1, parts[i].size, f) != parts[i].size) ok = false;
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show up here.
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        platform_remove(tmp);
        return false;
    }
    // Replaced in one step: a reader sees the old file or the new one.
    if (platform_rename_replace(tmp, final_path) != 0) {
        platform_remove(tmp);
        return false;
    }
    return true;
}
