// The one shared per-instance vertex buffer: a 32-float record per drawn
// instance, read by every geometry vertex array at locations 8 to 15.
// Main thread, GL context current. Without GL entry points every call is a
// no-op returning 0.
#pragma once

#include <cstdint>

#include "base/demo.h"
#include "base/instance_record.h"

enum {
    INSTANCE_INITIAL_BYTES = 4096,
    INSTANCE_GROW_STEP = 65536,
    // One record per mesh of the largest scene: no pass draws more instances.
    INSTANCE_MAX_RECORDS = SCENE_MAX_MESHES,
    INSTANCE_MAX_BYTES = INSTANCE_MAX_RECORDS * static_cast<int>(INSTANCE_STRIDE_BYTES),
};

// The buffer's name, created (4096 bytes, stream draw, bound to
// GL_ARRAY_BUFFER) on first use.
GLuint mesh_instance_vbo(void);
// Grows the store to the next multiple of 64 KiB when byte_count exceeds the
// capacity (never shrinks), orphans it, writes byte_count bytes of data at
// offset 0. Leaves the buffer bound to GL_ARRAY_BUFFER. A negative count or
// null data writes nothing. A count above INSTANCE_MAX_BYTES is refused (one
// line on stderr the first time) and leaves buffer and capacity as they were:
// a runaway script must not grow the shared buffer to gigabytes and slow every
// later upload down.
void mesh_instance_buffer_upload(const void* data, int64_t byte_count);
// Capacity in bytes; 0 before the buffer exists.
int64_t mesh_instance_capacity(void);
// Another buffer may now be bound to GL_ARRAY_BUFFER (code that binds one
// says so): the next upload binds the instance buffer again.
void mesh_array_buffer_rebound(void);
// Uploads so far: the buffer still holds what an upload put there while the
// count stays what it was after it.
uint64_t mesh_instance_upload_count(void);
