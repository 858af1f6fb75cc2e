#version 410 core
// Metallic-roughness shading of the main colour pass: point lights with soft
// cube-map shadows, image-based lighting (SH or cube irradiance plus a
// prefiltered and a sharp reflection), the sun (darkening the sky's diffuse
// light in its shadow, or lighting directly when the demo asks for it), a
// second directly lit sun and ambient occlusion. A scene that asks for bounce
// light takes its image-based light from a probe rendered from the scene.
// Writes linear HDR colour and the screen-space motion vector.

const int MAX_LIGHTS = NIVRA_MAX_LIGHTS;  // the host's compiler defines it
const float PI = 3.14159265;
const int PCF_SAMPLES = 20;

in vec3 v_normal;
in vec3 v_world_pos;
in vec2 v_texcoord;
in vec3 v_tangent;
in float v_bitangent_sign;
in vec4 v_inst_color;
in vec3 v_local_pos;
flat in mat3 v_inst_model3;
in vec4 v_curr_clip;
in vec4 v_prev_clip;

layout(location = 0) out vec4 frag_color;
layout(location = 1) out vec2 frag_velocity;

uniform int u_light_count;
uniform vec3 u_light_pos[MAX_LIGHTS];
uniform vec3 u_light_color[MAX_LIGHTS];
uniform float u_light_radius[MAX_LIGHTS];

uniform sampler2D u_base_color_tex;
uniform int u_has_texture;
uniform sampler2D u_normal_tex;
uniform int u_has_normal_map;
uniform int u_normal_map_space;
uniform sampler2D u_metallic_tex;
uniform int u_has_metallic_tex;
uniform sampler2D u_roughness_tex;
uniform int u_has_roughness_tex;
uniform float u_metallic;
uniform float u_roughness;
uniform float u_specular_level;
uniform int u_reflection_normal;
uniform int u_uv_mode;
uniform int u_triplanar;
uniform sampler2D u_triplanar_tex_xz;
uniform sampler2D u_triplanar_tex_yz;
uniform vec3 u_triplanar_bbox_min;
uniform vec3 u_triplanar_bbox_max;

uniform float u_param_diffuse;
uniform float u_param_specular;
uniform float u_param_roughness_bias;
uniform float u_param_f0_scale;

uniform vec3 u_cam_pos;
uniform int u_has_env;
uniform sampler2D u_env_tex;
uniform samplerCube u_env_irr_tex;
uniform samplerCube u_env_prefilter_tex;
uniform float u_env_strength;
uniform float u_env_prefilter_max_lod;
uniform sampler2D u_env_brdf_tex;
uniform vec3 u_env_light_transform;
uniform float u_sh[27];
uniform int u_use_sh;
// 1 when the irradiance and prefiltered cubes are the scene probe's
// (probe.lua): world directions, the environment's strength already in them,
// and its level 0 the sharp reflection.
uniform int u_env_probe;
// Where the probe was made, and the height of the ground it saw (the lowest
// object's origin): a reflection that points below it is looked up towards
// the ground point it meets, as seen from the probe, the more so the
// smoother the surface (a rough lobe spans too much of the ground for one
// corrected direction).
uniform vec3 u_probe_point;
uniform float u_probe_floor;

uniform samplerCube u_shadow_map0;
uniform samplerCube u_shadow_map1;
uniform samplerCube u_shadow_map2;
uniform samplerCube u_shadow_map3;
uniform samplerCube u_shadow_map4;
uniform samplerCube u_shadow_map5;
uniform samplerCube u_shadow_map6;
uniform samplerCube u_shadow_map7;
uniform int u_shadows_enabled;

uniform sampler2D u_dir_shadow_map;
uniform mat4 u_dir_light_vp;
uniform vec3 u_sun_dir;
uniform int u_dir_shadow_enabled;
// 1 when the demo asks for the sun to light surfaces directly (its "sun_light"
// track): the point lights' BRDF with the sun's colour as the irradiance at
// normal incidence, shadowed by the variance map. The sky's diffuse light is
// then left unshadowed, as the sun's shadow does not block it.
uniform int u_sun_light;
uniform vec3 u_sun_color;
// A second sun, lit the same way with its own variance map: the sky's sun
// of a scene whose sun lamp points elsewhere (its "sun2_" tracks).
uniform int u_sun2_light;
uniform int u_sun2_shadowed;  // 0 when its map was not made (no variance-shadow resources)
uniform vec3 u_sun2_dir;
uniform vec3 u_sun2_color;
uniform sampler2D u_dir_shadow_map2;
uniform mat4 u_dir_light_vp2;

uniform sampler2D u_ssao_tex;
uniform int u_ssao_enabled;
uniform vec2 u_screen_size;

