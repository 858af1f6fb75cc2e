/*
 * Builds one 2D texture from an RGBA8 buffer in a single pass: storage, level 0, sampling state,
 * then the mip levels derived from level 0.
 */
#include "scene_texture/texture_upload.h"

GLuint scene_texture_upload_rgba8(const uint8_t* pixels, int32_t width, int32_t height, bool srgb, GLint min_filter,
                                  GLint mag_filter, GLint wrap_s, GLint wrap_t) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint old_align = 4;
    // Unpack alignment is context-wide state, so the caller's value is kept here and put back
    // after the upload.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of 4-byte texels are always aligned
    // Decides both the storage's level count and the generation below, which must agree: 1024 x
    // 512 gets 11 levels, an unlisted filter gets one.
    const bool mipmapped = min_filter == GL_LINEAR_MIPMAP_LINEAR || min_filter == GL_NEAREST_MIPMAP_NEAREST;
    // Immutable storage with the chain allocated up front: drivers then fill
    // the mips in place instead of re-specifying every level.
    glTexStorage2D(GL_TEXTURE_2D, mipmapped ? texture_full_mip_count(width, height) : 1,
                   srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_align);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
    // Has to follow the pixel upload, since the smaller levels are computed from level 0.
    if (mipmapped) glGenerateMipmap(GL_TEXTURE_2D);
    if (wrap_s == GL_CLAMP_TO_BORDER || wrap_t == GL_CLAMP_TO_BORDER) {
        const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
    // Leaves the active unit with no 2D texture bound; the caller's earlier binding is not
    // restored.
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}
