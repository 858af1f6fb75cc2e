/*
 * Expands decoded vertices to one 13-float layout, builds the vertex array and buffers a geometry
 * key is drawn from, and deletes such objects again. An upload expands on the heap, replaces
 * out-of-range indices, then records the per-vertex and the shared per-instance attributes while
 * the new vertex array is bound. Vertex buffer binds are announced through
 * mesh_array_buffer_rebound, because the instance buffer code remembers whether its own buffer is
 * still bound.
 */
#include "scene_mesh/geometry_upload.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

#include "scene_mesh/instance_buffer.h"

namespace {

const void* byte_offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// Floats 9 to 12 hold the tangent; sources without one get +X with w = 1.
void set_tangent_default(float* v) {
    v[9] = 1.0f;
    v[10] = 0.0f;
    v[11] = 0.0f;
    v[12] = 1.0f;
}

void delete_texture(GLuint* name) {
    if (*name) glDeleteTextures(1, name);
    *name = 0;
}

}  // namespace

bool mesh_expand_vertices_into(float* dst, const float* src, int32_t count, int32_t stride_floats) {
    // Checked before the loop, so a rejected stride has written nothing to dst.
    if (count < 0 || (stride_floats != 12 && stride_floats != 9 && stride_floats != 8)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const float* s = src + static_cast<size_t>(i) * stride_floats;
        float* d = dst + static_cast<size_t>(i) * GPU_VERTEX_FLOATS;
        memcpy(d, s, 8 * sizeof(float));  // position, normal, u, v
        switch (stride_floats) {
            case 12:
                d[8] = static_cast<float>(i);
                // The source tangent starts at float 8 but lands at 9, since slot 8 now holds the
                // vertex index.
                memcpy(d + 9, s + 8, 4 * sizeof(float));
                break;
            case 9:
                d[8] = s[8];
                set_tangent_default(d);
                break;
            default:
                d[8] = static_cast<float>(i);
                set_tangent_default(d);
                break;
        }
    }
    return true;
}

float* mesh_expand_vertex_buffer(const float* src, int32_t count, int32_t stride_floats) {
    if (count <= 0) return nullptr;
    float* out = static_cast<float*>(malloc(static_cast<size_t>(count) * GPU_VERTEX_BYTES));
    if (!out) return nullptr;
    if (!mesh_expand_vertices_into(out, src, count, stride_floats)) {
        free(out);
        return nullptr;
    }
    return out;
}

void mesh_bind_vertex_attribs(GLuint vbo, GLuint prev_vbo) {
    struct Attr {
        GLuint loc;
        GLint size;
        size_t offset;
    };
    // Location, float count and byte offset, in step with the expanded layout: uv starts at float
    // 6, hence 24, and the tangent at float 9, hence 36.
    static const Attr attrs[] = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 1, 32}, {4, 4, 36}};
    mesh_array_buffer_rebound();
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    for (const Attr& a : attrs) {
        glVertexAttribPointer(a.loc, a.size, GL_FLOAT, GL_FALSE, GPU_VERTEX_BYTES, byte_offset(a.offset));
        glEnableVertexAttribArray(a.loc);
    }
    // glVertexAttribPointer captures the buffer bound at the call, so this rebind affects location
    // 5 alone. Passing the same buffer twice makes the previous position equal the current one.
    glBindBuffer(GL_ARRAY_BUFFER, prev_vbo);
    glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, GPU_VERTEX_BYTES, byte_offset(0));
    glEnableVertexAttribArray(5);
}

// The target vertex array must be bound, as it records these pointers and divisors.
void mesh_bind_instance_attribs(void) {
    glBindBuffer(GL_ARRAY_BUFFER, mesh_instance_vbo());
    // One vec4 per location: a 32-float record gives k = 0 to 7, the last at byte offset 112.
    for (GLuint k = 0; k < INSTANCE_STRIDE_FLOATS / 4; ++k) {
        const GLuint loc = INSTANCE_FIRST_LOCATION + k;
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, INSTANCE_STRIDE_BYTES, byte_offset(16 * k));
        glEnableVertexAttribArray(loc);
        glVertexAttribDivisor(loc, 1);
    }
}

