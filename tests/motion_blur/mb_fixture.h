// Writer-made scenes for the motion-blur renders, and read-backs of the
// pipeline's own textures (resolved image, blurred image, velocity target).
#pragma once

#include <string>
#include <vector>

#include "render/render_harness.h"

namespace mb_test {

// Pixels per world unit at depth 5 in front of the writer's default camera
// (vertical field of view 0.8) in the render harness's window.
double px_per_unit_at_5(void);

// The shutter settings a scene asks for.
struct Shutter {
    int enabled = 1;
    int steps = 16;
    float shutter = 1.0f;
    int position = 1;
    float bleed_bias = 0.0f;
    float max_pixels = 64.0f;
};

// A dark static wall at depth 8 filling the window and a bright 3 x 2 quad at
// depth 5 moving along +x at `speed` units per frame (centred at frame 10).
DwScene& add_moving_quad_scene(DwDemo* d, const Shutter& mb, float speed);

// Two walls at depth 5 meeting at x = 0 (dark left, bright right), seen by a
// camera panning along +x at `speed` units per frame.
DwScene& add_pan_scene(DwDemo* d, const Shutter& mb, float speed);

// A demo with the pool meshes the scenes use and no scenes yet.
DwDemo base_demo(void);

// Numbers from the script state: the value of a Lua expression.
double lua_number(const std::string& expr);

// RGBA floats of a 2D texture (bottom row first), and its size.
std::vector<float> read_rgba(unsigned tex, int* w, int* h);
// RG floats of the velocity target.
std::vector<float> read_velocity(int* w, int* h);
// The texture the last resolve wrote and the blur target.
unsigned resolved_tex(void);
unsigned blurred_tex(void);

// Sets the user's switch: "nil", "true" or "false".
void set_user_switch(const char* value);

}  // namespace mb_test
