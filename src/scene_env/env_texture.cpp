/*
 * Turns an encoded environment image into an equirectangular RGB16F texture plus the optional
 * lighting data derived from it. env_load_texture decodes the blob to floats, enlarges a small map
 * for the visible sky only, and uploads it. SH, irradiance and prefiltering then share one
 * EnvSource built from the decoded pixels at their original size. The three env_create functions
 * do the GL work and take float or half-float data, so callers can also feed them ready-made
 * texels. Each leaves its texture target bound to 0, not to what was bound before.
 */
#include "scene_env/env_texture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "scene_env/env_decode.h"
#include "scene_env/env_prepare.h"
#include "scene_math/env_alloc.h"
#include "scene_math/env_resample.h"
#include "scene_texture/texture_upload.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Bytes per RGB texel: three 2-byte halves make 6, three 4-byte floats make 12. Every type other
// than GL_HALF_FLOAT is counted as float.
size_t texel_bytes(GLenum data_type) { return data_type == GL_HALF_FLOAT ? 6 : 12; }

// Uploads tightly packed rows whatever their width (half-float rows need not
// be 4-byte aligned), restoring the caller's unpack alignment.
struct UnpackTight {
    // With an alignment of 4, GL would read a half-float row of 3 texels (18 bytes) as 20 and skew
    // each following row.
    GLint old = 4;
    UnpackTight() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &old);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackTight() { glPixelStorei(GL_UNPACK_ALIGNMENT, old); }
};

// Acts on whichever cube map is bound, so call it between the bind and the unbind. The filter is a
// parameter because a one-level cube with a mipmap filter would be incomplete under GL's default
// maximum level.
void cube_clamp_params(GLenum min_filter) {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

}  // namespace

GLuint env_create_equirect_texture(const void* texels, int width, int height, GLenum data_type) {
    UnpackTight tight;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Immutable storage with the whole chain allocated up front: drivers then
    // fill the mips in place instead of re-specifying every level.
    glTexStorage2D(GL_TEXTURE_2D, texture_full_mip_count(width, height), GL_RGB16F, width, height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, data_type, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);  // longitude wraps
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Must follow the level 0 upload, since the smaller levels are computed from it.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

GLuint env_create_irradiance_cube(const void* faces, int size, GLenum data_type) {
    UnpackTight tight;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
    // The cast comes first so the product is formed in size_t, not int. A 32 x 32 float face takes
    // 32 * 32 * 12 = 12288 bytes, and face f starts at f times that.
    const size_t face_bytes = static_cast<size_t>(size) * size * texel_bytes(data_type);
    for (int f = 0; f < 6; ++f) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB16F, size, size, 0, GL_RGB, data_type,
                     static_cast<const uint8_t*>(faces) + f * face_bytes);
    }
    cube_clamp_params(GL_LINEAR);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return tex;
}

GLuint env_create_prefilter_cube(const void* levels, int level_count, GLenum data_type) {
    UnpackTight tight;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
    const uint8_t* p = static_cast<const uint8_t*>(levels);
    for (int m = 0; m < level_count; ++m) {
        // Halves the edge per level and stops at 1: from a base of 128, level 2 is 32 and level 7
        // and beyond are 1.
        const int s = (ENV_PREFILTER_BASE >> m) > 1 ? (ENV_PREFILTER_BASE >> m) : 1;
        for (int f = 0; f < 6; ++f) {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, m, GL_RGB16F, s, s, 0, GL_RGB, data_type, p);
            // Advances one face at a time, so the input must hold six faces of level 0, then six
            // of level 1, with no padding between them.
            p += static_cast<size_t>(s) * s * texel_bytes(data_type);
        }
    }
    // Every level is uploaded explicitly; the shader reads the stored count.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, level_count - 1);
    cube_clamp_params(GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return tex;
}

