/*
 * Writes an RGB image, top row first, as a 24-bit BMP or a PNG. Both writers check their arguments
 * before opening any output, then send bytes through a FileOut and end with a commit. The BMP path
 * builds its header and padded rows here, while the PNG path lets stb encode and receives the
 * bytes through a callback.
 */
#include "screenshot/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <stb/stb_image_write.h>  // stbi_write_png (implementation in libstb)

#include "base/file_io.h"

namespace {

// Stores the low byte first whatever the host's byte order, as BMP requires.
void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v & 0xFFFFu);
    put_u16(p + 2, v >> 16);
}

// The stb callback returns nothing, so the result of a write is dropped here and the PNG writer
// goes by what the commit returns.
void png_sink_write(void* context, void* data, int size) {
    if (size > 0) file_out_write(static_cast<FileOut*>(context), data, static_cast<size_t>(size));
}

}  // namespace

// Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
int screenshot_bmp_stride(int width) { return (width * 3 + 3) & ~3; }

bool screenshot_bmp_header(int width, int height, uint8_t out[SCREENSHOT_BMP_HEADER_SIZE]) {
    // The width bound keeps width * 3 + 3 in the stride calculation within int.
    if (width <= 0 || height <= 0 || width > (0x7FFFFFFF - 3) / 3) return false;
    const uint64_t image = static_cast<uint64_t>(screenshot_bmp_stride(width)) *
                           static_cast<uint64_t>(height);
    // The file size field has 32 bits, so header and pixels together must fit in it.
    if (image + SCREENSHOT_BMP_HEADER_SIZE > 0xFFFFFFFFull) return false;
    memset(out, 0, SCREENSHOT_BMP_HEADER_SIZE);
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out + 2, static_cast<uint32_t>(image + SCREENSHOT_BMP_HEADER_SIZE));
    put_u32(out + 10, SCREENSHOT_BMP_HEADER_SIZE);
    // Length of the info header that starts at byte 14. Fields not written stay zero from the
    // memset, including compression, where 0 means uncompressed.
    put_u32(out + 14, 40);
    put_u32(out + 18, static_cast<uint32_t>(width));
    put_u32(out + 22, static_cast<uint32_t>(height));  // positive: bottom-up rows
    put_u16(out + 26, 1);
    put_u16(out + 28, 24);
    put_u32(out + 34, static_cast<uint32_t>(image));
    return true;
}

void screenshot_bmp_row(const uint8_t* rgb_row, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        // BMP stores blue first, so red and blue trade places.
        out[3 * x + 0] = rgb_row[3 * x + 2];
        out[3 * x + 1] = rgb_row[3 * x + 1];
        out[3 * x + 2] = rgb_row[3 * x + 0];
    }
    const int stride = screenshot_bmp_stride(width);
    for (int i = width * 3; i < stride; ++i) out[i] = 0;
}

bool screenshot_write_bmp(const char* path, const uint8_t* rgb, int width, int height, int* error) {
    // Preset for the argument checks; once the output has been begun, its own error replaces this.
    if (error) *error = EINVAL;
    uint8_t header[SCREENSHOT_BMP_HEADER_SIZE];
    if (!path || !rgb || !screenshot_bmp_header(width, height, header)) return false;
    FileOut out;
    const bool begun = file_out_begin(&out, path, 0666);
    if (error) *error = out.error;
    if (!begun) return false;
    const size_t stride = static_cast<size_t>(screenshot_bmp_stride(width));
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    // Rows go out in batches: one write per row would be thousands of calls.
    const size_t batch_rows = std::max<size_t>(1, (size_t(1) << 20) / stride);
    // Width 1920 has a stride of 5760, so 182 rows fit in 1 MiB; a row longer than that still gets
    // a batch of one.
    std::vector<uint8_t> rows(stride * batch_rows);
    bool ok = file_out_write(&out, header, sizeof header);
    size_t held = 0;
    // Walks from the last source row to the first because the positive height in the header
    // promises bottom-up rows.
    for (int y = height - 1; ok && y >= 0; --y) {
        screenshot_bmp_row(rgb + static_cast<size_t>(y) * row_bytes, width, rows.data() + held * stride);
        // The y == 0 case flushes a final batch that is only partly full.
        if (++held == batch_rows || y == 0) {
            ok = file_out_write(&out, rows.data(), held * stride);
            held = 0;
        }
    }
    // The commit stands before ok so that it runs even after a failed write.
    const bool done = file_out_commit(&out, false) && ok;
    if (error) *error = out.error;
    return done;
}

bool screenshot_write_png(const char* path, const uint8_t* rgb, int width, int height, int* error) {
    if (error) *error = EINVAL;
    if (!path || !rgb || width <= 0 || height <= 0 || width > 0x7FFFFFFF / 3) return false;
    FileOut out;
    const bool begun = file_out_begin(&out, path, 0666);
    if (error) *error = out.error;
    if (!begun) return false;
    // Through the callback writer: the library's own file writer does not
    // report a short write.
    if (stbi_write_png_to_func(png_sink_write, &out, width, height, 3, rgb, width * 3) == 0) {
        file_out_abort(&out);
        return false;
    }
    const bool done = file_out_commit(&out, false);
    if (error) *error = out.error;
    return done;
}
