// The vertex inputs of every mesh program (mesh.vert, mesh_tess.vert,
// depth.vert), included by each: the geometry's attributes at locations 0-5,
// the instance record at 8-15 (src/base/instance_record.h) and the
// vertex-animation fetch.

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

// Blends the two VAT rows around the current frame; the position texture
// holds offsets from the rest pose, the normal texture replaces the normal.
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

// The instance's model matrix.
mat4 instance_model() {
    return mat4(a_inst_model_c0, a_inst_model_c1, a_inst_model_c2, a_inst_model_c3);
}

// The vertex's local position and normal, deformed by the vertex animation
// when the draw has one.
void local_vertex(out vec3 p, out vec3 n) {
    p = a_pos;
    n = a_normal;
    if (u_has_vat == 1 && u_vat_frame_count > 0.0) apply_vat(p, n);
}

// The vertex's world position in the previous pose. The previous pose is
// rigid only: VAT motion is not part of the velocity.
vec3 instance_prev_world() {
    vec4 prev_local = vec4(a_prev_pos, 1.0);
    return vec3(dot(a_inst_prev_r0, prev_local), dot(a_inst_prev_r1, prev_local),
                dot(a_inst_prev_r2, prev_local));
}