GLuint env_load_texture(const uint8_t* blob, size_t len, int32_t* out_width, int32_t* out_height, GLuint* out_irr,
                        GLuint* out_prefilter, int32_t* out_mip_count, float* out_sh) {
    const auto t_start = std::chrono::steady_clock::now();
    int w = 0, h = 0, depth = 0;
    float* image = env_decode_avif(blob, len, &w, &h, &depth);
    // Nothing has been written to the outputs yet, so on failure the caller's variables keep their
    // old values.
    if (!image) return 0;

    // Small maps are enlarged so the visible sky stays sharp.
    int tex_w = w, tex_h = h;
    float* enlarged = nullptr;
    // Both sides must be below the target; a map that already reaches it in one dimension is
    // uploaded as decoded.
    if (w < ENV_TARGET_WIDTH && h < ENV_TARGET_HEIGHT) {
        const auto t0 = std::chrono::steady_clock::now();
        enlarged = env_alloc_floats(static_cast<size_t>(ENV_TARGET_WIDTH) * ENV_TARGET_HEIGHT * 3);
        float* tmp = env_alloc_floats(env_enlarge_tmp_floats(w, h));
        if (enlarged && tmp) {
            env_enlarge_equirect(image, w, h, enlarged, tmp);
            tex_w = ENV_TARGET_WIDTH;
            tex_h = ENV_TARGET_HEIGHT;
            printf("  Env upscale: %dx%d -> %dx%d (Lanczos-3 + bilinear fallback, %.2fs)\n", w, h, tex_w,
                   tex_h, seconds_since(t0));
        } else {
            // If either buffer is unavailable the map goes up at its decoded size; enlarged must
            // be null again because the upload below picks its source by that pointer.
            free(enlarged);
            enlarged = nullptr;
        }
        free(tmp);
    }
    const GLuint env_tex = env_create_equirect_texture(enlarged ? enlarged : image, tex_w, tex_h, GL_FLOAT);
    free(enlarged);

    double t_sh = 0.0, t_irr = 0.0, t_pre = 0.0;
    GLuint irr = 0, prefilter = 0;
    int32_t mips = 0;
    const bool want_pre = out_prefilter != nullptr;
    EnvSource src;
    // Built from the decoded image even when an enlarged copy was uploaded, so enlargement doesn't
    // alter the lighting. If the build fails, the environment texture is still returned, the cube
    // names and mip count come out as 0, and out_sh isn't written.
    if ((out_sh || out_irr || want_pre) && env_source_build(image, w, h, &src)) {
        if (out_sh) {
            const auto t0 = std::chrono::steady_clock::now();
            env_sh_project(&src, out_sh);
            t_sh = seconds_since(t0);
        }
        if (out_irr) {
            const auto t0 = std::chrono::steady_clock::now();
            float* faces = env_irradiance_faces(&src);
            if (faces) {
                float* big = env_irradiance_enlarge(faces, ENV_IRR_COMPUTE_SIZE);
                // Without the enlarged faces the smaller computed ones are uploaded directly; the
                // size passed has to match the buffer chosen, as it sets the read offsets.
                irr = big ? env_create_irradiance_cube(big, ENV_IRR_SIZE, GL_FLOAT)
                          : env_create_irradiance_cube(faces, ENV_IRR_COMPUTE_SIZE, GL_FLOAT);
                free(big);
                free(faces);
            }
            t_irr = seconds_since(t0);
        }
        if (want_pre) {
            const auto t0 = std::chrono::steady_clock::now();
            float* levels = env_prefilter_faces(&src);
            if (levels) {
                prefilter = env_create_prefilter_cube(levels, ENV_PREFILTER_LEVELS, GL_FLOAT);
                // Set only along with the cube, so a count of 0 goes with a prefiltered name of 0.
                mips = ENV_PREFILTER_LEVELS;
                free(levels);
            }
            t_pre = seconds_since(t0);
        }
        printf("  Env stages: SH %.2fs, irr %.2fs, prefilter %.2fs, total %.2fs\n", t_sh, t_irr, t_pre,
               seconds_since(t_start));
        env_source_free(&src);
    }
    free(image);
    printf("  Loaded env texture: %dx%d -> %dx%d (AVIF)\n", w, h, tex_w, tex_h);
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    if (out_irr) *out_irr = irr;
    if (out_prefilter) *out_prefilter = prefilter;
    if (out_mip_count) *out_mip_count = mips;
    return env_tex;
}
