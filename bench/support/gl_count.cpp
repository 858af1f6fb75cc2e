// The counting layer (gl_count.h). Each entry point counted has an id, a kind
// and a rule saying what state it sets: the rule gives a key (what is set:
// the enable of a capability, the texture of a unit and target, a uniform of
// the current program) and a value (a hash of the arguments, or of the data a
// uniform array points to); a call whose value equals the key's last value is
// redundant. Calls that invalidate what is tracked (deletions, links, a new
// vertex array or framebuffer) forget the keys they touch.
#include "support/gl_count.h"

#include <GL/glew.h>
#include <dlfcn.h>
#include <time.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// How redundant() turns a call's arguments into a key and a value. A rule has to suit its
// function's parameter order: R_KEY1 on glBindBuffer(target, buffer) keys by the target and
// compares the buffer. Calls under R_NONE are still counted and timed, but never reported as
// redundant.
enum Rule {
    R_NONE,      // not tracked
    R_ALL,       // key: the function; value: every argument
    R_KEY1,      // key: the function and its first argument; value: the rest
    R_KEY2,      // key: the function and its first two arguments
    R_ENABLE,    // glEnable / glDisable: key the capability, value on or off
    R_DISABLE,
    R_TEXBIND,   // key: active unit and target; value: the texture
    R_FBO,       // glBindFramebuffer: draw and read targets
    R_FBO_STATE, // like R_ALL, forgotten when the framebuffer changes
    R_VAO,       // like R_ALL; the element buffer binding goes with it
    R_PROGRAM,   // like R_ALL; uniforms are keyed by the current program
    R_ACTIVE,    // like R_ALL; texture bindings are keyed by the active unit
    R_UNIFORM,   // key: program and location; value: the rest
    R_UNIFORMV,  // (loc, count, data): value the data, count x `n` floats
    R_UNIFORMM,  // (loc, count, transpose, data)
    R_FORGET,    // deletions and links: every tracked value forgotten
};

// One row per counted function, found by its Id. draw is separate from kind: glClear and
// glBlitFramebuffer have the kind GLC_DRAW, so their time falls under it, but their draw is false
// and they stay out of the number of draws.
struct Entry {
    const char* name;
    GlCountKind kind;
    Rule rule;
    int n;  // floats per element for R_UNIFORMV / R_UNIFORMM
    bool draw;
};

// The OpenGL 1.1 entry points, defined below under their own names.
#define GLC_GL11(X)                                 \
    X(BindTexture, GLC_BIND, R_TEXBIND, 0, false)   \
    X(TexParameteri, GLC_STATE, R_NONE, 0, false)   \
    X(TexParameterfv, GLC_STATE, R_NONE, 0, false)  \
    X(GetIntegerv, GLC_QUERY, R_NONE, 0, false)     \
    X(PixelStorei, GLC_STATE, R_KEY1, 0, false)     \
    X(Viewport, GLC_STATE, R_ALL, 0, false)         \
    X(Scissor, GLC_STATE, R_ALL, 0, false)          \
    X(GenTextures, GLC_OTHER, R_NONE, 0, false)     \
    X(DeleteTextures, GLC_OTHER, R_FORGET, 0, false) \
    X(TexImage2D, GLC_UPLOAD, R_NONE, 0, false)     \
    X(TexSubImage2D, GLC_UPLOAD, R_NONE, 0, false)  \
    X(GetTexLevelParameteriv, GLC_QUERY, R_NONE, 0, false) \
    X(GetTexImage, GLC_QUERY, R_NONE, 0, false)     \
    X(ReadPixels, GLC_QUERY, R_NONE, 0, false)      \
    X(GetString, GLC_QUERY, R_NONE, 0, false)       \
    X(GetError, GLC_QUERY, R_NONE, 0, false)        \
    X(Finish, GLC_OTHER, R_NONE, 0, false)          \
    X(Flush, GLC_OTHER, R_NONE, 0, false)           \
    X(Enable, GLC_STATE, R_ENABLE, 0, false)        \
    X(Disable, GLC_STATE, R_DISABLE, 0, false)      \
    X(DepthMask, GLC_STATE, R_ALL, 0, false)        \
    X(DepthFunc, GLC_STATE, R_ALL, 0, false)        \
    X(ColorMask, GLC_STATE, R_ALL, 0, false)        \
    X(BlendFunc, GLC_STATE, R_ALL, 0, false)        \
    X(CullFace, GLC_STATE, R_ALL, 0, false)         \
    X(FrontFace, GLC_STATE, R_ALL, 0, false)        \
    X(PolygonOffset, GLC_STATE, R_ALL, 0, false)    \
    X(ClearColor, GLC_STATE, R_ALL, 0, false)       \
    X(ClearDepth, GLC_STATE, R_ALL, 0, false)       \
    X(DrawBuffer, GLC_STATE, R_FBO_STATE, 0, false) \
    X(ReadBuffer, GLC_STATE, R_FBO_STATE, 0, false) \
    X(Clear, GLC_DRAW, R_NONE, 0, false)            \
    X(DrawArrays, GLC_DRAW, R_NONE, 0, true)        \
    X(DrawElements, GLC_DRAW, R_NONE, 0, true)

