// Shared vector and matrix helpers, and the evaluation of key tracks.
//
// Matrices are 16 floats, column-major (element 4c + r), translation in 12..14.
// Track evaluation: hold the first/last key outside the track, otherwise blend
// the two keys that bracket the frame element by element. Tracks must be in
// ascending frame order; the functions do not check it, but never read
// outside keys[0..count-1] whatever the order or the frame (NaN included).
// Nothing here allocates.
#pragma once

#include "base/demo.h"

// out = identity.
void mat4_identity(float out[16]);
// out = a x b (column vectors). out may alias a or b. The result comes first,
// as in the scripts' nivra_mat4_ functions, which are these.
void mat4_mul(float out[16], const float a[16], const float b[16]);
// out (3 floats) = the translation part of a x column 3 of b, i.e. a x (b12, b13, b14, b15).
void mat4_mul_translation(float out[3], const float a[16], const float b[16]);

// Matrix track: 16 floats into out. count <= 0 writes the identity.
void interpolate_keys(const MatrixKey* keys, int count, float frame, float out[16]);
// The same, searching from segment `hint` (the result of an earlier call; -1
// for none) so that a second frame near the first costs no bisection.
// Returns the segment it blended, -1 when it held an end key.
int interpolate_keys_near(const MatrixKey* keys, int count, float frame, int hint, float out[16]);
// Colour track: RGBA into out. count <= 0 writes (1, 1, 1, 1).
void interpolate_color_keys(const ColorKey* keys, int count, float frame, float out[4]);
// Light track: position (matrix elements 12..14) and colour, 3 floats each.
// Outside (first frame, last frame) exclusive it holds the last key when the
// frame is at or past the last key, else the first. count <= 0 writes zeros.
void interpolate_light(const LightKey* keys, int count, float frame, float out_pos[3],
                       float out_color[3]);
// Scalar track: count <= 0 yields 0.0.
float interpolate_scalar_keys(const ScalarKey* keys, int count, float frame);

// Caller-packed tracks with float key times: 17 floats per matrix key (time,
// 16 elements) and 5 per colour key (time, r, g, b, a). count <= 0 writes
// sixteen zeros (matrix) or (1, 1, 1, 1) (colour).
void interpolate_float_keys(const float* keys, int count, float frame, float out[16]);
void interpolate_float_color_keys(const float* keys, int count, float frame, float out[4]);
