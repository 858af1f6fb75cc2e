#version 330 core
// 5x5 box blur of the raw occlusion (red channel).

in vec2 v_uv;

uniform sampler2D u_ssao_input;
uniform vec2 u_texel_size;

out vec4 frag_color;

void main() {
    float sum = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += texture(u_ssao_input, v_uv + vec2(x, y) * u_texel_size).r;
    float ao = sum / 25.0;
    frag_color = vec4(ao, ao, ao, 1.0);
}
