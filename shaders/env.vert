#version 330 core
// The background on the far plane, so that it only fills pixels no mesh
// wrote.

#include "fullscreen.glsl"

void main() { fullscreen_triangle(1.0); }
