// The sun of an HDR sky: a small region far brighter than the rest of an
// equirectangular map (Z up, row 0 at the zenith, u = -atan2(y, x) / 2 pi +
// 0.5), found so the importer can light it as the scene's sun and take it
// out of the map used for image-based lighting.
#pragma once

#include <cstdint>

#include "demowriter/demo_writer.h"

struct ImpSkySun {
    bool found = false;
    float dir[3] = {0, 0, 0};         // unit direction towards the sun
    float irradiance[3] = {0, 0, 0};  // its light on a surface facing it: the region's radiance
                                      // above the sky around it, integrated over solid angle
    float solid_angle = 0.0f;         // of the region, steradians
    float radius_deg = 0.0f;          // the disc of that solid angle
    int32_t texels = 0;
};

// The peak must be this many times the map's median luminance.
#define IMP_SUN_MIN_CONTRAST 100.0
// Larger bright regions (about 4.6 degrees of radius) are lit sky, not a sun.
#define IMP_SUN_MAX_SOLID_ANGLE 0.02f

// Finds the sun of a w x h map of 3 floats per texel: the texels connected
// to the brightest one whose luminance is above the geometric mean of that
// peak and the median. With `remove`, those texels take the mean of the
// texels bordering the region (the sky behind the sun), so the sun's light
// is carried once, by `irradiance`. False (and the map untouched) when there
// is no sun.
bool imp_find_sky_sun(float* rgb, int w, int h, bool remove, ImpSkySun* out);
