// The uniform wrappers, with a cache of the values each program holds: a
// frame sets the same samplers, flags and matrices pass after pass (every
// face of every shadow cube, every group of the main pass), and a call that
// sets what the current program already holds makes no GL call.
#include <GL/glew.h>

#include <cstdint>
#include <cstring>

#include "nivra_api/api_gl.h"

namespace {

// A program's values by location, for the first UNIFORM_LOCATIONS locations
// of up to UNIFORM_PROGRAMS programs (the tessellated mesh program's reach
// past 120; others pass straight through, and a program evicted by a newer one
// only loses its values). An entry counts only while its epoch is the
// cache's: forgetting everything is one increment, not a clear of the table.
enum { UNIFORM_PROGRAMS = 24, UNIFORM_LOCATIONS = 192, UNIFORM_MAX_FLOATS = 16 };
enum UniformKind : uint8_t { KIND_1F = 1, KIND_1I, KIND_2F, KIND_3F, KIND_4F, KIND_MAT4 };

struct UniformValue {
    uint32_t epoch;
    uint8_t kind;
    uint32_t bits[UNIFORM_MAX_FLOATS];  // compared as bits: -0 and 0 differ, as GL may see them
};
struct ProgramValues {
    GLuint program;  // 0: a free slot
    uint32_t epoch;
    UniformValue at[UNIFORM_LOCATIONS];
};
struct UniformCache {
    uint32_t epoch;  // starts at 1 so that a zeroed entry is unknown
    int next;        // the slot the next unknown program takes
    int last;        // the slot found last
    ProgramValues programs[UNIFORM_PROGRAMS];
};
UniformCache g_uniforms = {1, 0, 0, {}};

// The values of the current program, or null when the wrappers do not know
// which program is current.
ProgramValues* current_values() {
    unsigned prog = 0;
    if (!gl_state_current_program(&prog) || prog == 0) return nullptr;
    ProgramValues* p = &g_uniforms.programs[g_uniforms.last];
    if (p->program == prog && p->epoch == g_uniforms.epoch) return p;
    for (int i = 0; i < UNIFORM_PROGRAMS; ++i) {
        p = &g_uniforms.programs[i];
        if (p->program == prog && p->epoch == g_uniforms.epoch) {
            g_uniforms.last = i;
            return p;
        }
    }
    // A new program, or one whose values were forgotten: a slot of its own,
    // every value unknown.
    int slot = -1;
    for (int i = 0; i < UNIFORM_PROGRAMS && slot < 0; ++i)
        if (g_uniforms.programs[i].program == prog) slot = i;
    if (slot < 0) {
        slot = g_uniforms.next;
        g_uniforms.next = (g_uniforms.next + 1) % UNIFORM_PROGRAMS;
    }
    p = &g_uniforms.programs[slot];
    p->program = prog;
    p->epoch = g_uniforms.epoch;
    for (UniformValue& v : p->at) v.epoch = 0;
    g_uniforms.last = slot;
    return p;
}

// True when location `loc` of the current program holds `n` values `v` set
// as `kind` already; else records them (when it can) and the call must reach GL.
bool uniform_cached(int loc, UniformKind kind, const void* v, int n) {
    if (loc < 0 || loc >= UNIFORM_LOCATIONS) return false;
    ProgramValues* p = current_values();
    if (!p) return false;
    UniformValue& u = p->at[loc];
    const size_t bytes = static_cast<size_t>(n) * 4;
    if (u.epoch == g_uniforms.epoch && u.kind == kind && std::memcmp(u.bits, v, bytes) == 0) return true;
    u.epoch = g_uniforms.epoch;
    u.kind = kind;
    std::memcpy(u.bits, v, bytes);
    return false;
}

// An array call sets `count` locations from `loc`: none of them is known after it.
void uniforms_unknown(int loc, int count) {
    ProgramValues* p = current_values();
    if (!p) return;
    const int64_t end = static_cast<int64_t>(loc) + count;
    for (int64_t i = loc < 0 ? 0 : loc; i < end && i < UNIFORM_LOCATIONS; ++i) p->at[i].epoch = 0;
}

}  // namespace

void gl_state_forget_uniforms(void) { ++g_uniforms.epoch; }

void gl_state_forget_program_uniforms(unsigned prog) {
    for (ProgramValues& p : g_uniforms.programs)
        if (p.program == prog) p.program = 0;
}

NIVRA_API int nivra_gl_get_uniform_loc(unsigned prog, const char* name) {
    return name ? glGetUniformLocation(prog, name) : -1;
}
NIVRA_API void nivra_gl_uniform1f(int loc, float v) {
    if (!uniform_cached(loc, KIND_1F, &v, 1)) glUniform1f(loc, v);
}
NIVRA_API void nivra_gl_uniform1i(int loc, int v) {
    if (!uniform_cached(loc, KIND_1I, &v, 1)) glUniform1i(loc, v);
}
NIVRA_API void nivra_gl_uniform2f(int loc, float x, float y) {
    const float v[2] = {x, y};
    if (!uniform_cached(loc, KIND_2F, v, 2)) glUniform2f(loc, x, y);
}
NIVRA_API void nivra_gl_uniform3f(int loc, float x, float y, float z) {
    const float v[3] = {x, y, z};
    if (!uniform_cached(loc, KIND_3F, v, 3)) glUniform3f(loc, x, y, z);
}
NIVRA_API void nivra_gl_uniform4f(int loc, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (!uniform_cached(loc, KIND_4F, v, 4)) glUniform4f(loc, x, y, z, w);
}
NIVRA_API void nivra_gl_uniform1fv(int loc, int count, const float* v) {
    if (!v) return;
    uniforms_unknown(loc, count);
    glUniform1fv(loc, count, v);
}
NIVRA_API void nivra_gl_uniform3fv(int loc, const float* v) {
    if (v && !uniform_cached(loc, KIND_3F, v, 3)) glUniform3fv(loc, 1, v);
}
NIVRA_API void nivra_gl_uniform3fv_array(int loc, int count, const float* v) {
    if (!v) return;
    uniforms_unknown(loc, count);
    glUniform3fv(loc, count, v);
}
NIVRA_API void nivra_gl_uniform4fv(int loc, const float* v) {
    if (v && !uniform_cached(loc, KIND_4F, v, 4)) glUniform4fv(loc, 1, v);
}
NIVRA_API void nivra_gl_uniform_matrix4fv(int loc, const float* m) {
    // Column-major as stored.
    if (m && !uniform_cached(loc, KIND_MAT4, m, 16)) glUniformMatrix4fv(loc, 1, GL_FALSE, m);
}
