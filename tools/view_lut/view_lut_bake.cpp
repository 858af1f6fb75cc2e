// Build step: bakes Filmic and its looks from Blender's colour configuration
// into the table the tonemap pass reads (layout and pieces in view_lut.h).
//
//     view_lut_bake CONFIG.ocio OUTPUT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "view_lut.h"
#include "view_ocio.h"

namespace {

uint16_t to_half(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    uint32_t sign = (x >> 16) & 0x8000u;
    int32_t exp = int32_t((x >> 23) & 0xff) - 127 + 15;
    uint32_t mant = x & 0x7fffffu;
    if (exp <= 0) return uint16_t(sign);  // display codes: no subnormals worth keeping
    if (exp >= 31) return uint16_t(sign | 0x7c00u);
    uint32_t h = sign | (uint32_t(exp) << 10) | (mant >> 13);
    if (mant & 0x1000u) ++h;  // round half up; carries into the exponent correctly
    return uint16_t(h);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: view_lut_bake CONFIG.ocio OUTPUT\n");
        return 2;
    }
    std::vector<uint16_t> out;
    auto put = [&out](const float* rgb, size_t count) {
        // RGBA texels: rows of whole 8-byte texels need no unpack alignment.
        for (size_t p = 0; p < count; ++p) {
            for (int k = 0; k < 3; ++k) out.push_back(to_half(rgb[p * 3 + size_t(k)]));
            out.push_back(to_half(1.0f));
        }
    };
    // F on the grid of its own log allocation.
    const int n = VIEW_LUT_SIZE;
    std::vector<float> grid;
    for (int g = 0; g < n; ++g)
        for (int b = 0; b < n; ++b)
            for (int r = 0; r < n; ++r) {
                const int c[3] = {r, g, b};
                for (int k = 0; k < 3; ++k)
                    grid.push_back(std::exp2(VIEW_LUT_LO + (VIEW_LUT_HI - VIEW_LUT_LO) * float(c[k]) / float(n - 1)));
            }
    ViewOcio* f = view_ocio_piece(argv[1], 'F', nullptr);
    if (!f) return 1;
    view_ocio_apply(f, grid.data(), n * n * n);
    view_ocio_close(f);
    put(grid.data(), grid.size() / 3);
    float code_lo = 0.0f, code_hi = 1.0f;
    for (float c : grid) {
        code_lo = std::min(code_lo, c);
        code_hi = std::max(code_hi, c);
    }
    // The curves, on every code F gives.
    const int len = VIEW_LUT_CURVE_LEN;
    std::vector<float> curve(size_t(len) * 3);
    for (int row = 0; row < VIEW_LUT_LOOK_COUNT; ++row) {
        for (int i = 0; i < len; ++i)
            for (int k = 0; k < 3; ++k)
                curve[size_t(i) * 3 + size_t(k)] = code_lo + (code_hi - code_lo) * float(i) / float(len - 1);
        ViewOcio* v = view_ocio_piece(argv[1], row == 0 ? 'C' : 'G', VIEW_LUT_LOOKS[row]);
        if (!v) return 1;
        view_ocio_apply(v, curve.data(), len);
        view_ocio_close(v);
        if (row > 0)
            for (float& x : curve)
                x = (std::log2(std::max(x, 1e-30f)) - VIEW_LUT_LO) / (VIEW_LUT_HI - VIEW_LUT_LO);
        put(curve.data(), size_t(len));
    }
    ViewLutHeader h;
    std::memcpy(h.magic, "NVL2", 4);
    h.size = n;
    h.looks = VIEW_LUT_LOOK_COUNT;
    h.curve_len = len;
    h.lo = VIEW_LUT_LO;
    h.hi = VIEW_LUT_HI;
    h.code_lo = code_lo;
    h.code_hi = code_hi;
    std::FILE* fo = std::fopen(argv[2], "wb");
    if (!fo || std::fwrite(&h, sizeof h, 1, fo) != 1 || std::fwrite(out.data(), 2, out.size(), fo) != out.size() ||
        std::fclose(fo) != 0) {
        std::fprintf(stderr, "view_lut_bake: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
