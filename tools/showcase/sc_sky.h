// The showcase's environment maps: procedural HDR skies, linear radiance,
// encoded as 12-bit Reinhard AVIF. Each carries the direction its sun's
// light travels and the sun's colour.
#pragma once

#include <vector>

#include "demowriter/demo_writer.h"

enum ScSky {
    SC_SKY_SUNSET = 0,  // low orange sun, purple clouds
    SC_SKY_DAY,         // clear blue sky, bright high sun
    SC_SKY_STUDIO,      // dark room lit by soft boxes
    SC_SKY_COUNT
};

// Builds the three maps (width x width/2 texels each). False on encoder failure.
bool sc_make_skies(int width, std::vector<DwEnv>* out);
// The direction the light of a sky's sun travels (from the sun downwards).
void sc_sky_sun_dir(int sky, float out[3]);
