// The two decoded-asset cache file readers (DTX1 textures, DENV environments)
// on arbitrary bytes: the first byte picks the reader, the rest is the file.
// When the corpus directory given on the command line is empty, it is first
// seeded with one valid file of each kind (written by the cache writers), so
// the fuzzer starts on the success paths. A valid DENV file is about 590 KB:
// tools/fuzz.sh raises the input size limit for this target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene_cache/env_cache_file.h"
#include "scene_cache/tex_cache.h"
#include "fuzz_corpus.h"

namespace {

void write_seed(const std::string& path, uint8_t selector, const std::vector<uint8_t>& file) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fputc(selector, f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void seed_corpus(const std::string& dir) {
    std::vector<uint8_t> dtx = {'D', 'T', 'X', '1'};
    put_u32(&dtx, 3);
    put_u32(&dtx, 2);
    for (int i = 0; i < 3 * 2 * 4; ++i) dtx.push_back(static_cast<uint8_t>(i * 11));
    write_seed(dir + "/dtx1", 0, dtx);

    // The environment file goes through the real writer, then gets its selector.
    EnvCacheHeader h = {};
    h.width = 8;
    h.height = 4;
    h.tex_width = 8;
    h.tex_height = 4;
    h.irr_size = 2;
    h.mip_count = 1;
    for (int i = 0; i < 27; ++i) h.sh[i] = 0.01f * static_cast<float>(i);
    uint64_t env_bytes = 0, irr_bytes = 0, pre_bytes = 0;
    if (!env_cache_payload_sizes(&h, &env_bytes, &irr_bytes, &pre_bytes)) return;
    std::vector<uint8_t> env(env_bytes, 0x3c), irr(irr_bytes, 0x3a), pre(pre_bytes, 0x38);
    const std::string tmp = dir + "/denv.tmp";
    if (!env_cache_file_write(tmp.c_str(), &h, env.data(), irr.data(), pre.data())) return;
    FILE* f = fopen(tmp.c_str(), "rb");
    std::vector<uint8_t> denv;
    if (f) {
        int c;
        while ((c = fgetc(f)) != EOF) denv.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    unlink(tmp.c_str());
    write_seed(dir + "/denv", 1, denv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && fuzz_dir_is_empty((*argv)[i])) seed_corpus((*argv)[i]);
    return 0;
}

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
