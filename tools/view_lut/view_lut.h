// The view-transform table the tonemap pass reads: Blender's display views
// (Filmic with each of its contrast looks) baked from OpenColorIO at build
// time, so the player carries no colour-management library.
//
// Layout of the file (little-endian): the header below, then half floats,
// RGB, display-encoded (sRGB code values 0..1) for every look L, input green
// g, blue b, red r in that order. A pixel row of the table texture is one
// (L, g) pair and holds the N blue slices side by side, each N reds wide:
// texel (b * N + r, L * N + g). The input of the grid is a per-channel log2
// shaper: s = (log2(x) - lo) / (hi - lo), clamped to [0, 1].
#pragma once

#include <cstdint>

struct ViewLutHeader {
    char magic[4];     // "NVL1"
    int32_t size;      // N, grid points per axis
    int32_t looks;     // tables, in VIEW_LUT_LOOKS order
    float lo, hi;      // shaper range in stops (log2 of scene-linear values)
};

enum { VIEW_LUT_SIZE = 33, VIEW_LUT_LOOK_COUNT = 8 };

// Filmic's looks as the scalar track "view_look" numbers them (0: none).
// These are the names in Blender's colour configuration.
extern const char* const VIEW_LUT_LOOKS[VIEW_LUT_LOOK_COUNT];

// Filmic's own log allocation, so that the grid points fall on its samples.
const float VIEW_LUT_LO = -12.473931188f;
const float VIEW_LUT_HI = 12.526068812f;
