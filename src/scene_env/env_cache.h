// The environment cache: prepared environment textures stored as one "DENV"
// file per map hash and uploaded again on a later load. Loading thread with
// the GL context current; both calls return at once when the environment
// cache directory is empty or the hash is zero. Misses and failed stores are
// silent.
#pragma once

#include <GL/glew.h>

#include <cstdint>

// True on a hit, after creating the three textures and filling every output
// (each output pointer must be valid). On a miss nothing is written and no
// texture is created.
bool env_cache_try_load(const uint8_t hash[16], GLuint* out_env_tex, int32_t* out_width,
                        int32_t* out_height, GLuint* out_irr, GLuint* out_prefilter,
                        int32_t* out_mip_count, float out_sh[27]);
// Reads the three textures back as RGB halves and writes the file; does
// nothing when any texture is 0 and leaves no file behind on failure.
void env_cache_store(const uint8_t hash[16], GLuint env_tex, int32_t width, int32_t height, GLuint irr_tex,
                     GLuint prefilter_tex, int32_t mip_count, const float sh[27]);
