// One RGBA8 pixel buffer to a GL 2D texture with the record's sampling.
// Loading (main) thread with the context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>

// pixels: width x height x 4 bytes, bottom row first. srgb selects
// GL_SRGB8_ALPHA8 over GL_RGBA8. A mipmapping minification filter generates
// the full chain; a GL_CLAMP_TO_BORDER wrap gets a transparent black border.
// Returns the texture name; GL errors stay in GL's queue.
GLuint scene_texture_upload_rgba8(const uint8_t* pixels, int32_t width, int32_t height, bool srgb, GLint min_filter,
                                  GLint mag_filter, GLint wrap_s, GLint wrap_t);

// Levels of a complete mip chain for a width x height image (1 for 1x1).
inline int texture_full_mip_count(int width, int height) {
    int levels = 1;
    for (int n = width > height ? width : height; n > 1; n >>= 1) ++levels;
    return levels;
}