void mesh_upload_geometry_key(GeomKey* key, const float* vertices, int32_t vertex_count, const uint32_t* indices,
                              int32_t index_count, int32_t stride_floats) {
    if (!key) return;
    if (vertex_count < 0 || !vertices) vertex_count = 0;
    if (index_count < 0 || !indices) index_count = 0;
    float* expanded = mesh_expand_vertex_buffer(vertices, vertex_count, stride_floats);
    if (!expanded) vertex_count = 0;  // bad stride or no memory: an empty geometry

    // Indices come from the file unchecked; one past the vertices would make the
    // GPU read outside the buffer.
    uint32_t* fixed = nullptr;
    // Copies the list only on meeting the first bad index; a good list is uploaded as it came.
    // With 100 vertices, index 100 becomes 0 and 99 stays.
    for (int32_t i = 0; i < index_count; ++i) {
        if (indices[i] < static_cast<uint32_t>(vertex_count)) continue;
        fixed = static_cast<uint32_t*>(malloc(static_cast<size_t>(index_count) * 4));
        if (!fixed) {
            index_count = 0;
            break;
        }
        for (int32_t j = 0; j < index_count; ++j) {
            fixed[j] = indices[j] < static_cast<uint32_t>(vertex_count) ? indices[j] : 0;
        }
        indices = fixed;
        break;
    }
    // Index 0 is itself out of range without vertices, so nothing may be drawn.
    if (vertex_count == 0) index_count = 0;

    glGenVertexArrays(1, &key->vao);
    glBindVertexArray(key->vao);
    glGenBuffers(1, &key->vbo);
    mesh_array_buffer_rebound();
    glBindBuffer(GL_ARRAY_BUFFER, key->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count) * GPU_VERTEX_BYTES, expanded,
                 GL_STATIC_DRAW);
    mesh_bind_vertex_attribs(key->vbo, key->vbo);
    glGenBuffers(1, &key->ebo);
    // The element buffer binding belongs to the bound vertex array, so this must come before the
    // unbind below.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, key->ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_count) * 4,
                 index_count ? indices : nullptr, GL_STATIC_DRAW);
    key->index_count = index_count;
    mesh_bind_instance_attribs();
    glBindVertexArray(0);
    // glBufferData has copied both arrays, so the heap copies can go; either may be null here.
    free(fixed);
    free(expanded);
}

void mesh_delete_key_gl(GeomKey* key) {
    if (key->vao) glDeleteVertexArrays(1, &key->vao);
    if (key->vbo) glDeleteBuffers(1, &key->vbo);
    if (key->ebo) glDeleteBuffers(1, &key->ebo);
    key->vao = key->vbo = key->ebo = 0;
}

void mesh_free_shared_gl(SharedMesh* mesh) {
    if (!mesh) return;
    for (int32_t i = 0; mesh->keys && i < mesh->key_count; ++i) mesh_delete_key_gl(&mesh->keys[i]);
    delete_texture(&mesh->vat_pos_tex);
    delete_texture(&mesh->vat_nrm_tex);
}

void mesh_free_gl(SceneMesh* mesh) {
    if (!mesh) return;
    BlendCache& b = mesh->blend;
    if (b.vao) glDeleteVertexArrays(1, &b.vao);
    if (b.vbo_cur) glDeleteBuffers(1, &b.vbo_cur);
    if (b.vbo_prev) glDeleteBuffers(1, &b.vbo_prev);
    // Clears the cached choice along with the names, so mesh_active_geom_key cannot return a key
    // with deleted objects. The blended key's index buffer is borrowed from a geometry key and is
    // therefore not deleted here.
    memset(&b, 0, sizeof b);
}
