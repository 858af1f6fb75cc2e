#version 330 core
// Display transform of the linear HDR image: exposure, contrast about
// mid-grey, saturation, gamma and a dither. The output stays linear; the
// sRGB window framebuffer encodes it on write.
//
// A scene that carries Blender's view transform (the "view_*" scene tracks)
// is shown as Blender shows it instead: 2^exposure on scene-linear values,
// the view (Standard: the sRGB encoding of the clipped value; Filmic: the
// table baked from Blender's colour configuration), then
// 1/gamma on the display codes, which the output decodes again so that the
// framebuffer's encoding gives them back.

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

in vec2 v_uv;

uniform sampler2D u_hdr_tex;
uniform float u_param_exposure;
uniform float u_param_saturation;
uniform float u_param_contrast;
uniform float u_param_gamma;

uniform int u_view_transform;     // 0 the plain transform above, 1 Standard, 2 Filmic
uniform int u_view_look;          // Filmic's look, 0 none
uniform float u_view_exposure;    // stops
uniform float u_view_gamma;
uniform sampler2D u_view_lut;     // Filmic's log encoding F: N blue slices of N x N (red x green)
uniform sampler2D u_view_curves;  // row 0 the view's curve C, row L look L's curve G
uniform vec2 u_view_lut_range;    // F's shaper: log2 of its first and last grid values
uniform vec2 u_view_code_range;   // the curves' input codes: first and last texel

out vec4 frag_color;

float dither_noise(vec2 co) {
    float p = fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453);
    float q = fract(sin(dot(co, vec2(39.346, 11.135))) * 83474.3871);
    return p + q - 1.0;
}

vec3 srgb_encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

vec3 srgb_decode(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

// Trilinear lookup of F on its log2 grid: bilinear within a blue slice,
// linear between the two slices around the value.
vec3 log_encode(vec3 c) {
    float n = float(textureSize(u_view_lut, 0).y);
    vec3 s = clamp((log2(max(c, vec3(1e-30))) - u_view_lut_range.x) / (u_view_lut_range.y - u_view_lut_range.x),
                   0.0, 1.0);
    vec3 g = s * (n - 1.0);
    float b0 = floor(g.b);
    float b1 = min(b0 + 1.0, n - 1.0);
    vec2 size = vec2(n * n, n);
    vec3 lo = texture(u_view_lut, vec2(b0 * n + g.r + 0.5, g.g + 0.5) / size).rgb;
    vec3 hi = texture(u_view_lut, vec2(b1 * n + g.r + 0.5, g.g + 0.5) / size).rgb;
    return mix(lo, hi, g.b - b0);
}

// A curve of the table on each channel of a code.
vec3 curve(vec3 code, int row) {
    vec2 size = vec2(textureSize(u_view_curves, 0));
    vec3 t = clamp((code - u_view_code_range.x) / (u_view_code_range.y - u_view_code_range.x), 0.0, 1.0);
    vec3 x = (t * (size.x - 1.0) + 0.5) / size.x;
    float y = (float(row) + 0.5) / size.y;
    return vec3(texture(u_view_curves, vec2(x.r, y)).r, texture(u_view_curves, vec2(x.g, y)).g,
                texture(u_view_curves, vec2(x.b, y)).b);
}

// Blender's Filmic: C(F(x)), or with a look C(F(G(F(x)))), G given as F's
// shaper coordinate (tools/view_lut/view_lut.h).
vec3 filmic(vec3 c) {
    vec3 code = log_encode(c);
    if (u_view_look > 0) {
        vec3 s = curve(code, u_view_look);
        code = log_encode(exp2(mix(vec3(u_view_lut_range.x), vec3(u_view_lut_range.y), s)));
    }
    return curve(code, 0);
}

void main() {
    vec3 c = texture(u_hdr_tex, v_uv).rgb * u_param_exposure;
    c = max(c, 0.0);
    if (u_view_transform > 0) c *= exp2(u_view_exposure);
    c = 0.18 * pow(c / 0.18, vec3(u_param_contrast));
    float l = dot(c, LUMA);
    c = mix(vec3(l), c, u_param_saturation);
    if (u_view_transform <= 0) {
        c = clamp(c, 0.0, 1.0);
        c = pow(c, vec3(1.0 / u_param_gamma));
        c = clamp(c + dither_noise(gl_FragCoord.xy) / 255.0, 0.0, 1.0);
        frag_color = vec4(c, 1.0);
        return;
    }
    vec3 d = u_view_transform == 2 ? filmic(c) : srgb_encode(c);
    d = pow(clamp(d, 0.0, 1.0), vec3(1.0 / max(u_view_gamma * u_param_gamma, 0.001)));
    d = clamp(d + dither_noise(gl_FragCoord.xy) / 255.0, 0.0, 1.0);
    frag_color = vec4(srgb_decode(d), 1.0);
}
