// Shared by the geometry tests: one real GL context for the whole binary
// (Xvfb + Mesa), buffer and texture readback, and in-memory demo records.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "base/demo.h"

// Bytes of a buffer object, read with glGetBufferSubData.
std::vector<float> read_buffer_floats(GLenum target, GLuint buffer, size_t float_count);
std::vector<uint32_t> read_buffer_u32(GLenum target, GLuint buffer, size_t count);
GLint64 buffer_size(GLuint buffer);

// A zeroed demo with one scene of `mesh_count` draws bound to the API; freed
// (heap arrays, GL objects of the draws, the record) by free_test_demo.
Demo* make_test_demo(int mesh_count);
void free_test_demo(Demo* demo);

// One key holding a translation (x, 0, 0), so a draw's model matrix names it.
void give_translation(SceneMesh* mesh, float x);
// A heap copy of a key, as the reader binds pool geometry to a draw.
void bind_keys(SceneMesh* mesh, const GeomKey* keys, int count);
