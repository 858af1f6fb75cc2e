#version 330 core
// Screen-space ambient occlusion from the depth pre-pass: 24 hemisphere
// samples around a normal reconstructed from depth, rotated per pixel by a
// 4x4 noise tile.

const int KERNEL_SIZE = 24;
const float RADIUS = 0.5;
const float BIAS = 0.025;

in vec2 v_uv;

uniform sampler2D u_depth_tex;
uniform sampler2D u_noise_tex;
uniform mat4 u_proj;
uniform mat4 u_inv_proj;
uniform vec2 u_screen_size;
uniform vec3 u_samples[KERNEL_SIZE];

out vec4 frag_color;

vec3 reconstruct(vec2 uv) {
    float d = texture(u_depth_tex, uv).r;
    vec4 p = u_inv_proj * vec4(uv * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

void main() {
    if (texture(u_depth_tex, v_uv).r >= 0.9999) {
        frag_color = vec4(1.0);
        return;
    }
    vec3 p = reconstruct(v_uv);
    vec3 dx = reconstruct(v_uv + vec2(1.0 / u_screen_size.x, 0.0)) - p;
    vec3 dy = reconstruct(v_uv + vec2(0.0, 1.0 / u_screen_size.y)) - p;
    vec3 n = normalize(cross(dx, dy));

    vec3 r = normalize(texture(u_noise_tex, v_uv * u_screen_size / 4.0).xyz * 2.0 - 1.0);
    vec3 t = normalize(r - n * dot(r, n));
    vec3 b = cross(n, t);

    float occlusion = 0.0;
    for (int i = 0; i < KERNEL_SIZE; ++i) {
        vec3 s = u_samples[i];
        vec3 q = p + (t * s.x + b * s.y + n * s.z) * RADIUS;
        vec4 c = u_proj * vec4(q, 1.0);
        vec2 suv = c.xy / c.w * 0.5 + 0.5;
        float z = reconstruct(suv).z;
        float range = smoothstep(0.0, 1.0, RADIUS / (abs(p.z - z) + 0.001));
        if (z >= q.z + BIAS) occlusion += range;
    }
    float ao = 1.0 - occlusion / float(KERNEL_SIZE);
    frag_color = vec4(ao, ao, ao, 1.0);
}
