#include "scene_mesh/shape_anim.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "scene_mesh/geometry_upload.h"
#include "scene_mesh/instance_buffer.h"

namespace {

// Grow-only vertex scratch (13 floats per vertex). Never shrunk: a demo's
// largest blended shape is allocated once.
struct Scratch {
    float* data;
    int64_t capacity;  // vertices
};

enum { SCRATCH_BLEND, SCRATCH_PREV_FIRST, SCRATCH_PREV_LAST, SCRATCH_PREV_BLEND, SCRATCH_COUNT };
Scratch g_scratch[SCRATCH_COUNT];

float* scratch_get(int which, int32_t vertices) {
    Scratch& s = g_scratch[which];
    if (s.capacity < vertices) {
        free(s.data);
        s.data = static_cast<float*>(malloc(static_cast<size_t>(vertices) * GPU_VERTEX_BYTES));
        s.capacity = s.data ? vertices : 0;
    }
    return s.data;
}

// A segment of the key list: a single key (b < 0) or keys a and a + 1.
struct KeyChoice {
    int32_t a;
    int32_t b;
};

// First key at or before its frame, last key at or after its frame, else the
// first segment containing f.
KeyChoice choose_keys(const GeomKey* keys, int32_t n, float f) {
    if (n == 1 || f <= static_cast<float>(keys[0].frame)) return {0, -1};
    if (f >= static_cast<float>(keys[n - 1].frame)) return {n - 1, -1};
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (static_cast<float>(keys[i].frame) <= f && f < static_cast<float>(keys[i + 1].frame)) {
            return {i, i + 1};
        }
    }
    return {0, -1};  // keys out of order: show the first
}

bool can_blend(const GeomKey& a, const GeomKey& b) {
    return a.cpu_vertices && b.cpu_vertices && a.cpu_vertex_count == b.cpu_vertex_count &&
           a.cpu_vertex_count > 0 && b.frame > a.frame;
}

float blend_t(const GeomKey& a, const GeomKey& b, float f) {
    const float d = static_cast<float>(static_cast<int64_t>(b.frame) - a.frame);
    return (f - static_cast<float>(a.frame)) / d;
}

// Each of the 8 source floats mixed on its own (the normal is not
// renormalised), then vertex index and the default tangent.
void blend_vertices(float* dst, const GeomKey& a, const GeomKey& b, float t) {
    const int32_t v = a.cpu_vertex_count;
    for (int32_t j = 0; j < v; ++j) {
        const float* pa = a.cpu_vertices + static_cast<size_t>(j) * 8;
        const float* pb = b.cpu_vertices + static_cast<size_t>(j) * 8;
        float* d = dst + static_cast<size_t>(j) * GPU_VERTEX_FLOATS;
        for (int k = 0; k < 8; ++k) d[k] = pa[k] * (1.0f - t) + pb[k] * t;
        d[8] = static_cast<float>(j);
        d[9] = 1.0f;
        d[10] = 0.0f;
        d[11] = 0.0f;
        d[12] = 1.0f;
    }
}

void release_blend_objects(BlendCache& c) {
    if (c.vao) glDeleteVertexArrays(1, &c.vao);
    if (c.vbo_cur) glDeleteBuffers(1, &c.vbo_cur);
    if (c.vbo_prev) glDeleteBuffers(1, &c.vbo_prev);
    c.vao = c.vbo_cur = c.vbo_prev = 0;
    c.capacity = 0;
}

// Headroom (twice the count, at least 1024) so slowly growing shapes do not
// reallocate every frame.
bool ensure_blend_objects(BlendCache& c, int32_t v) {
    if (c.vao && c.capacity >= v) return true;
    release_blend_objects(c);
    const int64_t cap64 = std::max<int64_t>(2 * static_cast<int64_t>(v), SHAPE_BLEND_MIN_CAPACITY);
    if (cap64 > INT32_MAX / GPU_VERTEX_BYTES) return false;
    const int32_t cap = static_cast<int32_t>(cap64);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(cap) * GPU_VERTEX_BYTES;
    glGenVertexArrays(1, &c.vao);
    glBindVertexArray(c.vao);
    glGenBuffers(1, &c.vbo_cur);
    mesh_array_buffer_rebound();
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_cur);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &c.vbo_prev);
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_prev);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    mesh_bind_vertex_attribs(c.vbo_cur, c.vbo_prev);
    mesh_bind_instance_attribs();
    glBindVertexArray(0);
    c.capacity = cap;
    return true;
}

