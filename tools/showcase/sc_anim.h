// Building blocks of the showcase's scenes: materials, key tracks sampled
// from functions of the frame, cameras, lights.
#pragma once

#include <functional>

#include "demowriter/demo_writer.h"
#include "showcase/sc_math.h"

constexpr int SC_FPS = 30;
constexpr int SC_BEAT = 15;  // frames per beat at 120 BPM
constexpr int SC_BAR = 60;

// A material with a constant linear base colour (one colour key).
DwMaterial sc_mat(double r, double g, double b, double metallic, double roughness);
// An object of pool mesh `mesh`, one material per draw, standing still at p
// (rotated `yaw` radians about Z, scaled by s).
DwObject sc_obj(uint32_t mesh, const std::vector<DwMaterial>& mats, ScV3 p, double yaw = 0.0,
                double s = 1.0);
// A transform key from a position, a yaw-pitch-roll rotation (about Z, then
// the turned Y, then X) and a scale.
DwTrsKey sc_key(int32_t frame, ScV3 p, double yaw, double pitch, double roll, ScV3 scale);

// Samples fn(frame) -> key every `step` frames from f0 to f1 inclusive (the
// last frame always gets a key).
DwTrack sc_track(int f0, int f1, int step, const std::function<DwTrsKey(int)>& fn);

// A keyed camera: for every frame of [f0, f1] the view from eye to target.
// Appends to scene.camera (one key per frame, so a cut is exact).
void sc_camera(DwScene* s, int f0, int f1, const std::function<void(double, ScV3*, ScV3*)>& fn);
// A point light moving along pos(frame) with colour col(frame), keyed every `step` frames.
DwLight sc_light(int f0, int f1, int step, double radius, const std::function<ScV3(int)>& pos,
                 const std::function<ScV3(int)>& col);
// Layered stone in triplanar projection over the local box [lo, hi] (a box
// smaller than the mesh repeats the layers), tinted grey by `tint`.
DwMaterial sc_stone(const float lo[3], const float hi[3], double tint);
// The scene's environment: background map, lighting map (-1: the
// background's), the sun of sky `sun_sky` and its colour.
void sc_scene_env(DwScene* s, int bg, int light, int sun_sky, ScV3 sun_color);
// A cut at `frame` named `name`.
void sc_cut(DwScene* s, int frame, const char* name);
// Smooth 0..1 ease over [a, b].
double sc_ease(double a, double b, double x);