const vec3 PCF_OFFSETS[PCF_SAMPLES] = vec3[](
    vec3(1, 1, 1), vec3(1, -1, 1), vec3(-1, -1, 1), vec3(-1, 1, 1),
    vec3(1, 1, -1), vec3(1, -1, -1), vec3(-1, -1, -1), vec3(-1, 1, -1),
    vec3(1, 1, 0), vec3(1, -1, 0), vec3(-1, -1, 0), vec3(-1, 1, 0),
    vec3(1, 0, 1), vec3(-1, 0, 1), vec3(1, 0, -1), vec3(-1, 0, -1),
    vec3(0, 1, 1), vec3(0, -1, 1), vec3(0, -1, -1), vec3(0, 1, -1));

// Equirectangular coordinates of a Z-up direction.
vec2 equirect_uv(vec3 d) {
    return vec2(-atan(d.y, d.x) / (2.0 * PI) + 0.5, acos(clamp(d.z, -1.0, 1.0)) / PI);
}

// Order-2 SH irradiance of one channel's coefficients at n, divided by pi so
// that it is the cosine-weighted mean radiance, as the irradiance cube holds.
float sh_channel(int base, vec3 n) {
    // c3 is (pi / 4) x 0.315392: the 3z^2 - 1 basis already holds the 3.
    const float c1 = 0.429043, c2 = 0.511664, c3 = 0.247708, c4 = 0.886227;
    float e = c4 * u_sh[base + 0] +
              2.0 * c2 * (u_sh[base + 1] * n.y + u_sh[base + 2] * n.z + u_sh[base + 3] * n.x) +
              2.0 * c1 * (u_sh[base + 4] * n.x * n.y + u_sh[base + 5] * n.y * n.z +
                          u_sh[base + 7] * n.x * n.z) +
              c3 * u_sh[base + 6] * (3.0 * n.z * n.z - 1.0) +
              c1 * u_sh[base + 8] * (n.x * n.x - n.y * n.y);
    return max(e, 0.0) / PI;
}

vec3 sh_irradiance(vec3 n) {
    return vec3(sh_channel(0, n), sh_channel(9, n), sh_channel(18, n));
}

// Scale and bias of the split-sum specular term from the table integrated
// at start-up: its texel centres lie at the squares of N.V and roughness.
vec2 env_brdf(float r, float ndotv) {
    vec2 size = vec2(textureSize(u_env_brdf_tex, 0));
    vec2 x = sqrt(clamp(vec2(ndotv, r), 0.0, 1.0));
    return texture(u_env_brdf_tex, (x * (size - 1.0) + 0.5) / size).rg;
}

// Variance shadow of a sun whose map `moments` was drawn through `vp`; 1
// where the position lies outside the map.
float sun_shadow(sampler2D moments, mat4 vp, vec3 pos) {
    vec4 lp = vp * vec4(pos, 1.0);
    vec3 c = lp.xyz / lp.w * 0.5 + 0.5;
    if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) return 1.0;
    vec2 m = texture(moments, c.xy).rg;
    if (c.z <= m.x) return 1.0;
    float variance = max(m.y - m.x * m.x, 0.00001);
    float d = c.z - m.x;
    float p = variance / (variance + d * d);
    return smoothstep(0.15, 1.0, p);
}

// Every sampler is addressed by a constant, so the cube is chosen by a chain
// of comparisons rather than by an index.
float shadow_sample(int i, vec3 dir) {
    if (i == 0) return texture(u_shadow_map0, dir).r;
    if (i == 1) return texture(u_shadow_map1, dir).r;
    if (i == 2) return texture(u_shadow_map2, dir).r;
    if (i == 3) return texture(u_shadow_map3, dir).r;
    if (i == 4) return texture(u_shadow_map4, dir).r;
    if (i == 5) return texture(u_shadow_map5, dir).r;
    if (i == 6) return texture(u_shadow_map6, dir).r;
    return texture(u_shadow_map7, dir).r;
}

// Fraction of 20 jittered taps around the light-to-fragment direction for
// which the fragment is nearer than the stored occluder distance.
float point_shadow(int i, vec3 pos) {
    vec3 to = pos - u_light_pos[i];
    float dist = length(to);
    vec3 dir = to / dist;
    float bias = 0.02 + 0.03 * (1.0 - max(dot(normalize(v_normal), -dir), 0.0));
    float disk = clamp(u_light_radius[i] / (dist + 0.001) * 0.5, 0.002, 0.08);
    int count = 0;
    for (int j = 0; j < PCF_SAMPLES; ++j) {
        float stored = shadow_sample(i, dir + PCF_OFFSETS[j] * disk);
        if (dist - bias >= stored) ++count;
    }
    return 1.0 - float(count) / float(PCF_SAMPLES);
}

