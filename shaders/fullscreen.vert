#version 330 core
// The vertex stage of every full-viewport pass (blurs, occlusion, resolve,
// motion blur, tonemap).

#include "fullscreen.glsl"

void main() { fullscreen_triangle(0.0); }