// The loader's pointers (__glew<Name>), replaced by counting ones.
#define GLC_POINTERS(X)                                        \
    X(ActiveTexture, GLC_STATE, R_ACTIVE, 0, false)            \
    X(UseProgram, GLC_BIND, R_PROGRAM, 0, false)               \
    X(BindVertexArray, GLC_BIND, R_VAO, 0, false)              \
    X(BindBuffer, GLC_BIND, R_KEY1, 0, false)                  \
    X(BindBufferBase, GLC_BIND, R_KEY2, 0, false)              \
    X(BindBufferRange, GLC_BIND, R_KEY2, 0, false)             \
    X(BindFramebuffer, GLC_BIND, R_FBO, 0, false)              \
    X(BindRenderbuffer, GLC_BIND, R_KEY1, 0, false)            \
    X(BindImageTexture, GLC_BIND, R_KEY1, 0, false)            \
    X(BindSampler, GLC_BIND, R_KEY1, 0, false)                 \
    X(FramebufferTexture2D, GLC_BIND, R_NONE, 0, false)        \
    X(FramebufferTexture, GLC_BIND, R_NONE, 0, false)          \
    X(FramebufferTextureLayer, GLC_BIND, R_NONE, 0, false)     \
    X(FramebufferRenderbuffer, GLC_BIND, R_NONE, 0, false)     \
    X(DrawBuffers, GLC_STATE, R_NONE, 0, false)                \
    X(PatchParameteri, GLC_STATE, R_KEY1, 0, false)            \
    X(BlendEquation, GLC_STATE, R_ALL, 0, false)               \
    X(VertexAttribPointer, GLC_STATE, R_NONE, 0, false)        \
    X(VertexAttribIPointer, GLC_STATE, R_NONE, 0, false)       \
    X(EnableVertexAttribArray, GLC_STATE, R_NONE, 0, false)    \
    X(VertexAttribDivisor, GLC_STATE, R_NONE, 0, false)        \
    X(GetUniformLocation, GLC_LOOKUP, R_NONE, 0, false)        \
    X(GetAttribLocation, GLC_LOOKUP, R_NONE, 0, false)         \
    X(GetUniformBlockIndex, GLC_LOOKUP, R_NONE, 0, false)      \
    X(Uniform1i, GLC_UNIFORM, R_UNIFORM, 0, false)             \
    X(Uniform1f, GLC_UNIFORM, R_UNIFORM, 0, false)             \
    X(Uniform2f, GLC_UNIFORM, R_UNIFORM, 0, false)             \
    X(Uniform3f, GLC_UNIFORM, R_UNIFORM, 0, false)             \
    X(Uniform4f, GLC_UNIFORM, R_UNIFORM, 0, false)             \
    X(Uniform1fv, GLC_UNIFORM, R_UNIFORMV, 1, false)           \
    X(Uniform2fv, GLC_UNIFORM, R_UNIFORMV, 2, false)           \
    X(Uniform3fv, GLC_UNIFORM, R_UNIFORMV, 3, false)           \
    X(Uniform4fv, GLC_UNIFORM, R_UNIFORMV, 4, false)           \
    X(Uniform1iv, GLC_UNIFORM, R_UNIFORMV, 1, false)           \
    X(UniformMatrix3fv, GLC_UNIFORM, R_UNIFORMM, 9, false)     \
    X(UniformMatrix4fv, GLC_UNIFORM, R_UNIFORMM, 16, false)    \
    X(UniformBlockBinding, GLC_BIND, R_NONE, 0, false)         \
    X(BufferData, GLC_UPLOAD, R_NONE, 0, false)                \
    X(BufferSubData, GLC_UPLOAD, R_NONE, 0, false)             \
    X(MapBufferRange, GLC_UPLOAD, R_NONE, 0, false)            \
    X(UnmapBuffer, GLC_UPLOAD, R_NONE, 0, false)               \
    X(TexStorage2D, GLC_UPLOAD, R_NONE, 0, false)              \
    X(TexStorage3D, GLC_UPLOAD, R_NONE, 0, false)              \
    X(TexImage2DMultisample, GLC_UPLOAD, R_NONE, 0, false)     \
    X(TexSubImage3D, GLC_UPLOAD, R_NONE, 0, false)             \
    X(GenerateMipmap, GLC_UPLOAD, R_NONE, 0, false)            \
    X(DrawElementsInstancedBaseInstance, GLC_DRAW, R_NONE, 0, true) \
    X(DrawElementsInstanced, GLC_DRAW, R_NONE, 0, true)        \
    X(DrawArraysInstanced, GLC_DRAW, R_NONE, 0, true)          \
    X(DrawElementsBaseVertex, GLC_DRAW, R_NONE, 0, true)       \
    X(MultiDrawElementsIndirect, GLC_DRAW, R_NONE, 0, true)    \
    X(BlitFramebuffer, GLC_DRAW, R_NONE, 0, false)             \
    X(DispatchCompute, GLC_DRAW, R_NONE, 0, true)              \
    X(MemoryBarrier, GLC_STATE, R_NONE, 0, false)              \
    X(CheckFramebufferStatus, GLC_QUERY, R_NONE, 0, false)     \
    X(GetQueryObjectui64v, GLC_QUERY, R_NONE, 0, false)        \
    X(GetQueryObjectiv, GLC_QUERY, R_NONE, 0, false)           \
    X(GenQueries, GLC_QUERY, R_NONE, 0, false)                 \
    X(DeleteQueries, GLC_QUERY, R_NONE, 0, false)              \
    X(BeginQuery, GLC_QUERY, R_NONE, 0, false)                 \
    X(EndQuery, GLC_QUERY, R_NONE, 0, false)                   \
    X(QueryCounter, GLC_QUERY, R_NONE, 0, false)               \
    X(GetShaderiv, GLC_QUERY, R_NONE, 0, false)                \
    X(GetProgramiv, GLC_QUERY, R_NONE, 0, false)               \
    X(GetShaderInfoLog, GLC_QUERY, R_NONE, 0, false)           \
    X(GetProgramInfoLog, GLC_QUERY, R_NONE, 0, false)          \
    X(FenceSync, GLC_QUERY, R_NONE, 0, false)                  \
    X(ClientWaitSync, GLC_QUERY, R_NONE, 0, false)             \
    X(DeleteSync, GLC_QUERY, R_NONE, 0, false)                 \
    X(GenBuffers, GLC_OTHER, R_NONE, 0, false)                 \
    X(GenVertexArrays, GLC_OTHER, R_NONE, 0, false)            \
    X(GenFramebuffers, GLC_OTHER, R_NONE, 0, false)            \
    X(GenRenderbuffers, GLC_OTHER, R_NONE, 0, false)           \
    X(RenderbufferStorage, GLC_OTHER, R_NONE, 0, false)        \
    X(RenderbufferStorageMultisample, GLC_OTHER, R_NONE, 0, false) \
    X(DeleteBuffers, GLC_OTHER, R_FORGET, 0, false)            \
    X(DeleteVertexArrays, GLC_OTHER, R_FORGET, 0, false)       \
    X(DeleteFramebuffers, GLC_OTHER, R_FORGET, 0, false)       \
    X(DeleteRenderbuffers, GLC_OTHER, R_FORGET, 0, false)      \
    X(DeleteProgram, GLC_OTHER, R_FORGET, 0, false)            \
    X(DeleteShader, GLC_OTHER, R_NONE, 0, false)               \
    X(CreateShader, GLC_OTHER, R_NONE, 0, false)               \
    X(CreateProgram, GLC_OTHER, R_NONE, 0, false)              \
    X(ShaderSource, GLC_OTHER, R_NONE, 0, false)               \
    X(CompileShader, GLC_OTHER, R_NONE, 0, false)              \
    X(AttachShader, GLC_OTHER, R_NONE, 0, false)               \
    X(LinkProgram, GLC_OTHER, R_FORGET, 0, false)