// Blend of three planar projections of the mesh-local box, weighted by the
// flat face normal so that an axis-aligned face takes exactly one of them.
vec4 triplanar_sample() {
    vec3 size = max(u_triplanar_bbox_max - u_triplanar_bbox_min, vec3(1e-6));
    vec3 c = (v_local_pos - u_triplanar_bbox_min) / size;
    vec3 g = normalize(cross(dFdx(v_local_pos), dFdy(v_local_pos)));
    vec3 w = pow(abs(g), vec3(16.0));
    w /= (w.x + w.y + w.z + 1e-6);
    return texture(u_base_color_tex, c.xy) * w.z + texture(u_triplanar_tex_xz, c.xz) * w.y +
           texture(u_triplanar_tex_yz, c.yz) * w.x;
}

// GGX specular and Lambert diffuse of light arriving along the unit vector
// l, per unit of its irradiance at normal incidence; `ndotl` the cosine.
vec3 direct_brdf(vec3 n, vec3 view_dir, vec3 l, vec3 f0, float metallic, vec3 diffuse_color, float alpha,
                 float alpha2, out float ndotl) {
    vec3 h = normalize(l + view_dir);
    // Clamped to [0, 1] as in the image-based term.
    ndotl = clamp(dot(n, l), 0.0, 1.0);
    float ndoth = clamp(dot(n, h), 0.0, 1.0);
    float ndotv = clamp(dot(n, view_dir), 0.0001, 1.0);
    float hdotv = clamp(dot(h, view_dir), 0.0, 1.0);
    float dd = ndoth * ndoth * (alpha2 - 1.0) + 1.0;
    float distribution = alpha2 / (PI * dd * dd + 0.0001);
    float k = alpha / 2.0;
    float geometry = ndotl / (ndotl * (1.0 - k) + k + 0.0001) * ndotv / (ndotv * (1.0 - k) + k + 0.0001);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - hdotv, 5.0);
    vec3 specular = distribution * geometry * fresnel / (4.0 * ndotv * ndotl + 0.0001);
    vec3 diffuse = (1.0 - fresnel) * (1.0 - metallic) * diffuse_color / PI;
    return diffuse + specular;
}

vec3 light_transform(vec3 d) {
    if (u_env_light_transform == vec3(0.0)) return d;
    return normalize(d * u_env_light_transform);
}

