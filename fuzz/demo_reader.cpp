// libFuzzer target: the demo reader on arbitrary bytes, with no upload step,
// followed by the CPU side of what the loader does between the sections: the
// texture and environment images the reader handed over are decoded.
// When the corpus directory given on the command line is empty, it is first
// seeded with demos from the demo writer, so the fuzzer starts from files
// that reach every record kind and carry real AVIF images.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/demo.h"
#include "scene_load/demo_fixtures.h"  // tests/, on the include path
#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"
#include "scene_env/env_decode.h"
#include "scene_texture/texture_decode.h"
#include "fuzz_corpus.h"

namespace {

Demo* g_demo;
DemoReadJobs* g_jobs;

void write_seed(const std::string& dir, const char* name, const DwDemo& demo) {
    std::vector<uint8_t> bytes;
    if (!dw_write(demo, &bytes)) return;
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void seed_corpus(const char* dir) {
    write_seed(dir, "minimal", fixture_minimal());
    write_seed(dir, "rich", fixture_rich());
    DwDemo dm18 = fixture_minimal();
    dm18.magic[3] = '8';
    dm18.scenes[0].objects[0].materials[0].uv_mode = 2;
    write_seed(dir, "dm18", dm18);

    // Small real images, so the decoders start from inputs they accept.
    DwDemo images = fixture_minimal();
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37);
    DwTexture tex;
    tex.name = "t.avif";
    if (!dw_avif_encode_rgba8(rgba.data(), 4, 4, &tex.image)) return;
    images.textures.push_back(tex);
    std::vector<float> sky(8 * 4 * 3);
    for (size_t i = 0; i < sky.size(); ++i) sky[i] = 0.25f * static_cast<float>(i % 7);
    DwEnv env;
    if (!dw_avif_encode_env(sky.data(), 8, 4, &env.image)) return;
    images.envs.push_back(env);
    images.scenes[0].objects[0].materials[0].tex = 0;
    write_seed(dir, "images", images);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_demo = demo_alloc();
    g_jobs = new DemoReadJobs();
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && fuzz_dir_is_empty((*argv)[i])) seed_corpus((*argv)[i]);
    // The reader's progress lines would drown the fuzzer's own output.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_jobs->texture_count = 0;
    g_jobs->env_count = 0;
    demo_read(g_demo, data, size, "fuzz.demo", g_jobs);
    // The jobs point into `data`; sections read before a failure still count.
    for (int32_t i = 0; i < g_jobs->texture_count; ++i) {
        const DemoTextureJob& t = g_jobs->textures[i];
        int32_t w = 0, h = 0;
        free(scene_texture_decode_bytes(t.image, t.image_size, t.extra, t.extra_size, &w, &h));
    }
    for (int32_t i = 0; i < g_jobs->env_count; ++i) {
        const DemoEnvJob& e = g_jobs->envs[i];
        int w = 0, h = 0, depth = 0;
        if (e.image && scene_texture_is_avif(e.image, e.image_size))
            free(env_decode_avif(e.image, e.image_size, &w, &h, &depth));
    }
    demo_unload(g_demo);
    return 0;
}
