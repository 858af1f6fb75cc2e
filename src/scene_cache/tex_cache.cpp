/*
 * Keeps decoded textures on disk so a later load can skip decoding. Both directions turn the hash
 * into the same file name through tex_cache_path, and a false from it ends the load or store
 * early. A load opens the file and lets tex_cache_read_stream check the header and fill a new
 * buffer; a store hands a 12-byte header and the pixels to cache_store_file.
 */
#include "scene_cache/tex_cache.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform_file.h"
#include "scene_cache/scene_cache.h"

namespace {

// Builds the value byte by byte, so host byte order does not matter: 00 01 00 00 reads as 256. The
// casts come before the shifts to keep the top byte out of signed int.
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void write_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The cache file path of one hash; false when caching is off, the hash is
// zero or the path does not fit.
bool tex_cache_path(const uint8_t hash[16], char* out, size_t cap) {
    const char* dir = cache_dir(CACHE_TEX);
    if (!dir[0] || cache_hash_is_zero(hash)) return false;
    char hex[33];
    cache_hash_to_hex(hash, hex);
    // snprintf returns the length it wanted, so n >= cap means a truncated path, which must not be
    // used.
    const int n = snprintf(out, cap, "%s/%s.bin", dir, hex);
    return n > 0 && static_cast<size_t>(n) < cap;
}

}  // namespace

bool tex_cache_read_stream(FILE* f, uint8_t** out_pixels, int32_t* out_width, int32_t* out_height) {
    uint8_t header[12];
    if (fread(header, 1, sizeof header, f) != sizeof header) return false;
    if (memcmp(header, "DTX1", 4) != 0) return false;
    const uint32_t w = read_le32(header + 4), h = read_le32(header + 8);
    // Checked before the size is computed, so a damaged header cannot request a huge or
    // zero-length buffer.
    if (w < 1 || w > TEX_CACHE_MAX_SIDE || h < 1 || h > TEX_CACHE_MAX_SIDE) return false;
    const size_t bytes = static_cast<size_t>(w) * h * 4;  // at most 1 GiB
    uint8_t* pixels = static_cast<uint8_t*>(malloc(bytes));
    if (!pixels) return false;
    if (fread(pixels, 1, bytes, f) != bytes) {
        free(pixels);
        return false;
    }
    *out_pixels = pixels;
    *out_width = static_cast<int32_t>(w);
    *out_height = static_cast<int32_t>(h);
    return true;
}

bool tex_cache_try_load(const uint8_t hash[16], uint8_t** out_pixels, int32_t* out_width,
                        int32_t* out_height) {
    char path[CACHE_DIR_LEN + 48];
    if (!tex_cache_path(hash, path, sizeof path)) return false;
    FILE* f = platform_fopen(path, "rb");
    if (!f) return false;
    const bool hit = tex_cache_read_stream(f, out_pixels, out_width, out_height);
    fclose(f);
    return hit;
}

void tex_cache_store(const uint8_t hash[16], const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Room beyond the directory: a slash, 32 hex digits, ".bin" and the terminator take 38 of the
    // 48 bytes.
    char path[CACHE_DIR_LEN + 48];
    if (!tex_cache_path(hash, path, sizeof path)) return;
    uint8_t header[12];
    memcpy(header, "DTX1", 4);
    write_le32(header + 4, static_cast<uint32_t>(width));
    write_le32(header + 8, static_cast<uint32_t>(height));
    const CacheWritePart parts[2] = {
        {header, sizeof header},
        {pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4},
    };
    cache_store_file(path, parts, 2);
}
