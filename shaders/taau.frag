#version 330 core
// Temporal resolve and upscale: the bilinear current frame blended with the
// reprojected history, the history first clamped to the range of the 3x3
// low-resolution neighbourhood so that stale colours cannot ghost.

const float HISTORY_BLEND = 0.9;

in vec2 v_uv;

uniform sampler2D u_curr_color;
uniform sampler2D u_velocity;
uniform sampler2D u_history;
uniform vec2 u_low_size;
uniform int u_first_frame;

out vec4 frag_color;

void main() {
    vec3 curr = texture(u_curr_color, v_uv).rgb;
    if (u_first_frame != 0) {
        frag_color = vec4(curr, 1.0);
        return;
    }
    // Motion vectors are never averaged: take the texel under the pixel.
    ivec2 size = textureSize(u_velocity, 0);
    ivec2 texel = clamp(ivec2(floor(v_uv * vec2(size))), ivec2(0), size - 1);
    vec2 vel = texelFetch(u_velocity, texel, 0).rg;
    vec2 prev = v_uv - vel;
    bool offscreen = prev.x < 0.0 || prev.x > 1.0 || prev.y < 0.0 || prev.y > 1.0;

    vec2 t = 1.0 / u_low_size;
    vec3 nmin = curr;
    vec3 nmax = curr;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            vec3 s = texture(u_curr_color, v_uv + vec2(dx, dy) * t).rgb;
            nmin = min(nmin, s);
            nmax = max(nmax, s);
        }
    }
    vec3 hist = texture(u_history, prev).rgb;
    vec3 clamped = clamp(hist, nmin, nmax);
    float w = offscreen ? 0.0 : HISTORY_BLEND;
    frag_color = vec4(mix(curr, clamped, w), 1.0);
}