enum Id {
#define GLC_ID(name, kind, rule, n, draw) ID_##name,
    GLC_GL11(GLC_ID) GLC_POINTERS(GLC_ID)
#undef GLC_ID
    ID_STAND_IN,
    ID_COUNT
};

const Entry kEntries[ID_COUNT] = {
#define GLC_ENTRY(name, kind, rule, n, draw) {"gl" #name, kind, rule, n, draw},
    GLC_GL11(GLC_ENTRY) GLC_POINTERS(GLC_ENTRY)
#undef GLC_ENTRY
    {"(stand-in)", GLC_OTHER, R_NONE, 0, false},
};

// What is tracked, as two words filled by key(): a carries the function's id in its low 16 bits
// and the first qualifier above them, b the second qualifier.
struct Key {
    uint64_t a, b;
    bool operator==(const Key& o) const { return a == o.a && b == o.b; }
};
struct KeyHash {
    size_t operator()(const Key& k) const { return size_t(k.a * 0x9E3779B97F4A7C15ull ^ (k.b + (k.a >> 7))); }
};

// One set of books, shared by the hooks without a lock, so counted calls are expected on one
// thread. The counters restart with gl_count_begin(); values, program and unit carry on, since GL
// state outlives a frame and a bind repeated in the next one is still redundant.
struct State {
    bool on = false;
    uint64_t calls[ID_COUNT];
    uint64_t ns[ID_COUNT];
    uint64_t redundant[GLC_KIND_COUNT];
    uint64_t redundant_by_id[ID_COUNT];
    uint64_t book_ticks;  // time-stamp counter ticks spent tracking
    std::unordered_map<Key, uint64_t, KeyHash> values;
    // As passed to GL, so unit holds an enum such as GL_TEXTURE0 + 1, not an index. Both are 0
    // until a counted call sets them.
    uint64_t program = 0, unit = 0;
};
State g;
double g_seconds_per_tick = 0.0;

