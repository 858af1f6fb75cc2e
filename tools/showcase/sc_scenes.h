// The showcase demo: six scenes on a 64-second timeline at 30 frames per
// second, cut to a 120 BPM track (a beat is 15 frames, a bar 60).
#pragma once

#include "demowriter/demo_writer.h"

enum ScScene {
    SC_SCENE_HORIZON = 0,  // a valley at sunset, the sky fading in
    SC_SCENE_ATELIER,      // materials in a studio, a morphing sculpture
    SC_SCENE_PLAZA,        // a dancing crowd under a midday sun
    SC_SCENE_ABOVE,        // the same crowd, orthographic from above
    SC_SCENE_BANNERS,      // banners and a rippling pond
    SC_SCENE_FINALE,       // spinning rings, motion blur, fade to black
    SC_SCENE_COUNT
};

enum {
    SC_DEMO_BARS = 32,
    SC_DEMO_FRAMES = 32 * 60,  // 1920 frames, 64 seconds
};

// Fills *d with the whole demo: pools, scenes, strips. False when an image
// or the vertex animation fails to encode.
bool sc_build_demo(DwDemo* d);

// Scene builders (each appends one scene to d->scenes, in ScScene order).
void sc_scene_horizon(DwDemo* d);
void sc_scene_atelier(DwDemo* d);
void sc_scene_plaza(DwDemo* d, bool from_above);
void sc_scene_banners(DwDemo* d);
void sc_scene_finale(DwDemo* d);
