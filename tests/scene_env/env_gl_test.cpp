// Environment textures on the GPU: sizes, sampling, messages, and the whole
// preparation of a small map.
#include <cstring>

#include "scene_env/env_prepare.h"
#include "scene_env/env_texture.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

// Binds the texture to read its parameter and then leaves the target bound to 0, so no binding
// carries over between checks. v starts at 0, which is what comes back if GL rejects the query and
// writes nothing.
GLint tex_param(GLenum target, GLuint tex, GLenum pname) {
    GLint v = 0;
    glBindTexture(target, tex);
    glGetTexParameteriv(target, pname, &v);
    glBindTexture(target, 0);
    return v;
}

// Takes two targets because a cube map is bound as GL_TEXTURE_CUBE_MAP while a level query must
// name one face, such as GL_TEXTURE_CUBE_MAP_POSITIVE_X. For a 2D texture both are GL_TEXTURE_2D.
GLint level_param(GLenum bind, GLuint tex, GLenum image_target, int level, GLenum pname) {
    GLint v = 0;
    glBindTexture(bind, tex);
    glGetTexLevelParameteriv(image_target, level, pname, &v);
    glBindTexture(bind, 0);
    return v;
}

}  // namespace

TEST(EnvTexture, SizesOfTheEnvironmentTexture) {
    // Has to come first: the GL calls below need a current context, and ASSERT leaves the test at
    // once without one.
    ASSERT_TRUE(gl_context()) << "no GL context";
    struct Case {
        // Source size, then expected texture size. The first two are below 4096 x 2048 on both
        // sides and are enlarged to it, even the square one. The last two reach it on one side
        // only, width or height, and keep their size.
        int w, h, tex_w, tex_h;
    } cases[] = {{1024, 512, 4096, 2048}, {256, 256, 4096, 2048}, {4096, 1024, 4096, 1024}, {2048, 2048, 2048, 2048}};
    for (const Case& c : cases) {
        const std::vector<float> map = hdr_map(c.w, c.h, [](int, int r, float v[3]) {
            v[0] = v[1] = v[2] = r < 4 ? 3.0f : 0.25f;
        });
        const std::vector<uint8_t> blob = avif_env(c.w, c.h, map);
        int32_t w = 0, h = 0;
        testing::internal::CaptureStdout();
        // The four null outputs ask for the environment texture alone, without irradiance,
        // prefilter or SH results.
        const GLuint tex = env_load_texture(blob.data(), blob.size(), &w, &h, nullptr, nullptr, nullptr, nullptr);
        // Ends the capture before the ASSERT, so an early return can't leave stdout redirected.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(tex, 0u) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(level_param(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), c.tex_w);
        EXPECT_EQ(level_param(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), c.tex_h);
        EXPECT_EQ(level_param(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB16F);
        // Level 1 exists only if mipmaps were made; for 4096 wide it must be 2048.
        EXPECT_EQ(level_param(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), c.tex_w / 2) << "mip chain";
        EXPECT_EQ(tex_param(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(tex_param(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(tex_param(GL_TEXTURE_2D, tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        char line[160];
        snprintf(line, sizeof line, "  Loaded env texture: %dx%d -> %dx%d (AVIF)\n", c.w, c.h, c.tex_w, c.tex_h);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        // The upscale message must appear exactly when the size changed. The text compared stops
        // after the comma, so the rest of that message is free to vary.
        const bool enlarged = c.tex_w != c.w || c.tex_h != c.h;
        snprintf(line, sizeof line, "  Env upscale: %dx%d -> 4096x2048 (Lanczos-3 + bilinear fallback, ", c.w, c.h);
        EXPECT_EQ(out.find(line) != std::string::npos, enlarged) << out;
        glDeleteTextures(1, &tex);
    }
}

TEST(EnvTexture, NotAvifGivesNoTexture) {
    ASSERT_TRUE(gl_context()) << "no GL context";
    // Four letters of another container's signature, then 60 zero bytes.
    const uint8_t junk[64] = {'R', 'I', 'F', 'F'};
    // Starting at -1 lets the last check tell an untouched width from one set to 0.
    int32_t w = -1, h = -1;
    GLuint irr = 7, pre = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(env_load_texture(junk, sizeof junk, &w, &h, &irr, &pre, nullptr, nullptr), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "env blob is not AVIF\n");
    EXPECT_EQ(w, -1);
}

TEST(EnvTexture, PreparesEveryLightingTerm) {
    ASSERT_TRUE(gl_context()) << "no GL context";
    // A weighted mean of a constant is that constant, so every irradiance and prefilter texel must
    // come back as 0.5 whatever the lobe or level.
    const float c = 0.5f;
    const std::vector<float> map = hdr_map(64, 32, [&](int, int, float v[3]) { v[0] = v[1] = v[2] = c; });
    const std::vector<uint8_t> blob = avif_env(64, 32, map);
    int32_t w = 0, h = 0, mips = 0;
    GLuint irr = 0, pre = 0;
    // Nine coefficients per channel. sh[0] is the constant band of the first channel: 0.282095
    // times the sphere's 4 pi gives 3.5449, so 1.772 for c = 0.5.
    float sh[27] = {};
    testing::internal::CaptureStdout();
    const GLuint tex = env_load_texture(blob.data(), blob.size(), &w, &h, &irr, &pre, &mips, sh);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(tex, 0u);
    ASSERT_NE(irr, 0u);
    ASSERT_NE(pre, 0u);
    EXPECT_EQ(mips, 8);
    EXPECT_NE(out.find("  Env stages: SH "), std::string::npos);
    EXPECT_EQ(out.find("Env convolution from"), std::string::npos) << "64 wide: no reduction";
    // The 12-bit code of c decodes close to c.
    EXPECT_NEAR(sh[0], 3.5449f * c, 3.5449f * c * 2e-3f);
    EXPECT_EQ(level_param(GL_TEXTURE_CUBE_MAP, irr, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), ENV_IRR_SIZE);
    EXPECT_EQ(tex_param(GL_TEXTURE_CUBE_MAP, irr, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(tex_param(GL_TEXTURE_CUBE_MAP, irr, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(tex_param(GL_TEXTURE_CUBE_MAP, pre, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    for (int f = 0; f < 6; ++f) {
        for (float v : read_rgb(GL_TEXTURE_CUBE_MAP, irr, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0)) {
            ASSERT_NEAR(v, c, 2e-3f);
        }
        // Eight levels halve the face from 128 down to 1 texel.
        for (int m = 0; m < 8; ++m) {
            EXPECT_EQ(level_param(GL_TEXTURE_CUBE_MAP, pre, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, m, GL_TEXTURE_WIDTH),
                      128 >> m);
            for (float v : read_rgb(GL_TEXTURE_CUBE_MAP, pre, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, m)) {
                ASSERT_NEAR(v, c, 2e-3f) << "face " << f << " level " << m;
            }
        }
    }
    GLuint names[3] = {tex, irr, pre};
    glDeleteTextures(3, names);
    // Also catches errors raised by the queries and read-backs above, since GL holds an error
    // until it is read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
