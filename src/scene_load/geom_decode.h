// Vertex formats of the mesh pool, decoded to the intermediate float layouts
// the upload step expands: 12 floats per mode-0 vertex (position, normal,
// u, v, tangent xyzw), 8 per mode-1 vertex (position, normal, u, v).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    GEOM_MODE0_STRIDE = 20,  // bytes per file vertex
    GEOM_MODE1_STRIDE = 16,
    GEOM_MODE2_STRIDE = 36,
    GEOM_MODE0_FLOATS = 12,  // floats per intermediate vertex
    GEOM_MODE1_FLOATS = 8,
    GEOM_MODE2_FLOATS = 9,
};

// IEEE 754 binary16 to float, subnormals, infinities and NaNs included.
float geom_half_to_float(uint16_t h);
// Unit vector from an int16 octahedral pair; (0, 0, 1) when degenerate.
void geom_oct_decode(int16_t a, int16_t b, float out[3]);
// int16 position component in the box lo..hi: -32767 -> lo, 0 -> centre.
inline float geom_dequant_pos(int16_t s, float lo, float hi) {
    return (static_cast<float>(s) / 32767.0f * 0.5f + 0.5f) * (hi - lo) + lo;
}

// Decodes count file vertices (stride 20) into count * 12 floats.
void geom_decode_mode0(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out);
// Decodes count file vertices (stride 16) into count * 8 floats.
void geom_decode_mode1(const uint8_t* src, size_t count, const float lo[3], const float hi[3], float* out);
