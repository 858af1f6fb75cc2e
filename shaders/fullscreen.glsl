// One triangle over the whole viewport, from the vertex index alone, at
// depth z in normalised device coordinates; v_uv runs 0..1 over the viewport.

out vec2 v_uv;

void fullscreen_triangle(float z) {
    v_uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(v_uv * 2.0 - 1.0, z, 1.0);
}
