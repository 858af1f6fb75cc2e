// What a scene takes from its Blender world and colour management: the
// opt-in to the direct sun, the view transform as scene scalar tracks, and
// an environment map turned about the vertical axis.
#pragma once

#include <cstdint>
#include <string>

#include "demowriter/demo_writer.h"

// Blender's colour management of one scene (the timeline's "view" key).
struct ImpView {
    int transform = 0;     // 0 none (the player's own tonemap), 1 Standard, 2 Filmic
    int look = 0;          // Filmic's look, 0 none (see view_lut.h's order)
    float exposure = 0.0f; // stops, applied to scene-linear values
    float gamma = 1.0f;    // display gamma
};

// Gives the scene the "sun_light" track (one key of 1 at `frame`) that makes
// the player light surfaces with the scene's sun, unless the scene already
// carries one.
void imp_opt_in_sun(DwScene* sc, int32_t frame);

// Gives the scene the "bounce_light" track (one key of 1 at `frame`) that
// makes the player light it with the light its own surfaces reflect, as
// Blender's renderers do, unless the scene already carries one.
void imp_opt_in_bounce(DwScene* sc, int32_t frame);

// Gives the scene a second sun, lit like the first with a shadow of its own:
// the scalar tracks "sun2_dir_x/y/z" (the direction its light travels) and
// "sun2_color_r/g/b" (the irradiance it gives a surface facing it), one key
// each at `frame`.
void imp_second_sun(DwScene* sc, int32_t frame, const float dir[3], const float irradiance[3]);

// The view's scalar tracks ("view_transform", "view_look", "view_exposure",
// "view_gamma"), one key each at `frame`; a track the scene already carries
// (an animated exposure, say) is kept.
void imp_view_tracks(const ImpView& view, DwScene* sc, int32_t frame);

// Reads a view transform's and a look's names as Blender shows them. False
// when the name is not one the player knows.
bool imp_view_transform_of(const std::string& name, int* out);
bool imp_view_look_of(const std::string& name, int* out);

// Turns an equirectangular map (w x h RGB floats) by `radians` about the
// vertical axis, as a rotation of the lookup vector before the texture turns
// what the texture shows: the direction at azimuth phi then shows what was at
// phi + radians. Columns move by a fraction of the width, blended linearly.
void imp_env_turn(float* rgb, int w, int h, double radians);
