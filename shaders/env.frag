#version 330 core
// The environment behind the meshes: a perspective view ray per pixel into
// the equirectangular map, and the motion vector of a point at infinity.

const float PI = 3.14159265;
const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

in vec2 v_uv;

uniform sampler2D u_env_tex;
uniform mat4 u_inv_view;
uniform mat4 u_prev_vp;
uniform float u_fov;
uniform float u_aspect;
uniform float u_env_bg_strength;
uniform float u_param_env_bg_exposure;
uniform vec3 u_env_bg_transform;

layout(location = 0) out vec4 frag_color;
layout(location = 1) out vec2 frag_velocity;

// Triangular-distribution noise in [-1, 1] per pixel.
float dither_noise(vec2 co) {
    float p = fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453);
    float q = fract(sin(dot(co, vec2(39.346, 11.135))) * 83474.3871);
    return p + q - 1.0;
}

void main() {
    vec2 ndc = v_uv * 2.0 - 1.0;
    float h = tan(u_fov * 0.5);
    vec3 ray = normalize(vec3(ndc.x * u_aspect * h, ndc.y * h, -1.0));
    vec3 dir = normalize((u_inv_view * vec4(ray, 0.0)).xyz);
    if (u_env_bg_transform != vec3(0.0)) dir = normalize(dir * u_env_bg_transform);

#ifdef VELOCITY_ONLY
    // Built for strength 0 (the motion-blur velocity refresh), which shows
    // black: only the motion vector is wanted.
    frag_color = vec4(0.0, 0.0, 0.0, 1.0);
#else
    // Strength 0 shows black: skip the map lookup.
    if (u_env_bg_strength == 0.0) {
        frag_color = vec4(0.0, 0.0, 0.0, 1.0);
    } else {
        vec2 uv = vec2(-atan(dir.y, dir.x) / (2.0 * PI) + 0.5, acos(clamp(dir.z, -1.0, 1.0)) / PI);
        vec3 color = textureLod(u_env_tex, uv, 0.0).rgb;
        float lum = max(dot(color, LUMA), 0.001);
        color += dither_noise(gl_FragCoord.xy) * lum / 255.0;
        frag_color = vec4(color * u_env_bg_strength * u_param_env_bg_exposure, 1.0);
    }
#endif

    // A direction on or behind the previous camera's image plane has no
    // previous screen position; it is reported as still rather than divided
    // by a clip w of zero.
    vec4 c = u_prev_vp * vec4(dir, 0.0);
    if (c.w > 1e-6) {
        vec2 prev = c.xy / c.w * 0.5 + 0.5;
        frag_velocity = v_uv - prev;
    } else {
        frag_velocity = vec2(0.0);
    }
}