// Blends a and b at t into the draw's buffers; false when the buffers or the
// scratch could not be had (the caller then shows a unblended key).
bool blend_into_mesh(SceneMesh* mesh, const GeomKey& a, const GeomKey& b, float t, float f) {
    BlendCache& c = mesh->blend;
    const int32_t v = a.cpu_vertex_count;
    float* verts = scratch_get(SCRATCH_BLEND, v);
    if (!verts || !ensure_blend_objects(c, v)) return false;
    blend_vertices(verts, a, b, t);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(v) * GPU_VERTEX_BYTES;
    glBindVertexArray(c.vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, a.ebo);
    mesh_array_buffer_rebound();
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_cur);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, verts);
    // By default the previous shape is the current one: no per-vertex motion.
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_prev);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, verts);
    glBindVertexArray(0);
    c.key.frame = static_cast<int32_t>(f);
    c.key.vao = c.vao;
    c.key.vbo = c.vbo_cur;
    c.key.ebo = a.ebo;
    c.key.index_count = a.index_count;
    c.key.cpu_vertices = nullptr;
    c.key.cpu_vertex_count = 0;
    return true;
}

void upload_prev(const BlendCache& c, const float* verts, int32_t v) {
    mesh_array_buffer_rebound();
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_prev);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(v) * GPU_VERTEX_BYTES, verts);
}

}  // namespace

const GeomKey* mesh_active_geom_key(SceneMesh* mesh, float f) {
    if (!mesh || mesh->geom_key_count < 1 || !mesh->geom_keys) return nullptr;
    const GeomKey* keys = mesh->geom_keys;
    const int32_t n = mesh->geom_key_count;
    // A single key is the answer at every frame; leaving the cache untouched
    // keeps the depth passes from dirtying every static draw's record.
    if (n == 1) return &keys[0];
    BlendCache& c = mesh->blend;
    if (c.valid && f == c.frame && c.chosen < n) return c.chosen < 0 ? &c.key : &keys[c.chosen];

    const KeyChoice k = choose_keys(keys, n, f);
    int32_t chosen = k.a;
    if (k.b >= 0 && can_blend(keys[k.a], keys[k.b])) {
        const float t = blend_t(keys[k.a], keys[k.b], f);
        if (t >= 1.0f) {
            chosen = k.b;
        } else if (t > 0.0f && blend_into_mesh(mesh, keys[k.a], keys[k.b], t, f)) {
            chosen = -1;
        }
    }
    c.valid = 1;
    c.frame = f;
    c.chosen = chosen;
    return chosen < 0 ? &c.key : &keys[chosen];
}

bool mesh_upload_prev_geom_key(SceneMesh* mesh, float p) {
    if (!mesh || mesh->geom_key_count < 1 || !mesh->geom_keys) return false;
    const BlendCache& c = mesh->blend;
    if (!c.vao || !c.vbo_prev) return false;  // never blended: stored keys carry their own location 5
    const GeomKey* keys = mesh->geom_keys;
    const KeyChoice k = choose_keys(keys, mesh->geom_key_count, p);
    if (k.b < 0) {
        const GeomKey& key = keys[k.a];
        const int32_t v = key.cpu_vertex_count;
        if (!key.cpu_vertices || v <= 0 || v > c.capacity) return false;
        const int which = k.a == 0 ? SCRATCH_PREV_FIRST : SCRATCH_PREV_LAST;
        float* verts = scratch_get(which, v);
        if (!verts) return false;
        mesh_expand_vertices_into(verts, key.cpu_vertices, v, 8);
        upload_prev(c, verts, v);
        return true;
    }
    const GeomKey& a = keys[k.a];
    const GeomKey& b = keys[k.b];
    if (!can_blend(a, b) || a.cpu_vertex_count > c.capacity) return false;
    float t = blend_t(a, b, p);
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    float* verts = scratch_get(SCRATCH_PREV_BLEND, a.cpu_vertex_count);
    if (!verts) return false;
    blend_vertices(verts, a, b, t);
    upload_prev(c, verts, a.cpu_vertex_count);
    return true;
}
