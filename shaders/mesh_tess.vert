#version 410 core
// Main colour pass, PN patches: the per-control-point values of the
// tessellated program in world space. Positions reach clip space in the
// evaluation stage.

#include "mesh_inputs.glsl"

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

void main() {
    mat4 model = instance_model();
    vec3 p;
    vec3 n;
    local_vertex(p, n);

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
    vc_prev_world = instance_prev_world();
}
