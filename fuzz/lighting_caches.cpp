// The two decoded-asset cache file readers (DTX1 textures, DENV environments)
// on arbitrary bytes: the first byte picks the reader, the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "scene_cache/env_cache_file.h"
#include "scene_cache/tex_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
    if (!f) return 0;
    if (size == 1) fgetc(f);  // an empty file
    if (data[0] & 1) {
        EnvCacheData d;
        if (env_cache_file_read(f, &d)) env_cache_data_free(&d);
    } else {
        uint8_t* px = nullptr;
        int32_t w = 0, h = 0;
        if (tex_cache_read_stream(f, &px, &w, &h)) free(px);
    }
    fclose(f);
    return 0;
}
