#version 410 core
// Meshes for the depth-type passes (point-light distance, depth pre-pass,
// sun variance map): the current pose only, with the same instancing and
// vertex-animation deformation as the main pass.

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in float a_vertex_index;
layout(location = 4) in vec4 a_tangent;
layout(location = 8) in vec4 a_inst_model_c0;
layout(location = 9) in vec4 a_inst_model_c1;
layout(location = 10) in vec4 a_inst_model_c2;
layout(location = 11) in vec4 a_inst_model_c3;

uniform mat4 u_view;
uniform mat4 u_proj;
uniform int u_has_vat;
uniform sampler2D u_vat_pos_tex;
uniform sampler2D u_vat_normal_tex;
uniform float u_vat_frame;
uniform float u_vat_frame_start;
uniform float u_vat_frame_count;
uniform float u_vat_frame_step;

out vec3 v_normal;
out vec3 v_world_pos;
out vec2 v_texcoord;
out vec3 v_tangent;
out float v_bitangent_sign;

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

    vec4 world = model * vec4(p, 1.0);
    v_world_pos = world.xyz;
    mat3 normal_matrix = transpose(inverse(mat3(model)));
    v_normal = normal_matrix * n;
    v_tangent = normal_matrix * a_tangent.xyz;
    v_bitangent_sign = a_tangent.w;
    v_texcoord = a_texcoord;
    gl_Position = u_proj * u_view * world;
}
