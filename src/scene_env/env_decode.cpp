/*
 * Turns an AVIF blob into linear float radiance through libavif. The blob is checked, parsed and
 * converted to 16-bit RGB, then each code is looked up in a table filled once from
 * env_decode_code. The decoder and the RGB pixels are released on every path after their creation,
 * and the caller receives only the float buffer.
 */
#include "scene_env/env_decode.h"

#include "scene_math/env_alloc.h"

#include <avif/avif.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_texture/texture_decode.h"

namespace {

// 256 KiB of floats, so the one instance is a function-local static, built on the first successful
// conversion and kept off the stack.
struct CodeTable {
    float radiance[65536];
    CodeTable() {
        for (uint32_t q = 0; q < 65536; ++q) radiance[q] = env_decode_code(static_cast<uint16_t>(q));
    }
};

}  // namespace

float env_decode_code(uint16_t q) {
    const float k = 1.0f / 65535.0f;
    const float v = static_cast<float>(q) * k;
    const float d = 1.0f - v;
    // Code 32768 gives 32768 / 32767, about 1.00003. The floor k keeps the top code, where d is 0,
    // from dividing by zero.
    return v / (d > k ? d : k);
}

float* env_decode_avif(const uint8_t* blob, size_t len, int* out_w, int* out_h, int* out_depth) {
    if (!scene_texture_is_avif(blob, len)) {
        fprintf(stderr, "env blob is not AVIF\n");
        return nullptr;
    }
    avifDecoder* decoder = avifDecoderCreate();
    if (!decoder) {
        fprintf(stderr, "avifDecoderCreate failed\n");
        return nullptr;
    }
    if (avifDecoderSetIOMemory(decoder, blob, len) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder) != AVIF_RESULT_OK ||
        avifDecoderNextImage(decoder) != AVIF_RESULT_OK) {
        fprintf(stderr, "avifDecoder parse/decode failed\n");
        avifDecoderDestroy(decoder);
        return nullptr;
    }
    avifRGBImage rgb;
    memset(&rgb, 0, sizeof rgb);
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.depth = 16;
    // Three channels without alpha, so the row loop can read w * 3 consecutive codes.
    rgb.format = AVIF_RGB_FORMAT_RGB;
    avifRGBImageAllocatePixels(&rgb);
    if (!rgb.pixels || avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK || rgb.width == 0 ||
        rgb.height == 0) {
        fprintf(stderr, "avifImageYUVToRGB failed\n");
        avifRGBImageFreePixels(&rgb);
        avifDecoderDestroy(decoder);
        return nullptr;
    }
    const size_t w = rgb.width, h = rgb.height;
    float* out = env_alloc_floats(w * h * 3);
    if (!out) {
        fprintf(stderr, "avifImageYUVToRGB failed\n");
        avifRGBImageFreePixels(&rgb);
        avifDecoderDestroy(decoder);
        return nullptr;
    }
    // The code-to-radiance curve has only 65536 inputs: decode through a table.
    static const CodeTable codes;
    const float* table = codes.radiance;
    for (size_t r = 0; r < h; ++r) {
        // Rows are stepped by rowBytes, which may exceed the w * 6 bytes of pixel data.
        const uint16_t* in = reinterpret_cast<const uint16_t*>(rgb.pixels + r * rgb.rowBytes);
        float* o = out + r * w * 3;
        for (size_t i = 0; i < w * 3; ++i) o[i] = table[in[i]];
    }
    // Read before avifDecoderDestroy, because the decoder owns the image.
    const int depth = static_cast<int>(decoder->image->depth);
    avifRGBImageFreePixels(&rgb);
    avifDecoderDestroy(decoder);
    printf("  Env: AVIF+reinhard %dx%d (%d-bit)\n", static_cast<int>(w), static_cast<int>(h), depth);
    *out_w = static_cast<int>(w);
    *out_h = static_cast<int>(h);
    *out_depth = depth;
    return out;
}
