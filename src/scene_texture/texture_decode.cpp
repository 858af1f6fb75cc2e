/*
 * Recognises AVIF data by its leading bytes and decodes the first frame to 8-bit RGBA. libavif
 * converts into its own buffer, which is then copied row by row, flipped and without padding, into
 * a malloc'ed one for the caller.
 */
#include "scene_texture/texture_decode.h"

#include <avif/avif.h>

#include <cstdlib>
#include <cstring>

bool scene_texture_is_avif(const uint8_t* bytes, size_t len) {
    // The brand test reads up to byte 11, so at least 12 bytes are needed.
    if (!bytes || len <= 11) return false;
    if (memcmp(bytes + 4, "ftyp", 4) != 0) return false;
    const uint8_t* brand = bytes + 8;
    return memcmp(brand, "avif", 4) == 0 || memcmp(brand, "avis", 4) == 0 ||
           memcmp(brand, "mif1", 4) == 0;
}

uint8_t* scene_texture_decode_bytes(const uint8_t* image, uint32_t image_size, const uint8_t* extra,
                                    uint32_t extra_size, int32_t* out_width, int32_t* out_height) {
    (void)extra;
    (void)extra_size;
    if (!scene_texture_is_avif(image, image_size)) return nullptr;
    avifDecoder* decoder = avifDecoderCreate();
    if (!decoder) return nullptr;
    // The order matters: each step relies on the one before, and the first failure skips the rest.
    // The decoder reads image in place, so those bytes must outlive it.
    if (avifDecoderSetIOMemory(decoder, image, image_size) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder) != AVIF_RESULT_OK ||
        avifDecoderNextImage(decoder) != AVIF_RESULT_OK) {
        avifDecoderDestroy(decoder);
        return nullptr;
    }
    avifRGBImage rgb;
    memset(&rgb, 0, sizeof rgb);
    avifRGBImageSetDefaults(&rgb, decoder->image);
    // The defaults take over the image's own depth; 8 makes deeper images convert to one byte per
    // channel.
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    avifRGBImageAllocatePixels(&rgb);
    if (!rgb.pixels || avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK ||
        rgb.width == 0 || rgb.height == 0) {
        avifRGBImageFreePixels(&rgb);
        avifDecoderDestroy(decoder);
        return nullptr;
    }
    const size_t row_bytes = static_cast<size_t>(rgb.width) * 4;
    uint8_t* pixels = static_cast<uint8_t*>(malloc(row_bytes * rgb.height));
    if (pixels) {
        // Bottom row first: output row i is image row height - 1 - i.
        for (uint32_t i = 0; i < rgb.height; ++i) {
            // With height 3, output row 0 takes image row 2. Source rows step by rowBytes, which
            // may exceed the packed row size.
            memcpy(pixels + row_bytes * i,
                   rgb.pixels + static_cast<size_t>(rgb.rowBytes) * (rgb.height - 1 - i), row_bytes);
        }
        *out_width = static_cast<int32_t>(rgb.width);
        *out_height = static_cast<int32_t>(rgb.height);
    }
    avifRGBImageFreePixels(&rgb);
    avifDecoderDestroy(decoder);
    return pixels;
}
