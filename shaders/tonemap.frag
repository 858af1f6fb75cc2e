#version 330 core
// Display transform of the linear HDR image: exposure, contrast about
// mid-grey, saturation, gamma and a dither. The output stays linear; the
// sRGB window framebuffer encodes it on write.

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

in vec2 v_uv;

uniform sampler2D u_hdr_tex;
uniform float u_param_exposure;
uniform float u_param_saturation;
uniform float u_param_contrast;
uniform float u_param_gamma;

out vec4 frag_color;

float dither_noise(vec2 co) {
    float p = fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453);
    float q = fract(sin(dot(co, vec2(39.346, 11.135))) * 83474.3871);
    return p + q - 1.0;
}

void main() {
    vec3 c = texture(u_hdr_tex, v_uv).rgb * u_param_exposure;
    c = max(c, 0.0);
    c = 0.18 * pow(c / 0.18, vec3(u_param_contrast));
    float l = dot(c, LUMA);
    c = mix(vec3(l), c, u_param_saturation);
    c = clamp(c, 0.0, 1.0);
    c = pow(c, vec3(1.0 / u_param_gamma));
    c = clamp(c + dither_noise(gl_FragCoord.xy) / 255.0, 0.0, 1.0);
    frag_color = vec4(c, 1.0);
}
