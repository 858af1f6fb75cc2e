// nivra_view_probe IN.f32 OUT.png TRANSFORM LOOK EXPOSURE GAMMA: a row of
// scene-linear RGB values (float32 triples) through the player's tonemap
// program with a view transform (1 Standard, 2 Filmic; LOOK the look's
// number), written as an N x 1 sRGB PNG, for the Blender test that compares
// it with Blender's own colour management of the same values.
// nivra_view_probe --chart OUT.f32 writes the chart of the shader test.
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shaders/shader_fixture.h"
#include "shaders/view_table.h"
#include "support/gl_context.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--chart") {
        const std::vector<float> c = chart();
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size() * sizeof(float)));
        return out ? 0 : 1;
    }
    if (argc != 7) {
        std::fprintf(stderr, "usage: nivra_view_probe IN.f32 OUT.png TRANSFORM LOOK EXPOSURE GAMMA\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> rgb(bytes.size() / sizeof(float));
    if (rgb.empty() || rgb.size() % 3 != 0) {
        std::fprintf(stderr, "nivra_view_probe: '%s' holds no RGB float triples\n", argv[1]);
        return 1;
    }
    std::memcpy(rgb.data(), bytes.data(), rgb.size() * sizeof(float));
    ViewTable table;
    if (!test_gl_context() || !load_view_table(&table)) {
        std::fprintf(stderr, "nivra_view_probe: no GL context or no view table\n");
        return 1;
    }
    GLuint prog = shader_test::program("fullscreen.vert", "tonemap.frag");
    if (!prog) return 1;
    const std::vector<float> codes = through_tonemap(prog, table, rgb, std::atoi(argv[3]), std::atoi(argv[4]),
                                                     float(std::atof(argv[5])), float(std::atof(argv[6])));
    std::vector<unsigned char> px(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) px[i] = (unsigned char)std::lround(codes[i] * 255.0f);
    const int n = int(codes.size() / 3);
    if (!stbi_write_png(argv[2], n, 1, 3, px.data(), n * 3)) {
        std::fprintf(stderr, "nivra_view_probe: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
