#version 410 core
// Main colour pass, plain triangles: instanced model matrix, optional
// vertex-animation-texture deformation, current and previous clip positions
// for the motion vectors.

#include "mesh_inputs.glsl"

uniform mat4 u_view;
uniform mat4 u_proj;
uniform mat4 u_prev_vp;

out vec3 v_normal;
out vec3 v_world_pos;
out vec2 v_texcoord;
out vec3 v_tangent;
out float v_bitangent_sign;
out vec4 v_inst_color;
out vec3 v_local_pos;
flat out mat3 v_inst_model3;
out vec4 v_curr_clip;
out vec4 v_prev_clip;

void main() {
    mat4 model = instance_model();
    vec3 p;
    vec3 n;
    local_vertex(p, n);

    v_local_pos = p;
    vec4 world = model * vec4(p, 1.0);
    v_world_pos = world.xyz;

    mat3 m3 = mat3(model);
    mat3 normal_matrix = transpose(inverse(m3));
    v_normal = normal_matrix * n;
    v_tangent = normal_matrix * a_tangent.xyz;
    v_bitangent_sign = a_tangent.w;
    v_texcoord = a_texcoord;
    v_inst_color = a_inst_color;
    v_inst_model3 = m3;

    gl_Position = u_proj * u_view * world;
    v_curr_clip = gl_Position;
    v_prev_clip = u_prev_vp * vec4(instance_prev_world(), 1.0);
}
