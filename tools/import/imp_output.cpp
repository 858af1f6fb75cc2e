// Environment maps, and the output files: the demo and the music copy.
#include <stb/stb_image.h>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "imp.h"
#include "imp_input.h"

namespace {

// One pool entry from a linear map; -1 with a message when the encoder fails.
int add_env_entry(ImpContext* ctx, const std::string& path, const float* rgb, int w, int h) {
    // The pool entry owns the encoded image. It is pushed only after the encoder succeeds, so a
    // failure leaves the pool and the indices already handed out as they were.
    DwEnv env;
    if (!dw_avif_encode_env(rgb, w, h, &env.image)) {
        imp_error("environment '%s': AVIF encoding failed", path.c_str());
        return -1;
    }
    ctx->demo.envs.push_back(std::move(env));
    return int(ctx->demo.envs.size() - 1);
}

}  // namespace

// Returns the pool index of the background map and fills maps, or returns -1 after an error
// message. A repeated path and turn is served from env_maps without decoding or encoding again,
// even when the pool is full.
int imp_add_env(ImpContext* ctx, const std::string& path, double turn, ImpEnvMaps* maps) {
    const std::string key = turn == 0.0 ? path : path + "@" + std::to_string(turn);
    auto it = ctx->env_maps.find(key);
    if (it != ctx->env_maps.end()) {
        *maps = it->second;
        return maps->bg;
    }
    *maps = ImpEnvMaps{};
    if (ctx->demo.envs.size() >= IMP_MAX_ENVS) {
        imp_error("environment '%s': more than %d environment maps", path.c_str(), IMP_MAX_ENVS);
        return -1;
    }
    std::vector<uint8_t> file;
    if (!imp_read_input(path, "environment", &file)) return -1;
    if (file.size() > size_t(INT32_MAX)) file.resize(size_t(INT32_MAX));  // stb counts in int; the cut fails to decode
    const int len = int(file.size());
    int w = 0, h = 0, n = 0;
    // Three channels are forced whatever the file has, as the encoder and the sun search both step
    // by three floats. The buffer is held until stbi_image_free below, so no return may come in
    // between.
    float* rgb = stbi_loadf_from_memory(file.data(), len, &w, &h, &n, 3);
    if (!rgb) {
        imp_error("environment '%s': cannot read it as an image: %s", path.c_str(), stbi_failure_reason());
        return -1;
    }
    if (!stbi_is_hdr_from_memory(file.data(), len)) imp_note("environment '%s' is not a Radiance .hdr; its values are taken as linear", path.c_str());
    imp_env_turn(rgb, w, h, turn);
    // Encoded before the sun search, which overwrites the sun's texels in rgb. The background thus
    // keeps its visible sun, and the second entry below is made from the same buffer without it.
    maps->bg = add_env_entry(ctx, path, rgb, w, h);
    // The sun's light is carried by the scene's sun, exactly: the 12-bit
    // map cannot hold a sun tens of thousands of times the sky.
    if (maps->bg >= 0 && imp_find_sky_sun(rgb, w, h, true, &maps->sun)) {
        if (ctx->demo.envs.size() >= IMP_MAX_ENVS) {
            imp_note("environment '%s': no room for its map without the sun (%d maps at most); its sun stays in the lighting",
                     path.c_str(), IMP_MAX_ENVS);
            // Clearing the sun keeps imp_use_sky_sun from adding a direct sun to a map that still
            // contains it, which would count its light twice.
            maps->sun = ImpSkySun{};
        } else {
            maps->light = add_env_entry(ctx, path, rgb, w, h);
            if (maps->light < 0) maps->bg = -1;
        }
    }
    stbi_image_free(rgb);
    if (maps->bg < 0) return -1;
    // Only a complete result is cached; a failed call leaves no key behind.
    ctx->env_maps[key] = *maps;
    return maps->bg;
}

// Needs the scene's lamps converted first, since a non-zero sun_dir is how it sees that a sun lamp
// exists.
void imp_use_sky_sun(ImpContext* ctx, DwScene* sc, const ImpEnvMaps& maps, const std::string& scene) {
    (void)ctx;
    const ImpSkySun& s = maps.sun;
    if (!s.found || maps.light < 0) return;
    float* dir = sc->env.sun_dir;
    float* col = sc->env.sun_color;
    const bool lamp = dir[0] != 0.0f || dir[1] != 0.0f || dir[2] != 0.0f;
    if (lamp) {
        // The lamp's light travels along dir; the sky's comes from s.dir.
        const float c = -(dir[0] * s.dir[0] + dir[1] * s.dir[1] + dir[2] * s.dir[2]);
        // With unit vectors c is the cosine of the angle between the two suns, and the limit is
        // about 0.9962. A lamp along (0,0,-1) under a sun at (0,0,1) gives 1 and merges; 6 degrees
        // apart gives 0.9945 and stays separate.
        if (c < std::cos(5.0f * 3.14159265f / 180.0f)) {
            // Both light the scene directly and cast their shadows, as in
            // Blender: the sky's sun as the scene's second sun.
            const float light[3] = {-s.dir[0], -s.dir[1], -s.dir[2]};
            imp_second_sun(sc, sc->frame_start, light, s.irradiance);
            imp_note("scene '%s': the sun lamp and the sky's sun point different ways (%.0f degrees apart): the lamp is "
                     "the scene's sun, the sky's its second sun",
                     scene.c_str(), std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))) * 180.0f / 3.14159265f);
        } else {
            // The lamp keeps its direction and only the irradiances add up.
            for (int k = 0; k < 3; ++k) col[k] += s.irradiance[k];
            imp_note("scene '%s': the sky's sun (%.2f degrees across) is added to the sun lamp that points its way",
                     scene.c_str(), 2.0f * s.radius_deg);
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            dir[k] = -s.dir[k];
            col[k] = s.irradiance[k];
        }
        imp_note("scene '%s': the sky's sun (%.2f degrees across, irradiance %.4g %.4g %.4g) lights the scene as its sun",
                 scene.c_str(), 2.0f * s.radius_deg, s.irradiance[0], s.irradiance[1], s.irradiance[2]);
    }
    // In all three cases the sun is now a direct light, so the lighting comes from the map without
    // it.
    sc->env.env_light = maps.light;
    imp_opt_in_sun(sc, sc->frame_start);
}

// The demo is serialised in memory first, so a refusal by the writer comes before any output is
// written.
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
