#version 330 core
// Depth only: the pre-pass of the ambient occlusion writes no colour.

void main() {
}
