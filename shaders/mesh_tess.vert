#version 410 core
// Main colour pass, PN patches: the per-control-point values of the
// tessellated program in world space. Positions reach clip space in the
// evaluation stage.

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in float a_vertex_index;
layout(location = 4) in vec4 a_tangent;
layout(location = 5) in vec3 a_prev_pos;
layout(location = 8) in vec4 a_inst_model_c0;
layout(location = 9) in vec4 a_inst_model_c1;
layout(location = 10) in vec4 a_inst_model_c2;
layout(location = 11) in vec4 a_inst_model_c3;
layout(location = 12) in vec4 a_inst_color;
layout(location = 13) in vec4 a_inst_prev_r0;
layout(location = 14) in vec4 a_inst_prev_r1;
layout(location = 15) in vec4 a_inst_prev_r2;

uniform int u_has_vat;
uniform sampler2D u_vat_pos_tex;
uniform sampler2D u_vat_normal_tex;
uniform float u_vat_frame;
uniform float u_vat_frame_start;
uniform float u_vat_frame_count;
uniform float u_vat_frame_step;

out vec3 vc_world_pos;
out vec3 vc_normal;
out vec2 vc_texcoord;
out vec4 vc_tangent;
out vec4 vc_inst_color;
out vec3 vc_local_pos;
out vec3 vc_model_c0;
out vec3 vc_model_c1;
out vec3 vc_model_c2;
out vec3 vc_prev_world;

void apply_vat(inout vec3 p, inout vec3 n) {
    int col = int(a_vertex_index + 0.5);
    float maxf = max(u_vat_frame_count - 1.0, 0.0);
    float rel = clamp((u_vat_frame - u_vat_frame_start) / u_vat_frame_step, 0.0, maxf);
    int row0 = int(floor(rel));
    int row1 = min(row0 + 1, int(maxf));
    float t = fract(rel);
    vec3 pos0 = texelFetch(u_vat_pos_tex, ivec2(col, row0), 0).xyz;
    vec3 pos1 = texelFetch(u_vat_pos_tex, ivec2(col, row1), 0).xyz;
    vec3 nrm0 = texelFetch(u_vat_normal_tex, ivec2(col, row0), 0).xyz * 2.0 - 1.0;
    vec3 nrm1 = texelFetch(u_vat_normal_tex, ivec2(col, row1), 0).xyz * 2.0 - 1.0;
    p += mix(pos0, pos1, t);
    n = normalize(mix(nrm0, nrm1, t));
}

void main() {
    mat4 model = mat4(a_inst_model_c0, a_inst_model_c1, a_inst_model_c2, a_inst_model_c3);
    vec3 p = a_pos;
    vec3 n = a_normal;
    if (u_has_vat == 1 && u_vat_frame_count > 0.0) apply_vat(p, n);

    mat3 m3 = mat3(model);
    mat3 normal_matrix = transpose(inverse(m3));
    vc_world_pos = (model * vec4(p, 1.0)).xyz;
    vc_normal = normalize(normal_matrix * n);
    vc_texcoord = a_texcoord;
    vc_tangent = vec4(normalize(normal_matrix * a_tangent.xyz), a_tangent.w);
    vc_inst_color = a_inst_color;
    vc_local_pos = p;
    vc_model_c0 = m3[0];
    vc_model_c1 = m3[1];
    vc_model_c2 = m3[2];

    vec4 prev_local = vec4(a_prev_pos, 1.0);
    vc_prev_world = vec3(dot(a_inst_prev_r0, prev_local), dot(a_inst_prev_r1, prev_local),
                         dot(a_inst_prev_r2, prev_local));
}
