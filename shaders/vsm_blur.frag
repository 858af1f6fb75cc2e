#version 330 core
// One axis of a separable 9-tap Gaussian over the shadow moments.

in vec2 v_uv;

uniform sampler2D u_src;
uniform vec2 u_dir;

out vec4 frag_color;

const float WEIGHTS[5] = float[](0.2270, 0.1945, 0.1216, 0.0541, 0.0162);

void main() {
    vec2 m = WEIGHTS[0] * texture(u_src, v_uv).rg;
    for (int i = 1; i < 5; ++i) {
        vec2 off = float(i) * u_dir;
        m += WEIGHTS[i] * (texture(u_src, v_uv + off).rg + texture(u_src, v_uv - off).rg);
    }
    frag_color = vec4(m, 0.0, 1.0);
}
