// A counting layer for benchmarks: every GL call the player makes, counted by
// kind and timed (the calling thread's processor time), so that a frame's
// main-thread processor time splits into time inside the GL driver and time
// in nivra's own code (host and LuaJIT). It tracks the
// current bindings, enables, state values and uniform values, and counts the
// calls that change nothing (binding what is bound, setting what is set).
//
// The OpenGL 1.1 entry points are taken over by definitions in the benchmark
// program itself (it is linked before the GL library; each forwards to the
// library's own), the later ones by replacing the loader's function pointers.
// Benchmarks only: nothing in the player links it. Linux only.
#pragma once

#include <cstdint>

enum GlCountKind {
    GLC_DRAW,     // draws, clears, blits
    GLC_STATE,    // enables, masks, functions, viewport, pixel store, vertex attributes
    GLC_BIND,     // programs, textures, vertex arrays, buffers, framebuffers, attachments
    GLC_UNIFORM,  // uniform values
    GLC_LOOKUP,   // lookups by name (uniform locations)
    GLC_UPLOAD,   // buffer and texture uploads, maps
    GLC_QUERY,    // queries, gets, errors, read-backs
    GLC_OTHER,    // object creation and deletion, shaders, finish
    GLC_KIND_COUNT
};

struct GlCountFunction {
    const char* name;
    uint64_t calls, redundant;
    double seconds;
};

struct GlCountFrame {
    uint64_t calls[GLC_KIND_COUNT];
    double seconds[GLC_KIND_COUNT];  // processor time inside the calls
    uint64_t draws;                  // draw calls alone (no clears, no blits)
    uint64_t redundant_state, redundant_bind, redundant_uniform;
    double gl_seconds;               // inside every counted call
    double bookkeeping_seconds;      // the counting's own tracking of what the calls set
    uint64_t total_calls;
};

// Takes over the entry points (after the GL context and the loader are up).
// False when an entry point of the library cannot be found.
bool gl_count_install(void);
// Counting on (counters zeroed) and off. The tracked state survives: what a
// frame sets is redundant when the frame before left it so.
void gl_count_begin(void);
void gl_count_end(GlCountFrame* out);
// The time inside counted calls, the counting's bookkeeping time and the
// calls counted since gl_count_begin, while counting is on (for splitting a
// frame by section).
void gl_count_running(double* gl_seconds, double* bookkeeping_seconds, uint64_t* calls);
// Forgets the tracked state (after code that changed GL state uncounted).
void gl_count_forget(void);
const char* gl_count_kind_name(int kind);
// The functions called since gl_count_begin, in order of most calls, most
// time or most redundant calls (state and binds alone); returns how many were written to out (at
// most cap).
enum GlCountOrder { GLC_BY_CALLS, GLC_BY_TIME, GLC_BY_REDUNDANT };
int gl_count_functions(GlCountFunction* out, int cap, GlCountOrder order = GLC_BY_CALLS);
// The counting's own processor time per call outside the timed window
// (seconds), measured on a stand-in entry point that does nothing: what a
// frame's time outside GL grows by per counted call, beside the tracking of
// what each call sets (its cost depends on the call and on what is tracked,
// so it is timed call by call: GlCountFrame::bookkeeping_seconds).
double gl_count_overhead_per_call(void);
