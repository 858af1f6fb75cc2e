// Decoded geometry to GPU vertex arrays: the one vertex layout every mesh is
// drawn with, and the release of the GL objects a pool entry or a scene draw
// owns. Main thread with the GL context current.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/demo.h"

enum {
    GPU_VERTEX_FLOATS = 13,  // position 3, normal 3, uv 2, vertex index 1, tangent 4
    GPU_VERTEX_BYTES = GPU_VERTEX_FLOATS * 4,
};

// Expands count vertices of stride_floats floats (12: position, normal, uv,
// tangent xyzw; 9: position, normal, uv, vertex index; 8: position, normal,
// uv) into count x 13 floats at dst. Returns false (dst untouched) for any
// other stride or a negative count.
bool mesh_expand_vertices_into(float* dst, const float* src, int32_t count, int32_t stride_floats);
// As above into a new heap array of count x 13 floats, owned by the caller
// (free()). Null for a count of 0, a bad stride or a failed allocation.
float* mesh_expand_vertex_buffer(const float* src, int32_t count, int32_t stride_floats);

// Creates key->vao, vbo and ebo from the decoded vertices and 32-bit indices
// and sets key->index_count. An index at or past vertex_count is drawn as
// index 0, so the GPU never reads outside the vertex buffer.
void mesh_upload_geometry_key(GeomKey* key, const float* vertices, int32_t vertex_count, const uint32_t* indices,
                              int32_t index_count, int32_t stride_floats);

// Points locations 0 to 4 at the bound vertex array's buffer `vbo` and
// location 5 (previous position) at the position bytes of `prev_vbo`.
void mesh_bind_vertex_attribs(GLuint vbo, GLuint prev_vbo);
// Points locations 8 to 15 at the shared instance buffer, divisor 1.
void mesh_bind_instance_attribs(void);

// Deletes one key's vertex array and buffers (non-zero names) and zeroes them.
void mesh_delete_key_gl(GeomKey* key);
// Pool entry: every key's GL objects and both VAT textures; the names are
// zeroed, the heap arrays (key table, cpu_vertices) are left to the caller.
void mesh_free_shared_gl(SharedMesh* mesh);
// Scene draw: the objects of its blended-geometry cache, which is zeroed.
// Key tables and VAT textures are the pool's (or, for a draw that owns its
// table, released through mesh_free_shared_gl by the unload).
void mesh_free_gl(SceneMesh* mesh);
