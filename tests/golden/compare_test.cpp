// The comparison itself, without rendering: where the tolerance's edges lie,
// and what a failing frame leaves behind.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <string>

#include "golden/golden_fixture.h"

namespace {

GoldenImage grey(int w, int h, uint8_t v) {
    GoldenImage img;
    img.w = w;
    img.h = h;
    img.rgb.assign(size_t(w) * h * 3, v);
    return img;
}

// `count` pixels from the first one changed by `codes` in the green channel.
GoldenImage with_changed(GoldenImage img, int count, int codes) {
    for (int i = 0; i < count; ++i) img.rgb[size_t(i) * 3 + 1] = uint8_t(img.rgb[size_t(i) * 3 + 1] + codes);
    return img;
}

bool file_exists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

}  // namespace

TEST(GoldenCompare, ToleranceEdges) {
    const GoldenImage base = grey(kGoldenW, kGoldenH, 100);
    const int pixels = kGoldenW * kGoldenH;
    const int allowed = int(pixels * kGoldenMaxOverFraction);
    const struct {
        const char* what;
        GoldenImage img;
        bool matches;
    } cases[] = {
        {"identical", base, true},
        {"every pixel a code up", with_changed(base, pixels, 1), true},
        {"every pixel at the code tolerance", with_changed(base, pixels, kGoldenCodeTolerance), true},
        {"the allowed share of pixels just beyond it", with_changed(base, allowed, kGoldenCodeTolerance + 1), true},
        {"one pixel more beyond it", with_changed(base, allowed + 1, kGoldenCodeTolerance + 1), false},
        {"another size", grey(kGoldenW / 2, kGoldenH, 100), false},
        {"nothing rendered", GoldenImage{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(golden_diff(c.img, base).matches(), c.matches);
    }
}

// A mismatch names the rendered frame and the amplified difference, both
// written as PNG; the difference is amplified sixteen times.
TEST(GoldenCompare, FailingFrameWritesRenderAndDifference) {
    if (golden_updating()) return;  // would overwrite the golden file
    GoldenImage want;
    ASSERT_TRUE(golden_load_png("analytic_uniform_sky", &want));
    const GoldenImage broken = with_changed(want, want.w * want.h / 10, 12);
    const std::string msg = golden_check("analytic_uniform_sky", broken);
    ASSERT_NE(msg, "");
    const size_t got = msg.find("rendered:   "), diff = msg.find("difference: ");
    ASSERT_NE(got, std::string::npos) << msg;
    ASSERT_NE(diff, std::string::npos) << msg;
    const std::string got_path = msg.substr(got + 12, msg.find('\n', got) - got - 12);
    const std::string diff_path = msg.substr(diff + 12);
    EXPECT_TRUE(file_exists(got_path)) << got_path;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(diff_path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << diff_path;
    EXPECT_EQ(w, want.w);
    EXPECT_EQ(px[1], 16 * 12);
    EXPECT_EQ(px[3 * (w * h - 1) + 1], 0);
    stbi_image_free(px);
    remove(got_path.c_str());
    remove(diff_path.c_str());
}