// The time-stamp counter's period, against the monotonic clock over 20 ms:
// the tracking is timed with the counter (a processor-time read is a system
// call, dearer than most of what it would time).
double seconds_per_tick() {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    const uint64_t t0 = __rdtsc();
    // Spins for at least 20 ms, long enough for the cost of the clock reads to vanish. A 3 GHz
    // counter gains about 60 million ticks, which gives 0.02 / 6e7 = 3.3e-10 seconds a tick. A
    // counter that did not advance gives 0, and gl_count_install() then reports failure.
    do clock_gettime(CLOCK_MONOTONIC, &b);
    while ((b.tv_sec - a.tv_sec) * 1000000000ll + (b.tv_nsec - a.tv_nsec) < 20000000ll);
    const uint64_t t1 = __rdtsc();
    const double s = double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
    return t1 > t0 ? s / double(t1 - t0) : 0.0;
}

// The calling thread's processor time: llvmpipe's worker threads share the
// machine with the main thread, and a wall clock would count the time they
// take from it as ours.
inline uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Folds one word into a running hash. The shifted h makes the order matter, so that swapped
// arguments are not taken for the same call.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t hash_words(const uint64_t* a, int from, int n) {
    uint64_t h = 1469598103934665603ull;
    for (int i = from; i < n; ++i) h = mix(h, a[i]);
    return h;
}

