#version 410 core
// Meshes for the depth-type passes (point-light distance, depth pre-pass,
// sun variance map): the current pose only, with the same instancing and
// vertex-animation deformation as the main pass.

#include "mesh_inputs.glsl"

uniform mat4 u_view;
uniform mat4 u_proj;

out vec3 v_normal;
out vec3 v_world_pos;
out vec2 v_texcoord;
out vec3 v_tangent;
out float v_bitangent_sign;

void main() {
    mat4 model = instance_model();
    vec3 p;
    vec3 n;
    local_vertex(p, n);

    vec4 world = model * vec4(p, 1.0);
    v_world_pos = world.xyz;
    mat3 normal_matrix = transpose(inverse(mat3(model)));
    v_normal = normal_matrix * n;
    v_tangent = normal_matrix * a_tangent.xyz;
    v_bitangent_sign = a_tangent.w;
    v_texcoord = a_texcoord;
    gl_Position = u_proj * u_view * world;
}
