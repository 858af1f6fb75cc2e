// Vertex animation textures on the GPU: one RGBA32F texel per vertex (column)
// and frame (row), fetched unfiltered by the vertex shaders.
#pragma once

#include <cstdint>

#include "base/demo.h"

// Creates a width x height RGBA32F 2D texture from texels (row 0 first,
// 4 floats per texel), nearest filtering, clamped to edge, and stores its
// name in *out_name (0 when a size is negative).
void upload_vat_rgba32f(GLuint* out_name, int32_t width, int32_t height, const float* texels);
