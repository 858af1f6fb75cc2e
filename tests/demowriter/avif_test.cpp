// The AVIF helpers: textures come back pixel for pixel, environment maps as
// 12-bit Reinhard codes that expand to the radiance written.
#include <gtest/gtest.h>

#include <avif/avif.h>

#include <cmath>

#include "demowriter/demo_writer.h"

namespace {

// `depth` is the bit depth stored in the file, not the depth of the samples in `px`.
struct Decoded {
    int width = 0, height = 0, depth = 0;
    std::vector<uint16_t> px;  // channels as decoded at `out_depth` bits
};

// Appends the pixels row by row with interleaved channels. Read and conversion failures both fall
// through to the destroy calls, so nothing leaks when false is returned.
bool decode(const std::vector<uint8_t>& file, int out_depth, int channels, Decoded* out) {
    avifDecoder* dec = avifDecoderCreate();
    avifImage* image = avifImageCreateEmpty();
    bool ok = avifDecoderReadMemory(dec, image, file.data(), file.size()) == AVIF_RESULT_OK;
    if (ok) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        // The output depth is independent of the file's: libavif rescales, so a 12-bit image read
        // at 16 bits spans 0 to 65535.
        rgb.depth = (uint32_t)out_depth;
        rgb.format = channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        ok = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
        out->width = (int)image->width, out->height = (int)image->height, out->depth = (int)image->depth;
        for (uint32_t y = 0; ok && y < rgb.height; y++)
            for (uint32_t x = 0; x < rgb.width * (uint32_t)channels; x++) {
                // Rows lie rowBytes apart, which is a byte count even when the samples are 16 bits
                // wide; hence the byte pointer first and the cast after.
                const uint8_t* row = rgb.pixels + (size_t)y * rgb.rowBytes;
                out->px.push_back(out_depth == 8 ? row[x] : ((const uint16_t*)(const void*)row)[x]);
            }
        avifRGBImageFreePixels(&rgb);
    }
    avifImageDestroy(image);
    avifDecoderDestroy(dec);
    return ok;
}

TEST(DwAvif, TextureIsLossless) {
    const int w = 5, h = 3;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    // The step of 37 modulo 256 gives 60 different bytes (11, 48, 85, ..., with 270 wrapping to
    // 14). Swapped channels or pixels would therefore show, and alpha varies as well.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 37 + 11);
    std::vector<uint8_t> file;
    ASSERT_TRUE(dw_avif_encode_rgba8(rgba.data(), w, h, &file));
    ASSERT_GT(file.size(), 12u);
    // An AVIF file opens with a box: four bytes of size, the type "ftyp", then the major brand.
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "ftyp");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "avif");
    Decoded d;
    ASSERT_TRUE(decode(file, 8, 4, &d));
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    ASSERT_EQ(d.px.size(), rgba.size());
    for (size_t i = 0; i < rgba.size(); i++) ASSERT_EQ(d.px[i], rgba[i]) << i;
}

TEST(DwAvif, EnvironmentIsTwelveBitReinhard) {
    const int w = 8, h = 4;
    // Covers black, values around 1, strong highlights and a negative, which must come back as 0.
    // Each further run of eight is 1% brighter than the first, per run.
    const float levels[] = {0.0f, 0.05f, 0.5f, 1.0f, 3.0f, 20.0f, 100.0f, -1.0f};
    std::vector<float> hdr((size_t)w * h * 3);
    for (size_t i = 0; i < hdr.size(); i++) hdr[i] = levels[i % 8] * (1.0f + (float)(i / 8) * 0.01f);
    std::vector<uint8_t> file;
    ASSERT_TRUE(dw_avif_encode_env(hdr.data(), w, h, &file));
    Decoded d;
    ASSERT_TRUE(decode(file, 16, 3, &d));
    EXPECT_EQ(d.depth, 12);
    ASSERT_EQ(d.px.size(), hdr.size());
    for (size_t i = 0; i < hdr.size(); i++) {
        // The player's expansion: v = q / 65535, x = v / max(1 - v, 1/65535).
        float v = (float)d.px[i] * (1.0f / 65535.0f);
        // Only used in the failure message; for example v = 0.75 expands to 3.
        float x = v / std::max(1.0f - v, 1.0f / 65535.0f);
        float want = std::max(hdr[i], 0.0f);
        // Compared on the Reinhard scale, where code steps are even. In radiance the same step
        // grows without limit as v nears 1, so no single tolerance would fit.
        float dv = want / (1.0f + want) - v;  // one 12-bit step at most
        EXPECT_LT(std::fabs(dv), 1.0f / 4095.0f) << i << ": " << want << " came back " << x;
    }
}

TEST(DwAvif, RefusesEmptyImages) {
    std::vector<uint8_t> file;
    EXPECT_FALSE(dw_avif_encode_rgba8(nullptr, 0, 4, &file));
    EXPECT_FALSE(dw_avif_encode_env(nullptr, 4, 0, &file));
}

}  // namespace
