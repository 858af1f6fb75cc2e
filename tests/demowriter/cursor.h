// A little-endian reading cursor for checking written bytes field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Refers to the vector without copying it, so the vector must outlive the cursor. A read past the
// end fails the test but does not stop it.
struct Cursor {
    const std::vector<uint8_t>& b;
    size_t at = 0;

    explicit Cursor(const std::vector<uint8_t>& bytes, size_t start = 0) : b(bytes), at(start) {}
    bool ok(size_t n) const { return at + n <= b.size(); }
    // Bytes 34 12 read as 0x1234. Bytes beyond the end count as zero, and `at` still moves by n,
    // so later offsets stay predictable.
    uint64_t le(int n) {
        EXPECT_TRUE(ok((size_t)n)) << "read past the end at " << at;
        uint64_t v = 0;
        for (int i = 0; i < n && at + i < b.size(); i++) v |= (uint64_t)b[at + i] << (8 * i);
        at += (size_t)n;
        return v;
    }
    uint8_t u8() { return (uint8_t)le(1); }
    uint16_t u16() { return (uint16_t)le(2); }
    int16_t i16() { return (int16_t)le(2); }
    uint32_t u32() { return (uint32_t)le(4); }
    int32_t i32() { return (int32_t)le(4); }
    float f32() {
        uint32_t u = u32();
        float f;
        // Copies the bit pattern, so comparisons see exactly the float that was written.
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::string str(size_t n) {
        EXPECT_TRUE(ok(n));
        std::string s(b.begin() + (long)at, b.begin() + (long)std::min(at + n, b.size()));
        at += n;
        return s;
    }
    std::vector<uint8_t> raw(size_t n) {
        EXPECT_TRUE(ok(n));
        std::vector<uint8_t> v(b.begin() + (long)at, b.begin() + (long)std::min(at + n, b.size()));
        at += n;
        return v;
    }
};
