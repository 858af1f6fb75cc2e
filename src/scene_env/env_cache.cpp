/*
 * Moves an environment map's three GL textures between the GPU and its cache file. Loading maps
 * the file, creates the textures from the mapped payloads and then unmaps it. Storing asks GL for
 * the real texture sizes, checks them against the file layout, reads the texels back as half
 * floats and writes them out. Both directions need a current GL context on the calling thread.
 */
#include "scene_env/env_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/env_cache_file.h"
#include "scene_cache/scene_cache.h"
#include "scene_env/env_texture.h"

namespace {

// Reads tightly packed rows, restoring the caller's pack alignment.
struct PackTight {
    GLint old = 4;
    PackTight() {
        glGetIntegerv(GL_PACK_ALIGNMENT, &old);
        // At alignment 4 a row of 5 texels, 30 bytes, would be padded to 32 and push later rows
        // off the packed layout.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~PackTight() { glPixelStorei(GL_PACK_ALIGNMENT, old); }
};

}  // namespace

bool env_cache_try_load(const uint8_t hash[16], GLuint* out_env_tex, int32_t* out_width,
                        int32_t* out_height, GLuint* out_irr, GLuint* out_prefilter,
                        int32_t* out_mip_count, float out_sh[27]) {
    char path[CACHE_DIR_LEN + 48];
    if (!env_cache_file_path(hash, path, sizeof path)) return false;
    EnvCacheMapping map;
    EnvCacheView v;
    // A miss returns before any GL call and leaves the outputs untouched.
    if (!env_cache_file_map(path, &map, &v)) return false;
    const EnvCacheHeader& h = v.header;
    *out_env_tex = env_create_equirect_texture(v.env, h.tex_width, h.tex_height, GL_HALF_FLOAT);
    *out_irr = env_create_irradiance_cube(v.irr, h.irr_size, GL_HALF_FLOAT);
    *out_prefilter = env_create_prefilter_cube(v.prefilter, h.mip_count, GL_HALF_FLOAT);
    *out_width = h.width;
    *out_height = h.height;
    *out_mip_count = h.mip_count;
    memcpy(out_sh, h.sh, sizeof h.sh);
    // The payload pointers in v end with the mapping, so this follows the last texture creation.
    env_cache_file_unmap(&map);
    return true;
}

void env_cache_store(const uint8_t hash[16], GLuint env_tex, int32_t width, int32_t height, GLuint irr_tex,
                     GLuint prefilter_tex, int32_t mip_count, const float sh[27]) {
    char path[CACHE_DIR_LEN + 48];
    if (!env_cache_file_path(hash, path, sizeof path)) return;
    if (!env_tex || !irr_tex || !prefilter_tex || !sh) return;
    EnvCacheHeader h;
    h.width = width;
    h.height = height;
    h.mip_count = mip_count;
    memcpy(h.sh, sh, sizeof h.sh);
    GLint tw = 0, th = 0, iw = 0, ih = 0;
    glBindTexture(GL_TEXTURE_2D, env_tex);
    // The width and height arguments describe the decoded map; the payload size has to come from
    // the texture itself.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_CUBE_MAP, irr_tex);
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &iw);
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_HEIGHT, &ih);
    // The bindings end at 0, not at what the caller had bound.
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (tw <= 0 || th <= 0 || iw <= 0 || iw != ih) return;
    h.tex_width = tw;
    h.tex_height = th;
    h.irr_size = iw;
    uint64_t env_bytes = 0, irr_bytes = 0, pre_bytes = 0;
    // The size function accepts zero levels, but the parser demands at least one, so such a file
    // could never be loaded.
    if (mip_count < 1 || !env_cache_payload_sizes(&h, &env_bytes, &irr_bytes, &pre_bytes)) return;
    // The readback writes whatever size each level really has: store only
    // when every level matches the layout the buffers are sized for.
    glBindTexture(GL_TEXTURE_CUBE_MAP, prefilter_tex);
    bool levels_match = true;
    for (int k = 0; k < mip_count && levels_match; ++k) {
        GLint lw = 0, lh = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, k, GL_TEXTURE_WIDTH, &lw);
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, k, GL_TEXTURE_HEIGHT, &lh);
        // The same edge rule as in env_cache_payload_sizes: 128, 64 and so on down to 1. A level
        // the texture lacks leaves the size at 0 and fails the match.
        const int s = k < 7 ? (128 >> k) : 1;
        levels_match = lw == s && lh == s;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (!levels_match) return;
    uint8_t* env = static_cast<uint8_t*>(malloc(static_cast<size_t>(env_bytes)));
    uint8_t* irr = static_cast<uint8_t*>(malloc(static_cast<size_t>(irr_bytes)));
    uint8_t* pre = static_cast<uint8_t*>(malloc(static_cast<size_t>(pre_bytes)));
    if (env && irr && pre) {
        // Lives until the end of this block, so the caller's pack alignment is restored after the
        // readback and the write.
        PackTight tight;
        glBindTexture(GL_TEXTURE_2D, env_tex);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_HALF_FLOAT, env);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, irr_tex);
        // With an edge of 64 a face takes 24576 bytes, and face 5 starts at 122880.
        const size_t face_bytes = static_cast<size_t>(iw) * iw * 6;
        for (int f = 0; f < 6; ++f) {
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, GL_HALF_FLOAT, irr + f * face_bytes);
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, prefilter_tex);
        uint8_t* p = pre;
        // Levels are the outer loop and faces the inner one, as in the file. Each face of level 0
        // takes 98304 bytes, so level 1 starts at 589824.
        for (int k = 0; k < mip_count; ++k) {
            const int s = k < 7 ? (128 >> k) : 1;
            for (int f = 0; f < 6; ++f) {
                glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, k, GL_RGB, GL_HALF_FLOAT, p);
                p += static_cast<size_t>(s) * s * 6;
            }
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        // The result is dropped: a failed write only means a miss on the next load.
        env_cache_file_write(path, &h, env, irr, pre);
    }
    // free accepts null, so this also cleans up when only some of the allocations succeeded.
    free(env);
    free(irr);
    free(pre);
}
