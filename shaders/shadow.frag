#version 330 core
// Point-light cube face: the world distance from the light, in red. The
// depth test keeps the nearest surface.

in vec3 v_world_pos;

uniform vec3 u_shadow_light_pos;

out vec4 frag_color;

void main() {
    frag_color = vec4(length(v_world_pos - u_shadow_light_pos), 0.0, 0.0, 1.0);
}
