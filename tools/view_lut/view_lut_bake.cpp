// Build step: bakes Filmic and its looks from Blender's colour configuration
// into the table the tonemap pass reads (layout in view_lut.h).
//
//     view_lut_bake CONFIG.ocio OUTPUT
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
    const int n = VIEW_LUT_SIZE;
    std::vector<float> grid(size_t(n) * n * n * 3);
    std::vector<uint16_t> out;
    out.reserve(grid.size() * VIEW_LUT_LOOK_COUNT);
    for (int look = 0; look < VIEW_LUT_LOOK_COUNT; ++look) {
        ViewOcio* v = view_ocio_open(argv[1], "Filmic", VIEW_LUT_LOOKS[look]);
        if (!v) return 1;
        size_t i = 0;
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                for (int r = 0; r < n; ++r) {
                    const int c[3] = {r, g, b};
                    for (int k = 0; k < 3; ++k)
                        grid[i++] = std::exp2(VIEW_LUT_LO + (VIEW_LUT_HI - VIEW_LUT_LO) * float(c[k]) / float(n - 1));
                }
        view_ocio_apply(v, grid.data(), n * n * n);
        view_ocio_close(v);
        for (float f : grid) out.push_back(to_half(f));
    }
    ViewLutHeader h;
    std::memcpy(h.magic, "NVL1", 4);
    h.size = n;
    h.looks = VIEW_LUT_LOOK_COUNT;
    h.lo = VIEW_LUT_LO;
    h.hi = VIEW_LUT_HI;
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(&h, sizeof h, 1, f) != 1 || std::fwrite(out.data(), 2, out.size(), f) != out.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "view_lut_bake: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
