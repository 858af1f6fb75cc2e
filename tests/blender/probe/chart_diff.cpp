// nivra_chart_diff NIVRA.png CYCLES.png MASK W H: CIEDE2000 between two
// renders of one chart, per region of MASK (W x H bytes, top row first: the
// object index of each pixel, 0 for none), printed as one JSON object
// {"index": {"mean": ..., "max": ..., "count": ...}, ...} for the Blender
// comparison test. Both images are 8-bit sRGB of the same size.
#include <stb/stb_image.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "support/colour_diff.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: nivra_chart_diff NIVRA.png CYCLES.png MASK W H\n");
        return 2;
    }
    const int w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    int aw, ah, an, bw, bh, bn;
    unsigned char* a = stbi_load(argv[1], &aw, &ah, &an, 3);
    unsigned char* b = stbi_load(argv[2], &bw, &bh, &bn, 3);
    std::ifstream mf(argv[3], std::ios::binary);
    std::vector<unsigned char> mask((std::istreambuf_iterator<char>(mf)), std::istreambuf_iterator<char>());
    if (!a || !b || aw != w || ah != h || bw != w || bh != h || mask.size() != size_t(w) * size_t(h)) {
        std::fprintf(stderr, "nivra_chart_diff: images or mask missing or not %dx%d\n", w, h);
        return 1;
    }
    std::map<int, std::pair<std::vector<float>, std::vector<float>>> regions;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        auto& r = regions[mask[i]];
        for (int c = 0; c < 3; ++c) {
            r.first.push_back(a[i * 3 + size_t(c)] / 255.0f);
            r.second.push_back(b[i * 3 + size_t(c)] / 255.0f);
        }
    }
    std::printf("{");
    const char* sep = "";
    for (const auto& r : regions) {
        const int n = int(r.second.first.size() / 3);
        const DeStats s = de2000_stats(de2000_srgb(r.second.first.data(), r.second.second.data(), n));
        // Mean display codes of each, for the luminance ratio in the table.
        double la = 0, lb = 0;
        for (int i = 0; i < n * 3; ++i) {
            la += r.second.first[size_t(i)];
            lb += r.second.second[size_t(i)];
        }
        std::printf("%s\"%d\": {\"mean\": %.4f, \"max\": %.4f, \"count\": %d, \"nivra\": %.4f, \"cycles\": %.4f}", sep,
                    r.first, s.mean, s.max, s.count, la / (n * 3), lb / (n * 3));
        sep = ", ";
    }
    std::printf("}\n");
    stbi_image_free(a);
    stbi_image_free(b);
    return 0;
}
