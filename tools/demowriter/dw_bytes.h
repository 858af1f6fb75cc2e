// Little-endian byte appenders shared by the writer's record encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dw {

using Bytes = std::vector<uint8_t>;

inline void put_u8(Bytes* b, uint8_t v) { b->push_back(v); }
inline void put_u16(Bytes* b, uint16_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}
inline void put_u32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
}
inline void put_i32(Bytes* b, int32_t v) { put_u32(b, (uint32_t)v); }
inline void put_f32(Bytes* b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, u);
}
inline void put_f32s(Bytes* b, const float* v, int n) {
    for (int i = 0; i < n; i++) put_f32(b, v[i]);
}
inline void put_bytes(Bytes* b, const void* p, size_t n) {
    const uint8_t* s = (const uint8_t*)p;
    if (n == 0) return;
    // Grown and copied rather than inserted: GCC 12 misreads a small insert
    // after a reserve as an overflow.
    const size_t at = b->size();
    b->resize(at + n);
    memcpy(b->data() + at, s, n);
}
inline void put_bytes(Bytes* b, const Bytes& v) { b->insert(b->end(), v.begin(), v.end()); }

// A count or length written into a field of `max` range: larger values are
// clamped so that the count written always matches the items that follow.
inline size_t clamp_count(size_t n, size_t max) { return n > max ? max : n; }

// String with a uint8 / uint16 / uint32 length; longer strings are cut to fit.
inline void put_str8(Bytes* b, const std::string& s) {
    size_t n = clamp_count(s.size(), 0xFF);
    put_u8(b, (uint8_t)n);
    put_bytes(b, s.data(), n);
}
inline void put_str16(Bytes* b, const std::string& s) {
    size_t n = clamp_count(s.size(), 0xFFFF);
    put_u16(b, (uint16_t)n);
    put_bytes(b, s.data(), n);
}
inline void put_str32(Bytes* b, const std::string& s) {
    put_u32(b, (uint32_t)s.size());
    put_bytes(b, s.data(), s.size());
}

}  // namespace dw
