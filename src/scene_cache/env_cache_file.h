// The environment cache file "DENV" version 3, without GL: path, header
// checks, payload sizes, reading and writing. All numbers little-endian;
// payloads are RGB half floats with tightly packed rows.
//
//   0  "DENV"   4 uint32 version 3   8 int32 width   12 int32 height
//  16 int32 texture width  20 int32 texture height  24 int32 irradiance face
//  28 int32 prefiltered mip count  32 27 floats SH  140 environment level 0,
//  then 6 irradiance faces, then per prefiltered level k the 6 faces of
//  max(128 >> k, 1) texels.
#pragma once

#include <cstddef>
#include <cstdint>

enum { ENV_CACHE_VERSION = 3, ENV_CACHE_HEADER_BYTES = 140 };

struct EnvCacheHeader {
    int32_t width, height;          // decoded map size
    int32_t tex_width, tex_height;  // environment texture level 0
    int32_t irr_size;               // irradiance face edge
    int32_t mip_count;              // prefiltered levels
    float sh[27];
};

// A file's header and its three payloads, pointing into bytes the caller
// keeps alive (a mapping).
struct EnvCacheView {
    EnvCacheHeader header;
    const uint8_t* env;
    const uint8_t* irr;
    const uint8_t* prefilter;
    uint64_t env_bytes, irr_bytes, prefilter_bytes;
};

// A read-only mapping of one cache file.
struct EnvCacheMapping {
    const uint8_t* data;
    size_t size;
    void* view;  // what platform_unmap releases
};

// Payload sizes in bytes for a header, each at most 1 GiB; false when one
// overflows or exceeds that.
bool env_cache_payload_sizes(const EnvCacheHeader* h, uint64_t* env_bytes, uint64_t* irr_bytes,
                             uint64_t* prefilter_bytes);
// "%s/%s.bin" in the environment cache directory; false when caching is off,
// the hash is zero or the path does not fit.
bool env_cache_file_path(const uint8_t hash[16], char* out, size_t cap);
// Checks a whole file in memory (magic, version 3, sizes 1..16384, face
// 1..4096, mips 1..16, complete SH and payloads) and points the view into it.
// Payloads are checked against the bytes present before anything uses them.
bool env_cache_parse(const uint8_t* bytes, size_t size, EnvCacheView* out);
// Maps the file read-only and parses it; on success release the mapping with
// env_cache_file_unmap once the payloads are uploaded. The mapping saves a
// copy of the largest payload (tens of megabytes per map).
bool env_cache_file_map(const char* path, EnvCacheMapping* map, EnvCacheView* view);
void env_cache_file_unmap(EnvCacheMapping* map);
// Writes a complete file through a temporary name, then renames it into
// place; false (and no file left behind) on any failure.
bool env_cache_file_write(const char* path, const EnvCacheHeader* h, const void* env, const void* irr,
                          const void* prefilter);
