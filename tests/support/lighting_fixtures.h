// Fixtures of the lighting tests: images made in code, a hidden GL context,
// temporary directories and small file helpers.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace lighting_test {

// A top-row-first RGBA8 image of one colour per row band.
inline std::vector<uint8_t> rgba_rows(int w, int h, const std::vector<uint32_t>& row_colors) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int r = 0; r < h; ++r) {
        const uint32_t c = row_colors[static_cast<size_t>(r) * row_colors.size() / h];
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(r) * w + x) * 4];
            p[0] = c >> 24;
            p[1] = (c >> 16) & 255;
            p[2] = (c >> 8) & 255;
            p[3] = c & 255;
        }
    }
    return px;
}

inline std::vector<uint8_t> avif_rgba(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(dw_avif_encode_rgba8(rgba.data(), w, h, &out));
    return out;
}

// A linear HDR map (3 floats per texel) whose value is fn(column, row).
template <typename Fn>
std::vector<float> hdr_map(int w, int h, Fn fn) {
    std::vector<float> px(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            float v[3];
            fn(c, r, v);
            for (int k = 0; k < 3; ++k) px[(static_cast<size_t>(r) * w + c) * 3 + k] = v[k];
        }
    }
    return px;
}

inline std::vector<uint8_t> avif_env(int w, int h, const std::vector<float>& rgb) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(dw_avif_encode_env(rgb.data(), w, h, &out));
    return out;
}

// A fresh empty directory under the temporary directory ("" and a failed
// test when it cannot be made).
inline std::string temp_dir(const char* tag) { return test_make_temp_dir(std::string("lighting_") + tag); }

// Deletes only what temp_dir made: never a fallback path.
inline void remove_tree(const std::string& dir) { test_remove_temp_dir(dir); }

inline bool path_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Number of entries (files and directories) below dir, recursively.
inline int count_entries(const std::string& dir) {
    const std::string cmd = "find '" + dir + "' -mindepth 1 | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int n = -1;
    if (p) {
        if (fscanf(p, "%d", &n) != 1) n = -1;
        pclose(p);
    }
    return n;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

inline bool gl_context() { return test_gl_context(); }

// Level `level` of a 2D texture or cube face, read back as RGB floats.
inline std::vector<float> read_rgb(GLenum bind_target, GLuint tex, GLenum image_target, int level) {
    glBindTexture(bind_target, tex);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(image_target, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(image_target, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<float> out(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!out.empty()) glGetTexImage(image_target, level, GL_RGB, GL_FLOAT, out.data());
    glBindTexture(bind_target, 0);
    return out;
}

}  // namespace lighting_test
