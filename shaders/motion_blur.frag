#version 330 core
// Motion-blur gather: the resolved image averaged along each pixel's
// shutter-interval velocity. Silhouettes hand their motion to the background
// around them (dilation), but never the other way round, and samples that do
// not move themselves add nothing, so a static background stays sharp.

const float DILATE_RADIUS = 16.0;
const vec2 DILATE_DIRS[8] = vec2[8](vec2(1.0, 0.0), vec2(-1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, -1.0),
                                    vec2(1.0, 1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(-1.0, -1.0));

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

// Velocity and depth are NEAREST targets at the internal size, clamped to
// their edges: an explicit level-0 lookup reads the texel under a position
// (llvmpipe serves it faster than a texel fetch with the index computed here).
vec2 velocity_at(vec2 uv) {
    return textureLod(u_velocity, uv, 0.0).xy;
}

// Only the z and w rows of the inverse projection matter for the distance.
float linear_depth(vec2 uv) {
    float d = textureLod(u_depth, uv, 0.0).r;
    vec4 ndc = vec4(uv * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    float z = dot(vec4(u_inv_proj[0][2], u_inv_proj[1][2], u_inv_proj[2][2], u_inv_proj[3][2]), ndc);
    float w = dot(vec4(u_inv_proj[0][3], u_inv_proj[1][3], u_inv_proj[2][3], u_inv_proj[3][3]), ndc);
    return -z / w;
}

bool outside(vec2 uv) {
    return uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0;
}

void main() {
    vec2 uv = v_uv;
    float d0 = linear_depth(uv);
    vec2 v = velocity_at(uv);
    float len = length(v * u_screen_size);

    for (int k = 0; k < 8; ++k) {
        vec2 n = uv + DILATE_DIRS[k] * DILATE_RADIUS / u_screen_size;
        if (outside(n)) continue;
        float dn = linear_depth(n);
        if (!(dn <= d0 - 0.001)) continue;  // only neighbours in front
        if (d0 > 4.0 * dn) continue;        // a wall far in front of the sky
        vec2 vn = velocity_at(n);
        float ln = length(vn * u_screen_size);
        if (ln > len) {
            v = vn;
            len = ln;
        }
    }

    v *= u_shutter_scale;
    len = length(v * u_screen_size);
    if (len > u_max_pixels) {
        v *= u_max_pixels / max(len, 1e-4);
        len = u_max_pixels;
    }

    int steps = max(u_steps, 1);
    // Colour lookups are explicit level 0: the loops branch per pixel, where
    // implicit derivatives are undefined.
    vec4 centre = textureLod(u_color, uv, 0.0);
    if (steps == 1 || len < 0.5) {
        frag_color = centre;
        return;
    }

    // Interleaved gradient noise staggers the sample positions per pixel,
    // trading banding for fine noise.
    float j = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));

    vec3 sum = centre.rgb;
    float wsum = 1.0;
    for (int i = 0; i < steps; ++i) {
        float t = (float(i) + j) / float(steps);
        vec2 s = uv + v * (t + u_pos_offset);
        if (outside(s)) continue;
        vec2 vs = velocity_at(s) * u_shutter_scale;
        float w = clamp((length(vs * u_screen_size) - 0.5) / 0.5, 0.0, 1.0);
        if (w <= 0.0) continue;  // adds nothing: skip its depth and colour
        if (u_bleed_bias > 0.0) {
            float ds = linear_depth(s);
            if (ds > d0 + 0.01) w *= exp(-abs(ds - d0) * u_bleed_bias);
        }
        sum += textureLod(u_color, s, 0.0).rgb * w;
        wsum += w;
    }
    frag_color = vec4(sum / max(wsum, 1e-4), 1.0);
}
