#include "scene_mesh/instance_buffer.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

struct InstanceBufferState {
    GLuint vbo;
    int64_t capacity;  // bytes
    bool refusal_reported;
    bool bound;  // GL_ARRAY_BUFFER is this buffer, as far as anything told us
    uint64_t uploads;
};
InstanceBufferState g_inst;

}  // namespace

GLuint mesh_instance_vbo(void) {
    if (g_inst.vbo) return g_inst.vbo;
    if (!glGenBuffers) return 0;  // no GL context yet
    glGenBuffers(1, &g_inst.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g_inst.vbo);
    g_inst.bound = true;
    glBufferData(GL_ARRAY_BUFFER, INSTANCE_INITIAL_BYTES, nullptr, GL_STREAM_DRAW);
    g_inst.capacity = INSTANCE_INITIAL_BYTES;
    return g_inst.vbo;
}

void mesh_instance_buffer_upload(const void* data, int64_t byte_count) {
    if (byte_count > INSTANCE_MAX_BYTES) {
        if (!g_inst.refusal_reported) {
            fprintf(stderr, "instance buffer: upload of %lld bytes refused (at most %d)\n",
                    static_cast<long long>(byte_count), static_cast<int>(INSTANCE_MAX_BYTES));
            g_inst.refusal_reported = true;
        }
        return;
    }
    const GLuint vbo = mesh_instance_vbo();
    if (!vbo) return;
    ++g_inst.uploads;
    // Each pass uploads its records: the buffer usually is bound already.
    if (!g_inst.bound) glBindBuffer(GL_ARRAY_BUFFER, vbo);
    g_inst.bound = true;
    if (byte_count < 0) byte_count = 0;
    if (byte_count > g_inst.capacity) {
        g_inst.capacity = (byte_count + INSTANCE_GROW_STEP - 1) / INSTANCE_GROW_STEP * INSTANCE_GROW_STEP;
    }
    // Orphaning lets the GPU keep reading what an earlier pass uploaded while
    // this pass writes its own records.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_inst.capacity), nullptr, GL_STREAM_DRAW);
    if (data && byte_count > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(byte_count), data);
    }
}

int64_t mesh_instance_capacity(void) { return g_inst.capacity; }

void mesh_array_buffer_rebound(void) { g_inst.bound = false; }

uint64_t mesh_instance_upload_count(void) { return g_inst.uploads; }
