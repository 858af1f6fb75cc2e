// The two decoded-asset cache file readers (DTX1 textures, DENV environments)
// on arbitrary bytes: the first byte picks the reader, the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/env_cache_file.h"
#include "scene_cache/tex_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        // Copied so the input ends exactly where the file does; touching each
        // payload's last byte lets the sanitizer check the parser's bounds.
        uint8_t* file = static_cast<uint8_t*>(malloc(size - 1 ? size - 1 : 1));
        memcpy(file, data + 1, size - 1);
        EnvCacheView v;
        volatile uint8_t sink = 0;
        if (env_cache_parse(file, size - 1, &v)) {
            sink = sink + v.env[v.env_bytes - 1] + v.irr[v.irr_bytes - 1] +
                   v.prefilter[v.prefilter_bytes - 1];
        }
        free(file);
        return 0;
    }
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
    if (!f) return 0;
    if (size == 1) fgetc(f);  // an empty file
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    if (tex_cache_read_stream(f, &px, &w, &h)) free(px);
    fclose(f);
    return 0;
}
