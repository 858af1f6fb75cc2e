#version 330 core
// One triangle over the whole viewport, on the far plane, so that the
// background only fills pixels no mesh wrote.

out vec2 v_uv;

void main() {
    v_uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(v_uv * 2.0 - 1.0, 1.0, 1.0);
}
