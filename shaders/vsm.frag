#version 330 core
// Sun variance shadow map: the first two moments of window depth.

out vec4 frag_color;

void main() {
    float d = gl_FragCoord.z;
    frag_color = vec4(d, d * d, 0.0, 1.0);
}
