// Expression-driven transforms: a base location, rotation and scale with up
// to nine channel expressions of the frame, each replacing one component.
#pragma once

#include "base/demo.h"

// Evaluates every channel of `driver` at `frame` and writes translation x Rz x
// Ry x Rx x scale (16 floats, column-major) to out. Channel counts outside
// 0..9 read as the nearest bound; targets outside 0..8 are evaluated and
// dropped. Expression text is read up to its NUL or its 127th character,
// whichever comes first. Allocates nothing.
void driver_evaluate(const CameraDriver* driver, float frame, float out[16]);

// Evaluates one NUL-terminated expression with the variable "frame" bound to
// `frame`. Malformed text never fails: an unreadable primary yields 0 and ends
// the evaluation, and the rest of the text is ignored.
float driver_expr_eval(const char* text, float frame);
