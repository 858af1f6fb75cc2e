// The two decoded-asset cache file readers (DTX1 textures, DENV environments)
// on arbitrary bytes: the first byte picks the reader, the rest is the file.
// When the corpus directory given on the command line is empty, it is first
// seeded with valid files of each kind (written by the cache writers) and
// with one file stopping short of, or breaking, each field the readers check,
// so the fuzzer starts on every path. A file that reads is written back by
// the cache writer and read again: the second reading must give the same
// header and payloads. A valid DENV file is about 590 KB: tools/fuzz.sh
// raises the input size limit for this target (and passes its dictionary,
// fuzz/lighting_caches.dict).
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

// A DENV file of the given sizes through the real writer, or empty.
std::vector<uint8_t> env_file(const std::string& dir, int32_t w, int32_t h, int32_t irr, int32_t mips) {
    EnvCacheHeader head = {};
    head.width = w;
    head.height = h;
    head.tex_width = w;
    head.tex_height = h;
    head.irr_size = irr;
    head.mip_count = mips;
    for (int i = 0; i < 27; ++i) head.sh[i] = 0.01f * static_cast<float>(i);
    uint64_t env_bytes = 0, irr_bytes = 0, pre_bytes = 0;
    if (!env_cache_payload_sizes(&head, &env_bytes, &irr_bytes, &pre_bytes)) return {};
    std::vector<uint8_t> env(env_bytes, 0x3c), irrs(irr_bytes, 0x3a), pre(pre_bytes, 0x38);
    const std::string tmp = dir + "/denv.tmp";
    if (!env_cache_file_write(tmp.c_str(), &head, env.data(), irrs.data(), pre.data())) return {};
    std::vector<uint8_t> out;
    if (FILE* f = fopen(tmp.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    unlink(tmp.c_str());
    return out;
}

void seed_corpus(const std::string& dir) {
    std::vector<uint8_t> dtx = {'D', 'T', 'X', '1'};
    put_u32(&dtx, 3);
    put_u32(&dtx, 2);
    for (int i = 0; i < 3 * 2 * 4; ++i) dtx.push_back(static_cast<uint8_t>(i * 11));
    write_seed(dir + "/dtx1", 0, dtx);
    // Texture headers at and past each bound, and pixels cut short.
    const uint32_t sides[][2] = {{0, 2}, {3, 0}, {16385, 1}, {1, 16385}, {16384, 1}};
    for (const auto& wh : sides) {
        std::vector<uint8_t> t = {'D', 'T', 'X', '1'};
        put_u32(&t, wh[0]);
        put_u32(&t, wh[1]);
        write_seed(dir + "/dtx1_" + std::to_string(wh[0]) + "x" + std::to_string(wh[1]), 0, t);
    }
    write_seed(dir + "/dtx1_short", 0, std::vector<uint8_t>(dtx.begin(), dtx.end() - 5));
    write_seed(dir + "/dtx1_header", 0, std::vector<uint8_t>(dtx.begin(), dtx.begin() + 10));

    // Environments of several shapes, then one per field the reader checks.
    const std::vector<uint8_t> denv = env_file(dir, 8, 4, 2, 1);
    write_seed(dir + "/denv", 1, denv);
    write_seed(dir + "/denv_mips16", 1, env_file(dir, 4, 2, 1, 16));
    write_seed(dir + "/denv_mips7", 1, env_file(dir, 2, 1, 3, 7));
    if (denv.size() < 140) return;
    for (size_t cut : {size_t(4), size_t(7), size_t(20), size_t(31), size_t(100), size_t(139), size_t(140),
                       denv.size() - 1}) {
        write_seed(dir + "/denv_cut" + std::to_string(cut), 1, std::vector<uint8_t>(denv.begin(), denv.begin() + cut));
    }
    auto with_field = [&](const char* name, size_t at, int32_t v) {
        std::vector<uint8_t> e = denv;
        for (int i = 0; i < 4; ++i) e[at + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        write_seed(dir + "/denv_" + name, 1, e);
    };
    with_field("version", 4, 3);
    with_field("width0", 8, 0);
    with_field("height_big", 12, 16385);
    with_field("texw_neg", 16, -1);
    with_field("texh_big", 20, 16385);
    with_field("irr_big", 24, 4097);
    with_field("irr_zero", 24, 0);
    with_field("mips17", 28, 17);
    with_field("mips0", 28, 0);
    with_field("texw_large", 16, 16384);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && fuzz_dir_is_empty((*argv)[i])) seed_corpus((*argv)[i]);
    return 0;
}

namespace {

std::string g_roundtrip;  // where a file that reads is written back

// A parsed environment written by the cache writer reads back the same.
void env_roundtrip(const EnvCacheView& v) {
    if (!env_cache_file_write(g_roundtrip.c_str(), &v.header, v.env, v.irr, v.prefilter)) abort();
    EnvCacheMapping map;
    EnvCacheView back;
    if (!env_cache_file_map(g_roundtrip.c_str(), &map, &back)) abort();
    if (memcmp(&back.header, &v.header, sizeof v.header) != 0 || back.env_bytes != v.env_bytes ||
        back.irr_bytes != v.irr_bytes || back.prefilter_bytes != v.prefilter_bytes ||
        memcmp(back.env, v.env, v.env_bytes) != 0 || memcmp(back.irr, v.irr, v.irr_bytes) != 0 ||
        memcmp(back.prefilter, v.prefilter, v.prefilter_bytes) != 0)
        abort();
    env_cache_file_unmap(&map);
    unlink(g_roundtrip.c_str());
}

// The same for a texture, through a file stream of the written bytes.
void tex_roundtrip(const uint8_t* px, int32_t w, int32_t h) {
    FILE* f = fopen(g_roundtrip.c_str(), "w+b");
    if (!f) abort();
    const uint8_t head[12] = {'D', 'T', 'X', '1', uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24),
                              uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)};
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (fwrite(head, 1, 12, f) != 12 || fwrite(px, 1, bytes, f) != bytes) abort();
    rewind(f);
    uint8_t* again = nullptr;
    int32_t w2 = 0, h2 = 0;
    if (!tex_cache_read_stream(f, &again, &w2, &h2) || w2 != w || h2 != h || memcmp(again, px, bytes) != 0) abort();
    free(again);
    fclose(f);
    unlink(g_roundtrip.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_roundtrip.empty()) {
        char tmpl[] = "/tmp/nivra_fuzz_caches_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        g_roundtrip = std::string(tmpl) + "/back";
    }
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
            env_roundtrip(v);
        }
        free(file);
        return 0;
    }
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
    if (!f) return 0;
    if (size == 1) fgetc(f);  // an empty file
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    if (tex_cache_read_stream(f, &px, &w, &h)) {
        tex_roundtrip(px, w, h);
        free(px);
    }
    fclose(f);
    return 0;
}
