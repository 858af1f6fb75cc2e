#version 410 core
// The scene probe's lighting, one cube face at a time (the face's pixels are
// its texels, row 0 first): the irradiance (mode 0) and the GGX-prefiltered
// reflections (mode 1) of the probe cube, whose mip chain is the box-filtered
// pyramid of what the probe saw.
//
// Irradiance is an exact sum, no sampling: every texel of level
// u_src_level of the probe, its radiance x max(N.L, 0) x its solid angle,
// over the same sum of the weights (the cosine-weighted mean radiance, as the
// sky's irradiance cube holds). The lobe is half the sphere: the probe's
// light is smooth enough for it at 8 x 8 a face.
//
// Reflections: filtered importance sampling with PREFILTER_SAMPLES GGX samples
// (Hammersley) per texel, view along the normal, each read from the pyramid
// level whose texels cover about the sample's share of the lobe (its solid
// angle 1 / (count x pdf) against a base texel's), weighted by N.L. The
// probe holds no sun (it is a lamp, drawn by the shading), so a lit spot is
// at most a highlight seen in the probe, which the level choice spreads.
// Roughness 0 copies the probe.

const float PI = 3.14159265;
const int PREFILTER_SAMPLES = 64;

in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

uniform samplerCube u_src;
uniform int u_face;           // 0 .. 5, GL order (+X, -X, +Y, -Y, +Z, -Z)
uniform int u_mode;           // 0 irradiance, 1 reflections
uniform float u_roughness;    // mode 1
uniform int u_src_level;      // mode 0: the level summed
uniform float u_src_size;     // the probe's level-0 size
uniform float u_src_max_lod;  // its last level

// The direction of face coordinates (s, t) in [-1, 1] (GL's cube layout).
vec3 face_dir(int face, float s, float t) {
    if (face == 0) return vec3(1.0, -t, -s);
    if (face == 1) return vec3(-1.0, -t, s);
    if (face == 2) return vec3(s, 1.0, t);
    if (face == 3) return vec3(s, -1.0, -t);
    if (face == 4) return vec3(s, -t, 1.0);
    return vec3(-s, -t, -1.0);
}

vec3 irradiance(vec3 n) {
    int size = int(u_src_size) >> u_src_level;
    float texel = 2.0 / float(size);
    float lod = float(u_src_level);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int face = 0; face < 6; ++face) {
        for (int y = 0; y < size; ++y) {
            float t = (float(y) + 0.5) * texel - 1.0;
            for (int x = 0; x < size; ++x) {
                float s = (float(x) + 0.5) * texel - 1.0;
                vec3 d = face_dir(face, s, t);
                float r2 = dot(d, d);
                float cosine = dot(n, d) * inversesqrt(r2);
                if (cosine <= 0.0) continue;
                // Solid angle of the texel: its area over r^3.
                float w = cosine * texel * texel * inversesqrt(r2 * r2 * r2);
                sum += textureLod(u_src, d, lod).rgb * w;
                weight += w;
            }
        }
    }
    return weight > 0.0 ? sum / weight : vec3(0.0);
}

vec2 hammersley(uint i, uint count) {
    return vec2(float(i) / float(count), float(bitfieldReverse(i)) * 2.3283064365386963e-10);
}

vec3 reflections(vec3 n, float roughness) {
    if (roughness <= 0.0) return textureLod(u_src, n, 0.0).rgb;
    float alpha = roughness * roughness;
    float alpha2 = alpha * alpha;
    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    float texel_solid_angle = 4.0 * PI / (6.0 * u_src_size * u_src_size);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (uint i = 0u; i < uint(PREFILTER_SAMPLES); ++i) {
        vec2 xi = hammersley(i, uint(PREFILTER_SAMPLES));
        float phi = 2.0 * PI * xi.x;
        float cos_theta = sqrt((1.0 - xi.y) / (1.0 + (alpha2 - 1.0) * xi.y));
        float sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
        vec3 h = tx * (cos(phi) * sin_theta) + ty * (sin(phi) * sin_theta) + n * cos_theta;
        vec3 l = 2.0 * dot(n, h) * h - n;
        float ndotl = dot(n, l);
        if (ndotl <= 0.0) continue;
        // With the view along the normal, pdf(l) = D(h) / 4.
        float dd = cos_theta * cos_theta * (alpha2 - 1.0) + 1.0;
        float pdf = alpha2 / (PI * dd * dd) * 0.25;
        float sample_solid_angle = 1.0 / (float(PREFILTER_SAMPLES) * pdf + 0.0001);
        float lod = clamp(0.5 * log2(sample_solid_angle / texel_solid_angle), 0.0, u_src_max_lod);
        sum += textureLod(u_src, l, lod).rgb * ndotl;
        weight += ndotl;
    }
    return weight > 0.0 ? sum / weight : vec3(0.0);
}

void main() {
    vec2 st = v_uv * 2.0 - 1.0;
    vec3 n = normalize(face_dir(u_face, st.x, st.y));
    frag_color = vec4(u_mode == 0 ? irradiance(n) : reflections(n, u_roughness), 1.0);
}
