#version 330 core
// Motion-blur gather. Until the gather lands this stage shows the resolved
// image unchanged; the uniforms are those the blur pass sets.

in vec2 v_uv;

uniform sampler2D u_color;
uniform sampler2D u_velocity;
uniform sampler2D u_depth;
uniform int u_steps;
uniform float u_max_pixels;
uniform float u_bleed_bias;
uniform float u_pos_offset;
uniform float u_shutter_scale;
uniform vec2 u_screen_size;
uniform mat4 u_inv_proj;

out vec4 frag_color;

void main() {
    frag_color = texture(u_color, v_uv);
}
