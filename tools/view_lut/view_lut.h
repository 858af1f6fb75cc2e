// The view-transform table the tonemap pass reads: Blender's Filmic view
// with each of its contrast looks, baked from OpenColorIO at build time, so
// the player carries no colour-management library.
//
// Blender shows a scene-linear colour x through Filmic as
//     C(F(x))                 without a look,
//     C(F(G_look(F(x))))      with one,
// where F is Filmic's log encoding (a per-channel log2 allocation, then a 3D
// desaturation: the one part that mixes channels), G_look the look's curve
// back to scene-linear values, and C the view's curve to display codes. The
// table holds F once as a 3D grid and C and every G as curves, so each
// steep curve is a 1D table and only F, which is smooth, is a 3D one.
//
// Layout of the file (little-endian): the header, then half floats, RGBA
// (alpha 1):
//   - F: N^3 texels, output Filmic log codes; for input green g, blue b,
//     red r in that order. Texture: texel (b * N + r, g), N*N x N.
//   - curves: `curve_len` texels per row; row 0 C (code to display code),
//     row L = 1 .. looks-1 G of look L, given as F's input coordinate
//     (below). Texture: curve_len x looks.
// F's input coordinate is the per-channel log2 shaper
// s = (log2(x) - lo) / (hi - lo), clamped to [0, 1]; the curves are indexed
// by the code over [code_lo, code_hi], which holds [0, 1] and every code F
// gives (F leaves [0, 1] for saturated colours, and a look without a curve
// of its own passes those codes on).
#pragma once

#include <cstdint>

struct ViewLutHeader {
    char magic[4];      // "NVL2"
    int32_t size;       // N, grid points per axis of F
    int32_t looks;      // VIEW_LUT_LOOK_COUNT: row 0 is C, row L (L >= 1) G of look L
    int32_t curve_len;  // texels per curve
    float lo, hi;       // F's shaper range in stops
    float code_lo, code_hi;  // the curves' input range: every code F gives
};

enum { VIEW_LUT_SIZE = 65, VIEW_LUT_LOOK_COUNT = 8, VIEW_LUT_CURVE_LEN = 2048 };

// Filmic's looks as the scalar track "view_look" numbers them (0: none).
// These are the names in Blender's colour configuration.
extern const char* const VIEW_LUT_LOOKS[VIEW_LUT_LOOK_COUNT];

// Filmic's own log allocation, so that the grid points fall on its samples.
const float VIEW_LUT_LO = -12.473931188f;
const float VIEW_LUT_HI = 12.526068812f;
