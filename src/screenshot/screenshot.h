// Image files of read-back frames: 24-bit BMP (the frame dump) and 8-bit RGB
// PNG (the screenshot). Pixels come in as width x height RGB bytes, rows
// tightly packed (width x 3 bytes), the top row first. Both files are
// written whole or not at all (base/file_io.h): a failed write leaves the
// previous file, and a link at the path is replaced, not followed.
#pragma once

#include <cstddef>
#include <cstdint>

enum { SCREENSHOT_BMP_HEADER_SIZE = 54 };

// Bytes per BMP row: width x 3 rounded up to a multiple of 4.
int screenshot_bmp_stride(int width);

// Fills the 54-byte header of a width x height BMP (rows bottom-up). False
// when a size is not positive or the file would not fit the 32-bit size field.
bool screenshot_bmp_header(int width, int height, uint8_t out[SCREENSHOT_BMP_HEADER_SIZE]);

// One BMP row from one RGB row: blue, green, red per pixel, then zero bytes up
// to the stride. `out` holds screenshot_bmp_stride(width) bytes.
void screenshot_bmp_row(const uint8_t* rgb_row, int width, uint8_t* out);

// Writes the whole BMP file. False when the sizes are unusable or the file
// cannot be opened or fully written; `error` (may be null) then holds an
// errno-style code.
bool screenshot_write_bmp(const char* path, const uint8_t* rgb, int width, int height, int* error = nullptr);

// Writes an 8-bit, 3-component PNG (row stride width x 3). False on failure.
bool screenshot_write_png(const char* path, const uint8_t* rgb, int width, int height, int* error = nullptr);
