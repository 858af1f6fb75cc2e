// AVIF encoding of textures (8-bit RGBA) and environment maps (12-bit,
// Reinhard-compressed HDR) through libavif's encoder.
#include <avif/avif.h>  // AVIF encoder

#include <cmath>
#include <cstdio>

#include "demowriter/demo_writer.h"

namespace {

// Encodes `image` from `rgb` at quality 0..100 (100: lossless); lossless means identity colour matrix and
// full-range 4:4:4, so the decoder gives back the very same codes.
bool encode(avifImage* image, avifRGBImage* rgb, int quality, std::vector<uint8_t>* out) {
    bool ok = false;
    avifRWData data = AVIF_DATA_EMPTY;
    avifEncoder* enc = nullptr;
    // The conversion runs before an encoder exists, so a failure here can return at once with
    // nothing to release. The caller keeps ownership of the image and the pixels.
    avifResult r = avifImageRGBToYUV(image, rgb);
    if (r != AVIF_RESULT_OK) {
        std::fprintf(stderr, "demowriter: avifImageRGBToYUV failed: %s\n", avifResultToString(r));
        return false;
    }
    enc = avifEncoderCreate();
    if (!enc) {
        std::fprintf(stderr, "demowriter: avifEncoderCreate failed\n");
        return false;
    }
    // This libavif speaks quantizers (0 lossless .. 63 worst), not quality.
    int qz = quality >= 100 ? AVIF_QUANTIZER_LOSSLESS
                            : (int)std::lround((100 - (quality < 0 ? 0 : quality)) * 63 / 100.0);
    // Equal minimum and maximum pin the quantizer to one value. Quality 50 gives 50 * 63 / 100 =
    // 31.5, rounded to 32; quality 0 or below gives 63.
    enc->minQuantizer = enc->maxQuantizer = qz;
    // Alpha has its own quantizer pair, which must be pinned too for RGBA textures to come back
    // exactly.
    enc->minQuantizerAlpha = enc->maxQuantizerAlpha = qz;
    enc->speed = AVIF_SPEED_FASTEST;
    enc->maxThreads = 1;
    r = avifEncoderWrite(enc, image, &data);
    if (r == AVIF_RESULT_OK) {
        // The bytes are copied out before avifRWDataFree releases them. The old contents of *out
        // are replaced on success and stay as they were on failure.
        out->assign(data.data, data.data + data.size);
        ok = true;
    } else {
        std::fprintf(stderr, "demowriter: avifEncoderWrite failed: %s\n", avifResultToString(r));
    }
    avifRWDataFree(&data);
    avifEncoderDestroy(enc);
    return ok;
}

// Returns an image the caller must destroy, or null. Sizes are tested before the casts, because a
// negative one would turn into a huge unsigned size.
avifImage* make_image(int width, int height, int depth, bool lossless) {
    if (width <= 0 || height <= 0) return nullptr;
    avifImage* image = avifImageCreate((uint32_t)width, (uint32_t)height, (uint32_t)depth,
                                       AVIF_PIXEL_FORMAT_YUV444);
    if (!image) return nullptr;
    image->yuvRange = AVIF_RANGE_FULL;
    // The identity matrix stores the RGB codes themselves in the planes, which needs the 4:4:4
    // layout chosen above. Lossy images keep libavif's default matrix.
    if (lossless) image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    return image;
}

}  // namespace

bool dw_avif_encode_rgba8(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out) {
    avifImage* image = make_image(width, height, 8, true);
    if (!image) return false;
    avifRGBImage rgb;
    // The defaults come from the image and overwrite the whole struct, so the fields below must be
    // set after this call.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = const_cast<uint8_t*>(rgba);
    rgb.rowBytes = (uint32_t)width * 4;
    bool ok = encode(image, &rgb, 100, out);
    avifImageDestroy(image);
    return ok;
}

bool dw_avif_encode_env(const float* src, int width, int height, std::vector<uint8_t>* out,
                        int quality) {
    // The default of -1 has to be caught here, since encode() would clamp it to 0, the worst
    // quality.
    bool lossless = quality < 0 || quality >= 100;
    avifImage* image = make_image(width, height, 12, lossless);
    if (!image) return false;
    std::vector<uint16_t> codes((size_t)width * height * 3);
    for (size_t i = 0; i < codes.size(); i++) {
        float x = src[i] > 0.0f ? src[i] : 0.0f;  // NaN and negatives carry no light
        // Infinity would give inf / inf, a NaN, so it is mapped straight to the top code 4095. A
        // value of 1.0 gives 0.5, then 2047.5, stored as 2048.
        float v = std::isinf(x) ? 1.0f : x / (1.0f + x);
        codes[i] = (uint16_t)std::lround(v * 4095.0f);
    }
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 12;
    rgb.pixels = (uint8_t*)codes.data();
    // At depths above 8 libavif reads 16-bit samples, hence two bytes for each of the three
    // channels: a row of 4 texels takes 24 bytes.
    rgb.rowBytes = (uint32_t)width * 3 * 2;
    bool ok = encode(image, &rgb, lossless ? 100 : quality, out);
    avifImageDestroy(image);
    return ok;
}
