// Environment maps to GPU lighting data: decode, enlargement of small maps to
// 4096 x 2048, the RGB16F environment texture, and the image-based lighting
// terms (SH coefficients, irradiance cube, prefiltered cube).
// Loading (main) thread with the GL context current.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

// Returns the environment texture name, 0 on failure (message on stderr, no
// textures). Every output may be null; a null irradiance, prefiltered (or mip
// count) or SH output skips that stage. On success out_width/out_height get
// the decoded size, not the enlarged one.
GLuint env_load_texture(const uint8_t* blob, size_t len, int32_t* out_width, int32_t* out_height, GLuint* out_irr,
                        GLuint* out_prefilter, int32_t* out_mip_count, float* out_sh);

// Texture creation shared with the environment cache. data_type is GL_FLOAT
// (3 floats per texel) or GL_HALF_FLOAT (3 halves, rows tightly packed).
GLuint env_create_equirect_texture(const void* texels, int width, int height, GLenum data_type);
// Six faces of size x size, one level, linear, clamped.
GLuint env_create_irradiance_cube(const void* faces, int size, GLenum data_type);
// `levels` levels of max(128 >> m, 1) faces each, level-major.
GLuint env_create_prefilter_cube(const void* levels, int level_count, GLenum data_type);