void main() {
    vec3 ng = normalize(v_normal);
    vec3 view_dir = normalize(u_cam_pos - v_world_pos);

    vec2 uv = v_texcoord;
    if (u_uv_mode == 1)
        uv = vec2(gl_FragCoord.x / u_screen_size.x, 1.0 - gl_FragCoord.y / u_screen_size.y);

    vec4 base = v_inst_color;
    if (u_triplanar == 1)
        base *= triplanar_sample();
    else if (u_has_texture == 1)
        base *= texture(u_base_color_tex, uv);
    if (base.a < 0.05) discard;
    vec2 velocity = (v_curr_clip.xy / v_curr_clip.w * 0.5 + 0.5) - (v_prev_clip.xy / v_prev_clip.w * 0.5 + 0.5);
#ifdef VELOCITY_ONLY
    // The motion-blur refresh keeps only the velocity: the same coverage as
    // the colour pass (the cut-out above), no shading.
    frag_color = vec4(0.0);
    frag_velocity = velocity;
    return;
#endif
    vec3 base_color = base.rgb;

    vec3 n = ng;
    if (u_has_normal_map == 1) {
        vec3 t = texture(u_normal_tex, uv).rgb * 2.0 - 1.0;
        if (u_normal_map_space == 0) {
            vec3 tan_w = normalize(v_tangent - ng * dot(ng, v_tangent));
            vec3 bitan_w = cross(ng, tan_w) * v_bitangent_sign;
            n = normalize(tan_w * t.x + bitan_w * t.y + ng * t.z);
        } else {
            n = normalize(v_inst_model3 * t);
        }
    }
    if (u_reflection_normal == 1) n = reflect(-view_dir, ng);

    float metallic = u_has_metallic_tex == 1 ? texture(u_metallic_tex, uv).r : u_metallic;
    float roughness = u_has_roughness_tex == 1 ? texture(u_roughness_tex, uv).r : u_roughness;
    roughness = clamp(roughness + u_param_roughness_bias, 0.045, 1.0);

    float f0d = 0.08 * u_specular_level * u_param_f0_scale;
    vec3 f0 = mix(vec3(f0d), base_color, metallic);
    vec3 diffuse_color = base_color * (1.0 - metallic);
    float alpha = roughness * roughness;
    float alpha2 = alpha * alpha;

    float shadow[MAX_LIGHTS];
    for (int i = 0; i < MAX_LIGHTS; ++i) shadow[i] = 1.0;
    if (u_shadows_enabled == 1) {
        for (int i = 0; i < MAX_LIGHTS && i < u_light_count; ++i) shadow[i] = point_shadow(i, v_world_pos);
    }

    float sun = u_dir_shadow_enabled == 1 ? sun_shadow(u_dir_shadow_map, u_dir_light_vp, v_world_pos) : 1.0;
    vec3 result = vec3(0.0);
    if (u_has_env == 1) {
        bool probe = u_env_probe == 1;
        float s = probe ? 1.0 : u_env_strength;
        // Dot products of unit vectors can round to a hair above 1, and a
        // negative base under pow is NaN, which the history would then keep:
        // every such term is clamped to [0, 1].
        float ndotv = clamp(dot(n, view_dir), 0.001, 1.0);
        vec3 n_ibl = probe ? n : light_transform(n);
        vec3 irradiance = (u_use_sh == 1 ? sh_irradiance(n_ibl) : texture(u_env_irr_tex, n_ibl).rgb) * s;
        vec3 fresnel = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - ndotv, 5.0);
        vec3 r_ibl = probe ? reflect(-view_dir, n) : light_transform(reflect(-view_dir, n));
        if (probe && r_ibl.z < -1e-4 && v_world_pos.z > u_probe_floor && u_probe_point.z > u_probe_floor) {
            vec3 hit = v_world_pos + r_ibl * ((u_probe_floor - v_world_pos.z) / r_ibl.z);
            r_ibl = normalize(mix(normalize(hit - u_probe_point), r_ibl, roughness));
        }
        vec3 sharp = probe ? textureLod(u_env_prefilter_tex, r_ibl, 0.0).rgb
                           : textureLod(u_env_tex, equirect_uv(r_ibl), 0.0).rgb * s;
        vec3 blurred = textureLod(u_env_prefilter_tex, r_ibl, roughness * u_env_prefilter_max_lod).rgb * s;
        float wsharp = 1.0 - smoothstep(0.00, 0.08, roughness);
        vec3 prefiltered = mix(blurred, sharp, wsharp);
        vec2 ab = env_brdf(roughness, ndotv);
        vec3 kd = (1.0 - fresnel) * (1.0 - metallic);
        vec3 diffuse = irradiance * diffuse_color;
        // Multiple-scattering compensation of the single-scattering split sum.
        vec3 fss_ess = f0 * ab.x + ab.y;
        float ess = ab.x + ab.y;
        float ems = 1.0 - ess;
        vec3 favg = f0 + (1.0 - f0) / 21.0;
        vec3 fms_ems = ems * fss_ess * favg / (1.0 - favg * ems + 0.0001);
        vec3 specular = prefiltered * fss_ess + fms_ems * irradiance;
        float ao = u_ssao_enabled == 1 ? texture(u_ssao_tex, gl_FragCoord.xy / u_screen_size).r : 1.0;
        float ndotls = max(dot(n, -u_sun_dir), 0.0);
        float sun_factor = u_sun_light == 1 ? 1.0 : mix(1.0, sun, ndotls);
        result = kd * diffuse * ao * sun_factor * u_param_diffuse + specular * u_param_specular;
    }

    for (int i = 0; i < MAX_LIGHTS && i < u_light_count; ++i) {
        vec3 l = u_light_pos[i] - v_world_pos;
        float d2 = dot(l, l);
        l = l / sqrt(d2);
        float attenuation = 1.0 / (4.0 * PI * d2 + 0.0001);
        float ndotl;
        vec3 brdf = direct_brdf(n, view_dir, l, f0, metallic, diffuse_color, alpha, alpha2, ndotl);
        result += brdf * u_light_color[i] * attenuation * ndotl * shadow[i];
    }

    if (u_sun_light == 1) {
        float ndotl;
        vec3 brdf = direct_brdf(n, view_dir, -u_sun_dir, f0, metallic, diffuse_color, alpha, alpha2, ndotl);
        result += brdf * u_sun_color * ndotl * sun;
    }

    if (u_sun2_light == 1) {
        float ndotl;
        vec3 brdf = direct_brdf(n, view_dir, -u_sun2_dir, f0, metallic, diffuse_color, alpha, alpha2, ndotl);
        float sun2 = u_sun2_shadowed == 1 ? sun_shadow(u_dir_shadow_map2, u_dir_light_vp2, v_world_pos) : 1.0;
        result += brdf * u_sun2_color * ndotl * sun2;
    }

    if (u_light_count <= 0 && u_has_env != 1 && u_sun_light != 1) {
        vec3 ld = normalize(vec3(1.0, -2.0, 3.0));
        result = base_color * (0.15 + 0.85 * max(dot(n, ld), 0.0));
    }

    frag_color = vec4(result, base.a);
    frag_velocity = velocity;
}
