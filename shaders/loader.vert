#version 330 core
// An axis-aligned rectangle from six vertex indices and no vertex buffer:
// triangles (0, 1, 2) and (2, 1, 3) of the corners (x, y) = (c & 1, c >> 1).

uniform vec4 u_rect;

void main() {
    int tri = gl_VertexID / 3;
    int slot = gl_VertexID % 3;
    int corner = tri == 0 ? slot : (slot == 0 ? 2 : (slot == 1 ? 1 : 3));
    vec2 uv = vec2(corner & 1, (corner >> 1) & 1);
    gl_Position = vec4(u_rect.xy + uv * u_rect.zw, 0.0, 1.0);
}