// For data behind a pointer: a caller may refill the same array, so its address says nothing about
// whether the contents changed.
uint64_t hash_bytes(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// Sets key to value; true when it already held that value.
bool set(const Key& k, uint64_t value) {
    // The first value seen for a key is not redundant, because what GL held before it is unknown.
    auto [it, fresh] = g.values.try_emplace(k, value);
    if (fresh) return false;
    const bool same = it->second == value;
    it->second = value;
    return same;
}

// Drops all values of one function, whatever qualifiers its keys carry, by the id in the low 16
// bits. erase() hands back the next iterator, as the erased one is no longer valid.
void forget_id(int id) {
    for (auto it = g.values.begin(); it != g.values.end();) {
        if ((it->first.a & 0xffff) == uint64_t(id)) it = g.values.erase(it);
        else ++it;
    }
}

// The id must fit in 16 bits. For glEnable(GL_DEPTH_TEST), id 18 and capability 0x0B71 make a =
// 0x0B710012.
Key key(int id, uint64_t x = 0, uint64_t y = 0) { return {uint64_t(id) | (x << 16), y}; }

// What the call sets, and whether it was set already.
bool redundant(int id, const uint64_t* a, int n) {
    const Entry& e = kEntries[id];
    switch (e.rule) {
        case R_NONE: return false;
        case R_ALL: return set(key(id), hash_words(a, 0, n));
        case R_FBO_STATE: return set(key(id), hash_words(a, 0, n));
        case R_KEY1: return set(key(id, a[0]), hash_words(a, 1, n));
        case R_KEY2: return set(key(id, a[0], a[1]), hash_words(a, 2, n));
        // Both directions share glEnable's key: glEnable(GL_BLEND) after glDisable(GL_BLEND) turns
        // 0 into 1 and is a change, while a second glEnable is redundant.
        case R_ENABLE: return set(key(ID_Enable, a[0]), 1);
        case R_DISABLE: return set(key(ID_Enable, a[0]), 0);
        case R_TEXBIND: return set(key(id, g.unit, a[0]), a[1]);
        // The new unit, or program below, is stored even for a repeat, as the texture binds and
        // uniforms that follow are keyed by it.
        case R_ACTIVE: g.unit = a[0]; return set(key(id), a[0]);
        case R_PROGRAM: g.program = a[0]; return set(key(id), a[0]);
        case R_VAO: {
            const bool same = set(key(id), a[0]);
            // The element buffer binding is part of the vertex array, so after a switch the last
            // glBindBuffer value no longer applies. This key must be built just as R_KEY1 builds
            // it for that function.
            if (!same) g.values.erase(key(ID_BindBuffer, GL_ELEMENT_ARRAY_BUFFER));
            return same;
        }
        case R_FBO: {
            // GL_FRAMEBUFFER passes both tests and sets both targets. set() stands left of && so
            // that it runs even when same is already false. With 3 bound for drawing and 0 for
            // reading, binding 3 to GL_FRAMEBUFFER changes the read side, so the call is not
            // redundant.
            const bool draw = a[0] != GL_READ_FRAMEBUFFER, read = a[0] != GL_DRAW_FRAMEBUFFER;
            bool same = true;
            if (draw) same = set(key(id, GL_DRAW_FRAMEBUFFER), a[1]) && same;
            if (read) same = set(key(id, GL_READ_FRAMEBUFFER), a[1]) && same;
            // Draw and read buffer selections belong to the framebuffer object, so those
            // remembered from the previous one no longer apply.
            if (!same) forget_id(ID_DrawBuffer), forget_id(ID_ReadBuffer);
            return same;
        }
        // Each program keeps its own uniform values, so location 2 of two programs gives two keys,
        // and switching back to a program finds its values still tracked.
        case R_UNIFORM: return set(key(id, g.program, a[0]), hash_words(a, 1, n));
        case R_UNIFORMV:
        case R_UNIFORMM: {
            // The data pointer is argument 2, or 3 when a transpose flag precedes it. Count and
            // transpose go into the value beside the bytes: six 4x4 matrices hash 6 x 16 x 4 = 384
            // bytes. Integer arrays fit as well, their elements also being 4 bytes.
            const int data = e.rule == R_UNIFORMV ? 2 : 3;
            const void* p = reinterpret_cast<const void*>(uintptr_t(a[data]));
            uint64_t h = mix(a[1], e.rule == R_UNIFORMM ? a[2] : 0);
            if (p) h = mix(h, hash_bytes(p, size_t(a[1]) * size_t(e.n) * 4));
            return set(key(id, g.program, a[0]), h);
        }
        // GL may hand out a deleted name again, and a link resets the program's uniforms, so a
        // value kept across either could make a real change look like a repeat.
        case R_FORGET: g.values.clear(); return false;
    }
    return false;
}

void record(int id, uint64_t t0, const uint64_t* a, int n) {
    // The time is read first so that the tracking stays out of the function's own figure. The hook
    // has not yet returned to its caller, so a uniform array passed by pointer can still be read
    // here.
    const uint64_t t1 = now_ns();
    g.calls[id] += 1;
    g.ns[id] += t1 - t0;
    const uint64_t b0 = __rdtsc();
    if (redundant(id, a, n)) {
        g.redundant[kEntries[id].kind] += 1;
        g.redundant_by_id[id] += 1;
    }
    g.book_ticks += __rdtsc() - b0;
}

// Turns one argument into 64 bits for keys and hashes. Floats go by their bit pattern, 1.0f as
// 0x3F800000: a plain conversion would turn 0.25 and 0.75 both into 0. A pointer gives its
// address, which R_UNIFORMV and R_UNIFORMM turn back into a pointer.
template <typename T>
uint64_t word(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return uint64_t(reinterpret_cast<uintptr_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        if constexpr (sizeof(T) == 4) {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            return u;
        } else {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            return u;
        }
    } else {
        return uint64_t(v);
    }
}

// The counting stand-in for one entry point of type F.
template <int ID, typename F>
struct Hook;
// Splits the pointer type into result and arguments, so one template fits every signature. With ID
// as a parameter each entry point has its own real and its own call, a plain static function whose
// address can stand in a loader pointer.
template <int ID, typename R, typename... A>
struct Hook<ID, R(GLAPIENTRY*)(A...)> {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static R GLAPIENTRY call(A... a) {
        // While counting is off the call goes straight through, and the tracked values stay as
        // they were.
        if (!g.on) return real(a...);
        // The extra element keeps the array from having length zero for functions such as
        // glFinish(); the count handed to record() leaves it out.
        const uint64_t words[sizeof...(A) + 1] = {word(a)..., 0};
        const uint64_t t0 = now_ns();
        if constexpr (std::is_void_v<R>) {
            real(a...);
            record(ID, t0, words, int(sizeof...(A)));
        } else {
            R r = real(a...);
            record(ID, t0, words, int(sizeof...(A)));
            return r;
        }
    }
};

// RTLD_NEXT searches only the objects after this one, where the GL library's function is found; an
// ordinary lookup could return the definition below and make it call itself. The result is null
// when there is no such symbol.
template <typename F>
F library_entry(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void GLAPIENTRY stand_in_real(GLenum) {}
using StandIn = Hook<ID_STAND_IN, void(GLAPIENTRY*)(GLenum)>;

}  // namespace

// ---- the OpenGL 1.1 entry points, under their own names --------------------------
#define GLC_DEFINE(ret, name, params, args)                                                  \
    extern "C" ret GLAPIENTRY gl##name params {                                              \
        using H = Hook<ID_##name, ret(GLAPIENTRY*) params>;                                  \
        if (!H::real) H::real = library_entry<ret(GLAPIENTRY*) params>("gl" #name);          \
        return H::call args;                                                                 \
    }
// These definitions take the place of the library's symbols, so code that calls a GL 1.1 function
// by name arrives here unchanged. Each looks up its real function on first use and thus works
// before gl_count_install() has run.
GLC_DEFINE(void, BindTexture, (GLenum t, GLuint x), (t, x))
GLC_DEFINE(void, TexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))
GLC_DEFINE(void, TexParameterfv, (GLenum t, GLenum p, const GLfloat* v), (t, p, v))
GLC_DEFINE(void, GetIntegerv, (GLenum p, GLint* v), (p, v))
GLC_DEFINE(void, PixelStorei, (GLenum p, GLint v), (p, v))
GLC_DEFINE(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GLC_DEFINE(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GLC_DEFINE(void, GenTextures, (GLsizei n, GLuint* t), (n, t))
GLC_DEFINE(void, DeleteTextures, (GLsizei n, const GLuint* t), (n, t))
GLC_DEFINE(void, TexImage2D,
           (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty, const void* d),
           (t, l, i, w, h, b, f, ty, d))
GLC_DEFINE(void, TexSubImage2D,
           (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void* d),
           (t, l, x, y, w, h, f, ty, d))
GLC_DEFINE(void, GetTexLevelParameteriv, (GLenum t, GLint l, GLenum p, GLint* v), (t, l, p, v))
GLC_DEFINE(void, GetTexImage, (GLenum t, GLint l, GLenum f, GLenum ty, void* d), (t, l, f, ty, d))
GLC_DEFINE(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, void* d),
           (x, y, w, h, f, ty, d))
GLC_DEFINE(const GLubyte*, GetString, (GLenum n), (n))
GLC_DEFINE(GLenum, GetError, (void), ())
GLC_DEFINE(void, Finish, (void), ())
GLC_DEFINE(void, Flush, (void), ())
GLC_DEFINE(void, Enable, (GLenum c), (c))
GLC_DEFINE(void, Disable, (GLenum c), (c))
GLC_DEFINE(void, DepthMask, (GLboolean f), (f))
GLC_DEFINE(void, DepthFunc, (GLenum f), (f))
GLC_DEFINE(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
GLC_DEFINE(void, BlendFunc, (GLenum s, GLenum d), (s, d))
GLC_DEFINE(void, CullFace, (GLenum m), (m))
GLC_DEFINE(void, FrontFace, (GLenum m), (m))
GLC_DEFINE(void, PolygonOffset, (GLfloat f, GLfloat u), (f, u))
GLC_DEFINE(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
GLC_DEFINE(void, ClearDepth, (GLdouble d), (d))
GLC_DEFINE(void, DrawBuffer, (GLenum b), (b))
GLC_DEFINE(void, ReadBuffer, (GLenum b), (b))
GLC_DEFINE(void, Clear, (GLbitfield m), (m))
GLC_DEFINE(void, DrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
GLC_DEFINE(void, DrawElements, (GLenum m, GLsizei c, GLenum t, const void* i), (m, c, t, i))
#undef GLC_DEFINE

bool gl_count_install(void) {
    // Run this after the loader has filled its pointers, since null ones are passed over. A
    // pointer that already leads to its hook is skipped too: a second install would otherwise make
    // the hook its own real function and recurse. ok turns false when a GL 1.1 function is not
    // found, yet the others are still looked up and hooked.
    bool ok = true;
#define GLC_LOOKUP_11(name, kind, rule, n, draw)                                                     \
    if (!Hook<ID_##name, decltype(&::gl##name)>::real)                                               \
        Hook<ID_##name, decltype(&::gl##name)>::real = library_entry<decltype(&::gl##name)>("gl" #name); \
    ok = ok && Hook<ID_##name, decltype(&::gl##name)>::real != nullptr;
    GLC_GL11(GLC_LOOKUP_11)
#undef GLC_LOOKUP_11
    // A pointer the loader left null (an entry point this GL lacks) stays null.
#define GLC_HOOK(name, kind, rule, n, draw)                                     \
    if (__glew##name && __glew##name != &Hook<ID_##name, decltype(__glew##name)>::call) { \
        Hook<ID_##name, decltype(__glew##name)>::real = __glew##name;          \
        __glew##name = &Hook<ID_##name, decltype(__glew##name)>::call;         \
    }
    GLC_POINTERS(GLC_HOOK)
#undef GLC_HOOK
    StandIn::real = &stand_in_real;
    g_seconds_per_tick = seconds_per_tick();
    return ok && g_seconds_per_tick > 0.0;
}

void gl_count_begin(void) {
    std::memset(g.calls, 0, sizeof g.calls);
    std::memset(g.ns, 0, sizeof g.ns);
    std::memset(g.redundant, 0, sizeof g.redundant);
    std::memset(g.redundant_by_id, 0, sizeof g.redundant_by_id);
    g.book_ticks = 0;
    g.on = true;
}

void gl_count_end(GlCountFrame* out) {
    // Counting stops first, so nothing lands in the counters while they are summed. Functions are
    // folded into their kinds here; gl_seconds is the sum over all kinds, in processor time of the
    // calling thread.
    g.on = false;
    *out = GlCountFrame{};
    for (int id = 0; id < ID_STAND_IN; ++id) {
        const Entry& e = kEntries[id];
        out->calls[e.kind] += g.calls[id];
        out->seconds[e.kind] += double(g.ns[id]) * 1e-9;
        out->gl_seconds += double(g.ns[id]) * 1e-9;
        out->total_calls += g.calls[id];
        if (e.draw) out->draws += g.calls[id];
    }
    // Rules that can report a repeat occur in these three kinds alone; the functions of the other
    // kinds use R_NONE or R_FORGET.
    out->redundant_state = g.redundant[GLC_STATE];
    out->redundant_bind = g.redundant[GLC_BIND];
    out->redundant_uniform = g.redundant[GLC_UNIFORM];
    out->bookkeeping_seconds = double(g.book_ticks) * g_seconds_per_tick;
}

// Totals since gl_count_begin() without stopping the count, so a caller can take differences
// around a stretch of a frame. Pass null for a figure that is not wanted.
void gl_count_running(double* gl_seconds, double* bookkeeping_seconds, uint64_t* calls) {
    uint64_t ns = 0, n = 0;
    for (int id = 0; id < ID_STAND_IN; ++id) ns += g.ns[id], n += g.calls[id];
    if (gl_seconds) *gl_seconds = double(ns) * 1e-9;
    if (bookkeeping_seconds) *bookkeeping_seconds = double(g.book_ticks) * g_seconds_per_tick;
    if (calls) *calls = n;
}

// For when GL state may have changed without the hooks recording it, as with calls made while
// counting was off: the next tracked call on each key then counts as new.
void gl_count_forget(void) {
    g.values.clear();
    g.program = 0;
    g.unit = 0;
}

// The names must stay in the order of the kinds' values, which index this array; a number outside
// the range gives "?".
const char* gl_count_kind_name(int kind) {
    static const char* const names[GLC_KIND_COUNT] = {"draws, clears, blits", "state", "binds", "uniforms",
                                                      "lookups by name", "uploads", "queries, gets", "other"};
    return kind >= 0 && kind < GLC_KIND_COUNT ? names[kind] : "?";
}

// Writes up to cap functions that were called since gl_count_begin() and returns how many. The
// order by redundancy leaves out functions without repeats, and uniforms even when they have some.
int gl_count_functions(GlCountFunction* out, int cap, GlCountOrder order) {
    std::vector<GlCountFunction> all;
    for (int id = 0; id < ID_STAND_IN; ++id)
        if (g.calls[id] && (order != GLC_BY_REDUNDANT ||
                            (g.redundant_by_id[id] && kEntries[id].kind != GLC_UNIFORM)))
            all.push_back({kEntries[id].name, g.calls[id], g.redundant_by_id[id], double(g.ns[id]) * 1e-9});
    // Each order falls back to the number of calls and then to the name, so ties have a fixed
    // order: at equal times, 900 calls go before 300.
    std::sort(all.begin(), all.end(), [order](const GlCountFunction& a, const GlCountFunction& b) {
        if (order == GLC_BY_TIME && a.seconds != b.seconds) return a.seconds > b.seconds;
        if (order == GLC_BY_REDUNDANT && a.redundant != b.redundant) return a.redundant > b.redundant;
        return a.calls != b.calls ? a.calls > b.calls : std::strcmp(a.name, b.name) < 0;
    });
    const int n = std::min(cap, int(all.size()));
    std::copy(all.begin(), all.begin() + n, out);
    return n;
}

double gl_count_overhead_per_call(void) {
    // The stand-in's time outside its timed window, per call: the state a
    // counted call goes through (the value tracking is not exercised: R_NONE).
    const int n = 200000;
    // gl_count_install() must have run, as it sets StandIn::real. The counters that the loop
    // touches are saved and put back, so a counted frame in progress keeps its figures.
    const bool was_on = g.on;
    const uint64_t saved_calls = g.calls[ID_STAND_IN], saved_ns = g.ns[ID_STAND_IN], saved_book = g.book_ticks;
    g.on = true;
    g.calls[ID_STAND_IN] = g.ns[ID_STAND_IN] = 0;
    const uint64_t t0 = now_ns();
    for (int i = 0; i < n; ++i) StandIn::call(GLenum(i + 1));
    const uint64_t total = now_ns() - t0;
    const double inside = double(g.ns[ID_STAND_IN]);
    g.calls[ID_STAND_IN] = saved_calls;
    g.ns[ID_STAND_IN] = saved_ns;
    g.book_ticks = saved_book;
    g.on = was_on;
    // Nanoseconds outside the timed windows, as seconds per call: 60 ms in total with 20 ms inside
    // leaves 40 ms, which over 200000 calls is 200 ns, returned as 2e-7.
    return (double(total) - inside) / n * 1e-9;
}
