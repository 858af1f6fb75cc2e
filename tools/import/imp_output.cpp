// Environment maps, and the output files: the demo and the music copy.
#include <stb/stb_image.h>
#include <cstdint>
#include <cstdio>

#include "imp.h"
#include "imp_input.h"

int imp_add_env(ImpContext* ctx, const std::string& path, double turn) {
    const std::string key = turn == 0.0 ? path : path + "@" + std::to_string(turn);
    auto it = ctx->env_index.find(key);
    if (it != ctx->env_index.end()) return it->second;
    if (ctx->demo.envs.size() >= IMP_MAX_ENVS) {
        imp_error("environment '%s': more than %d environment maps", path.c_str(), IMP_MAX_ENVS);
        return -1;
    }
    std::vector<uint8_t> file;
    if (!imp_read_input(path, "environment", &file)) return -1;
    if (file.size() > size_t(INT32_MAX)) file.resize(size_t(INT32_MAX));  // stb counts in int; the cut fails to decode
    const int len = int(file.size());
    int w = 0, h = 0, n = 0;
    float* rgb = stbi_loadf_from_memory(file.data(), len, &w, &h, &n, 3);
    if (!rgb) {
        imp_error("environment '%s': cannot read it as an image: %s", path.c_str(), stbi_failure_reason());
        return -1;
    }
    if (!stbi_is_hdr_from_memory(file.data(), len)) imp_note("environment '%s' is not a Radiance .hdr; its values are taken as linear", path.c_str());
    imp_env_turn(rgb, w, h, turn);
    DwEnv env;
    bool ok = dw_avif_encode_env(rgb, w, h, &env.image);
    stbi_image_free(rgb);
    if (!ok) {
        imp_error("environment '%s': AVIF encoding failed", path.c_str());
        return -1;
    }
    ctx->demo.envs.push_back(std::move(env));
    int index = int(ctx->demo.envs.size() - 1);
    ctx->env_index[key] = index;
    return index;
}

bool imp_write_output(const ImpContext& ctx, const std::string& path, const std::string& music_path,
                      const std::vector<uint8_t>* music) {
    std::vector<uint8_t> bytes;
    if (!dw_write(ctx.demo, &bytes)) {
        imp_error("the demo writer refused the converted data");
        return false;
    }
    return imp_write_outputs(path, bytes, music_path, music);
}

bool imp_read_music(const std::string& path, std::vector<uint8_t>* out) {
    if (!imp_read_input(path, "music file", out)) return false;
    if (imp_music_ok(out->data(), out->size())) return true;
    imp_error("music file '%s' is not an OGG/Vorbis stream", path.c_str());
    return false;
}
