/*
 * Stores an environment map as one flat file and reads it back without copying the payloads. The
 * file holds no payload sizes: writing and parsing both derive them from the header through
 * env_cache_payload_sizes, so a change to that formula or to the field offsets must reach both
 * sides. Loading maps the file, checks it and hands out pointers into the mapping, which are valid
 * only until env_cache_file_unmap.
 */
#include "scene_cache/env_cache_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_map.h"
#include "scene_cache/scene_cache.h"

namespace {

const uint64_t PAYLOAD_LIMIT = 1073741824ull;  // 1 GiB per payload

int32_t get_i32(const uint8_t* p) {
    // Widened to unsigned first: a byte of 0x80 or more shifted left by 24 would not fit a signed
    // int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void put_i32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool env_cache_payload_sizes(const EnvCacheHeader* h, uint64_t* env_bytes, uint64_t* irr_bytes,
                             uint64_t* prefilter_bytes) {
    uint64_t texels = 0;
    // A negative value cast to uint64_t would turn into an enormous count, so it is refused before
    // the casts.
    if (h->tex_width < 0 || h->tex_height < 0 || h->irr_size < 0 || h->mip_count < 0) return false;
    // Three half floats make 6 bytes a texel: 2048 by 1024 gives 12582912 bytes.
    if (!cache_safe_byte_count(static_cast<uint64_t>(h->tex_width), static_cast<uint64_t>(h->tex_height), UINT64_MAX,
                               &texels) ||
        !cache_safe_byte_count(texels, 6, PAYLOAD_LIMIT, env_bytes)) {
        return false;
    }
    // Six faces of 6-byte texels, hence 36: a face edge of 32 gives 1024 * 36 = 36864 bytes.
    if (!cache_safe_byte_count(static_cast<uint64_t>(h->irr_size), static_cast<uint64_t>(h->irr_size), UINT64_MAX,
                               &texels) ||
        !cache_safe_byte_count(texels, 36, PAYLOAD_LIMIT, irr_bytes)) {
        return false;
    }
    uint64_t pre_texels = 0;
    // Sums one face over the levels: mip_count 3 gives 16384 + 4096 + 1024 = 21504 texels, times
    // 36 = 774144 bytes. From level 7 on the edge stays 1. The bound of 64 keeps the loop short
    // for a header whose mip_count was not range-checked.
    for (int32_t k = 0; k < h->mip_count && k < 64; ++k) {
        const uint64_t s = k < 7 ? (128u >> k) : 1u;
        pre_texels += s * s;
    }
    return cache_safe_byte_count(pre_texels, 36, PAYLOAD_LIMIT, prefilter_bytes);
}

bool env_cache_file_path(const uint8_t hash[16], char* out, size_t cap) {
    const char* dir = cache_dir(CACHE_ENV);
    if (!dir[0] || cache_hash_is_zero(hash)) return false;
    char hex[33];
    cache_hash_to_hex(hash, hex);
    const int n = snprintf(out, cap, "%s/%s.bin", dir, hex);
    // snprintf returns the length it wanted to write, so n >= cap means the path was cut.
    return n > 0 && static_cast<size_t>(n) < cap;
}

bool env_cache_parse(const uint8_t* bytes, size_t size, EnvCacheView* out) {
    *out = EnvCacheView{};
    // Checked in file order: a short file fails at its first missing field.
    if (size < 8 || memcmp(bytes, "DENV", 4) != 0) return false;
    if (get_i32(bytes + 4) != ENV_CACHE_VERSION) return false;
    if (size < 32) return false;
    EnvCacheHeader h;
    h.width = get_i32(bytes + 8);
    h.height = get_i32(bytes + 12);
    h.tex_width = get_i32(bytes + 16);
    h.tex_height = get_i32(bytes + 20);
    h.irr_size = get_i32(bytes + 24);
    h.mip_count = get_i32(bytes + 28);
    // Passing these ranges is not enough: 16384 by 16384 texels need 1.5 GiB, which
    // env_cache_payload_sizes refuses below.
    if (!in_range(h.width, 1, 16384) || !in_range(h.height, 1, 16384) || !in_range(h.tex_width, 1, 16384) ||
        !in_range(h.tex_height, 1, 16384) || !in_range(h.irr_size, 1, 4096) || !in_range(h.mip_count, 1, 16)) {
        return false;
    }
    if (size < ENV_CACHE_HEADER_BYTES) return false;
    for (int i = 0; i < 27; ++i) {
        const uint32_t bits = static_cast<uint32_t>(get_i32(bytes + 32 + 4 * i));
        memcpy(&h.sh[i], &bits, 4);
    }
    EnvCacheView v{};
    if (!env_cache_payload_sizes(&h, &v.env_bytes, &v.irr_bytes, &v.prefilter_bytes)) return false;
    // Each payload is at most 1 GiB, so the sum cannot overflow.
    const uint64_t need = ENV_CACHE_HEADER_BYTES + v.env_bytes + v.irr_bytes + v.prefilter_bytes;
    // Extra bytes after the last payload are accepted; only missing ones fail.
    if (size < need) return false;
    v.header = h;
    v.env = bytes + ENV_CACHE_HEADER_BYTES;
    v.irr = v.env + v.env_bytes;
    v.prefilter = v.irr + v.irr_bytes;
    *out = v;
    return true;
}

bool env_cache_file_map(const char* path, EnvCacheMapping* map, EnvCacheView* view) {
    *map = EnvCacheMapping{};
    *view = EnvCacheView{};
    PlatformMap m;
    if (!platform_map_read(path, &m)) return false;
    map->data = m.data;
    map->size = m.size;
    map->view = m.view;
    // A file that maps but does not parse is released here, so after false the caller has nothing
    // to unmap.
    if (!env_cache_parse(map->data, map->size, view)) {
        env_cache_file_unmap(map);
        return false;
    }
    return true;
}

void env_cache_file_unmap(EnvCacheMapping* map) {
    PlatformMap m;
    m.data = map->data;
    m.size = map->size;
    m.view = map->view;
    platform_unmap(&m);
    *map = EnvCacheMapping{};
}

// env, irr and prefilter must each hold at least the byte count derived from h, tightly packed.
bool env_cache_file_write(const char* path, const EnvCacheHeader* h, const void* env, const void* irr,
                          const void* prefilter) {
    uint64_t env_bytes = 0, irr_bytes = 0, pre_bytes = 0;
    if (!env_cache_payload_sizes(h, &env_bytes, &irr_bytes, &pre_bytes)) return false;
    uint8_t head[ENV_CACHE_HEADER_BYTES];
    memcpy(head, "DENV", 4);
    put_i32(head + 4, ENV_CACHE_VERSION);
    put_i32(head + 8, h->width);
    put_i32(head + 12, h->height);
    put_i32(head + 16, h->tex_width);
    put_i32(head + 20, h->tex_height);
    put_i32(head + 24, h->irr_size);
    put_i32(head + 28, h->mip_count);
    for (int i = 0; i < 27; ++i) {
        uint32_t bits;
        memcpy(&bits, &h->sh[i], 4);
        put_i32(head + 32 + 4 * i, static_cast<int32_t>(bits));
    }
    const CacheWritePart parts[4] = {
        {head, sizeof head},
        {env, static_cast<size_t>(env_bytes)},
        {irr, static_cast<size_t>(irr_bytes)},
        {prefilter, static_cast<size_t>(pre_bytes)},
    };
    return cache_store_file(path, parts, 4);
}
