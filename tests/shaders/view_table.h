// The view-transform table as the scripts upload it, the chart of linear
// values the view-transform checks use, and one draw of the tonemap program
// over a row of values; shared by the shader test and the Blender probe.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "view_lut/view_lut.h"

struct ViewTable {
    ViewLutHeader h;
    GLuint grid = 0, curves = 0;  // F and the curves
};

// The build's table (build/generated/view_lut.bin); false when missing or
// not of its own size.
bool load_view_table(ViewTable* t);

// A grey ramp in quarter stops from 2^-10 to 2^+8, then colours of fourteen
// hues at three saturations on every second stop: RGB triples.
std::vector<float> chart();

// The display codes (sRGB-encoded output, 0..1) of linear RGB `rgb` through
// `prog` (the tonemap program) with the given view transform and every
// tuning parameter at 1.
std::vector<float> through_tonemap(GLuint prog, const ViewTable& table, const std::vector<float>& rgb, int transform,
                                   int look, float exposure, float gamma);
