// A bounds-checked, sequential reader over the bytes of one demo image.
// Every read checks what remains; the first read that would pass the end
// marks the stream failed, prints one stderr line naming the file, the byte
// offset and what was being read, and from then on every read yields zeros.
// Callers therefore read a record straight through and test `failed` where a
// decision (an allocation, a loop bound) depends on what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct DemoStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool failed;
    uint64_t copy_budget;  // bytes still allowed for per-draw copies (demo_stream_charge)
    const char* name;  // file name for messages
};

void demo_stream_init(DemoStream* s, const uint8_t* data, size_t size, const char* name);
// Marks the stream failed at the current offset with the truncation line.
void demo_stream_fail(DemoStream* s, const char* what);

// Memory sized from the file: count items of `size` bytes, zero-filled (free()
// it). When the size overflows or the memory cannot be had, the stream fails
// with the truncation line naming `what` and the result is null.
void* demo_stream_alloc(DemoStream* s, uint64_t count, uint64_t size, const char* what);
// For tests: allocations through demo_stream_alloc of more than `bytes` fail
// as if memory ran out; 0 removes the limit.
void demo_stream_limit_allocations(uint64_t bytes);

// What the draws of an object copy from it (key track, visibility, scalar
// tracks, geometry key table) is charged here. One object may have thousands
// of draws and one scalar set may be named by every object, so copies are
// bounded to DEMO_COPY_FACTOR x the file's size + DEMO_COPY_SLACK bytes per
// load: beyond that the stream fails (the file is hostile or broken), which
// keeps a small file from demanding gigabytes.
enum : uint64_t { DEMO_COPY_FACTOR = 16, DEMO_COPY_SLACK = 4u << 20 };
bool demo_stream_charge(DemoStream* s, uint64_t bytes, const char* what);

inline size_t demo_stream_remaining(const DemoStream* s) { return s->failed ? 0 : s->size - s->pos; }

// True when n more bytes exist; otherwise fails the stream.
inline bool demo_stream_need(DemoStream* s, uint64_t n, const char* what) {
    if (s->failed) return false;
    if (n > s->size - s->pos) {
        demo_stream_fail(s, what);
        return false;
    }
    return true;
}

// True when count items of at least min_bytes each can still be in the file.
// Checked before anything is reserved from a count read from the file.
inline bool demo_stream_need_items(DemoStream* s, uint64_t count, uint64_t min_bytes, const char* what) {
    if (s->failed) return false;
    if (min_bytes != 0 && count > (s->size - s->pos) / min_bytes) {
        demo_stream_fail(s, what);
        return false;
    }
    return true;
}

// Returns a pointer to the next n bytes and moves past them; null on failure.
inline const uint8_t* demo_stream_take(DemoStream* s, uint64_t n, const char* what) {
    if (!demo_stream_need(s, n, what)) return nullptr;
    const uint8_t* p = s->data + s->pos;
    s->pos += static_cast<size_t>(n);
    return p;
}

inline bool demo_stream_skip(DemoStream* s, uint64_t n, const char* what) {
    return demo_stream_take(s, n, what) != nullptr;
}

inline bool demo_stream_bytes(DemoStream* s, void* out, size_t n, const char* what) {
    const uint8_t* p = demo_stream_take(s, n, what);
    if (!p) {
        memset(out, 0, n);
        return false;
    }
    memcpy(out, p, n);
    return true;
}

inline uint8_t demo_read_u8(DemoStream* s, const char* what) {
    const uint8_t* p = demo_stream_take(s, 1, what);
    return p ? p[0] : 0;
}

inline uint16_t demo_read_u16(DemoStream* s, const char* what) {
    const uint8_t* p = demo_stream_take(s, 2, what);
    return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

inline uint32_t demo_read_u32(DemoStream* s, const char* what) {
    const uint8_t* p = demo_stream_take(s, 4, what);
    if (!p) return 0;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t demo_read_i32(DemoStream* s, const char* what) {
    return static_cast<int32_t>(demo_read_u32(s, what));
}

inline float demo_read_f32(DemoStream* s, const char* what) {
    const uint32_t u = demo_read_u32(s, what);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

inline void demo_read_f32s(DemoStream* s, float* out, int n, const char* what) {
    for (int i = 0; i < n; ++i) out[i] = demo_read_f32(s, what);
}

// Reads a length-prefixed text of `len` bytes, keeping the first cap - 1 of
// them NUL-terminated in out[cap] and skipping the rest.
void demo_read_text(DemoStream* s, uint32_t len, char* out, size_t cap, const char* what);
