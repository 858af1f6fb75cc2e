// Vertex animation textures on the GPU: one RGBA32F texel per vertex (column)
// and frame (row), fetched unfiltered by the vertex shaders.
#pragma once

#include <cstdint>

#include "base/demo.h"

// Creates a width x height RGBA32F 2D texture from texels (row 0 first,
// 4 floats per texel), nearest filtering, clamped to edge, and stores its
// name in *out_name (0 when a size is negative).
void vat_upload_rgba32f(GLuint* out_name, int32_t width, int32_t height, const float* texels);

// The same texture filled in bands: created empty (0 when a size is not
// positive), then rows [first_row, first_row + row_count) stored from
// row_count x width x 4 floats at a time (the rows must lie in the texture).
GLuint vat_texture_create(int32_t width, int32_t height);
void vat_texture_store_rows(GLuint name, int32_t width, int32_t first_row, int32_t row_count, const float* texels);
