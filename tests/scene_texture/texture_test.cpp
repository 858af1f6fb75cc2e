// Texture decoding (AVIF signature, row order) and upload (sampling rules).
#include <cstring>

#include "scene_texture/decode_pool.h"
#include "scene_texture/texture_decode.h"
#include "scene_texture/texture_upload.h"
#include "support/lighting_fixtures.h"

using namespace lighting_test;

namespace {

// Lays out the start of a file: four bytes left at zero, the box name at bytes 4..7 and the brand
// at 8..11. A part that does not fit completely is left out.
std::vector<uint8_t> ftyp(const char* box, const char* brand, size_t len) {
    std::vector<uint8_t> b(len, 0);
    if (len >= 8) memcpy(b.data() + 4, box, 4);
    if (len >= 12) memcpy(b.data() + 8, brand, 4);
    return b;
}

}  // namespace

// Recognition needs at least 12 bytes, the exact box name and one of three lower-case brands. The
// rows each break one condition, such as 11 bytes, a wrong box or an upper-case brand.
TEST(TextureDecode, AvifSignature) {
    struct Case {
        const char* box;
        const char* brand;
        size_t len;
        bool avif;
    } cases[] = {
        {"ftyp", "avif", 12, true},  {"ftyp", "avis", 12, true}, {"ftyp", "mif1", 32, true},
        {"ftyp", "avif", 11, false}, {"ftyx", "avif", 32, false}, {"ftyp", "heic", 32, false},
        {"ftyp", "AVIF", 32, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = ftyp(c.box, c.brand, c.len);
        // The helper drops the whole brand below 12 bytes. Cutting a complete blob down keeps
        // "avi", so the row tests a brand that is short by one byte.
        if (c.len == 11) {  // an 11-byte blob still carrying the full box name
            b = ftyp(c.box, c.brand, 12);
            b.resize(11);
        }
        EXPECT_EQ(scene_texture_is_avif(b.data(), b.size()), c.avif) << c.box << " " << c.brand << " " << c.len;
        // The -1 values show that a failed decode leaves the caller's width and height untouched.
        int32_t w = -1, h = -1;
        // Signature failures and broken bodies alike decode to null.
        EXPECT_EQ(scene_texture_decode_bytes(b.data(), static_cast<uint32_t>(b.size()), nullptr, 0, &w, &h), nullptr);
        EXPECT_EQ(w, -1);
    }
    EXPECT_FALSE(scene_texture_is_avif(nullptr, 0));
}

// The source has a red top row and a blue bottom row, and the decoded bytes start with blue. GL
// takes the first row of an upload as the bottom of the texture, so this order puts the image
// upright. A row is 2 * 4 = 8 bytes, which is where red begins.
TEST(TextureDecode, BottomRowFirst) {
    const std::vector<uint8_t> img = avif_rgba(2, 2, rgba_rows(2, 2, {0xFF0000FFu, 0x0000FFFFu}));
    int32_t w = 0, h = 0;
    uint8_t* px = scene_texture_decode_bytes(img.data(), static_cast<uint32_t>(img.size()), nullptr, 0, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const uint8_t blue[4] = {0, 0, 255, 255}, red[4] = {255, 0, 0, 255};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(memcmp(px + 4 * i, blue, 4), 0) << "first row must be the image's bottom row";
        EXPECT_EQ(memcmp(px + 8 + 4 * i, red, 4), 0);
    }
    free(px);
}

TEST(TextureDecode, TruncatedImagesFail) {
    const std::vector<uint8_t> img = avif_rgba(4, 4, rgba_rows(4, 4, {0x336699FFu}));
    // The lengths cover a bare signature, a cut halfway through and the loss of a single final
    // byte. The last matters most, as a decoder might otherwise return a partly filled image.
    for (size_t len : {size_t{12}, img.size() / 2, img.size() - 1}) {
        int32_t w = 0, h = 0;
        uint8_t* px = scene_texture_decode_bytes(img.data(), static_cast<uint32_t>(len), nullptr, 0, &w, &h);
        EXPECT_EQ(px, nullptr) << len;
        // Normally null, which free ignores; it only releases memory if the expectation above
        // failed.
        free(px);
    }
}

// Record values go through tex_job_set_sampling into GL enums, then into the upload, and are read
// back from the texture. Filter 1 means nearest without mipmaps, and 0 and 2 are trilinear; wrap
// 0, 1 and 2 select repeat, edge and border; a nonzero non_color turns sRGB off.
TEST(TextureUpload, SamplingFollowsTheRecord) {
    // The GL calls below need a current context, so the test stops here without one.
    ASSERT_TRUE(gl_context()) << "no GL context";
    const uint8_t px[4 * 4 * 4] = {};
    struct Case {
        uint32_t filter, wrap, non_color;
        GLint min, mag, wrap_mode, format;
        GLint levels;  // the highest level with storage
    } cases[] = {
        {1, 0, 0, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_SRGB8_ALPHA8, 0},
        {0, 1, 1, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_RGBA8, 2},
        {2, 2, 0, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_BORDER, GL_SRGB8_ALPHA8, 2},
    };
    for (const Case& c : cases) {
        TexDecodeJob job{};
        tex_job_set_sampling(&job, c.filter, c.wrap, c.non_color);
        const GLuint t =
            scene_texture_upload_rgba8(px, 4, 4, job.srgb, job.min_filter, job.mag_filter, job.wrap_s, job.wrap_t);
        ASSERT_NE(t, 0u);
        glBindTexture(GL_TEXTURE_2D, t);
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
        EXPECT_EQ(v, c.min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
        EXPECT_EQ(v, c.mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
        EXPECT_EQ(v, c.wrap_mode);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
        EXPECT_EQ(v, c.wrap_mode);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &v);
        EXPECT_EQ(v, c.format);
        // Mip levels exist only when the filter asked for them.
        for (int level = 1; level <= 2; ++level) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
            // A 4-wide texture halves to 2 and then 1, and a level that was never allocated
            // reports width 0.
            EXPECT_EQ(v, level <= c.levels ? (4 >> level) : 0) << "filter " << c.filter << " level " << level;
        }
        // Starting from -1 proves the zeros were read from GL, so sampling outside a bordered
        // texture gives transparent black.
        GLfloat border[4] = {-1, -1, -1, -1};
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        for (float b : border) EXPECT_EQ(b, 0.0f);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &t);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
