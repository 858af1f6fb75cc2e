// The image files of the offline modes: the BMP layout (header fields, row
// stride, bottom-up rows) and the PNG written through stb_image_write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include <stb/stb_image.h>  // stbi_load_from_memory, to read the PNG back (libstb)

#include "base/file_io.h"
#include "main/offline_fixture.h"
#include "screenshot/screenshot.h"

namespace {

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// A w x h picture whose every pixel says where it is: (x, y, x ^ y), top row first.
std::vector<uint8_t> coordinate_picture(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x ^ y);
        }
    }
    return rgb;
}

}  // namespace

TEST(ScreenshotBmp, HeaderFieldsAndStride) {
    struct Case {
        int w, h, stride;
    } cases[] = {{1, 1, 4}, {2, 3, 8}, {3, 2, 12}, {4, 1, 12}, {5, 7, 16}, {1366, 768, 4100}, {1920, 1080, 5760}};
    for (const Case& c : cases) {
        EXPECT_EQ(screenshot_bmp_stride(c.w), c.stride) << c.w;
        std::vector<uint8_t> h(SCREENSHOT_BMP_HEADER_SIZE, 0xEE);
        ASSERT_TRUE(screenshot_bmp_header(c.w, c.h, h.data()));
        const uint32_t image = static_cast<uint32_t>(c.stride) * c.h;
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(u32(h, 2), 54 + image);
        EXPECT_EQ(u32(h, 6), 0u);
        EXPECT_EQ(u32(h, 10), 54u);
        EXPECT_EQ(u32(h, 14), 40u);
        EXPECT_EQ(static_cast<int32_t>(u32(h, 18)), c.w);
        EXPECT_EQ(static_cast<int32_t>(u32(h, 22)), c.h);  // positive: bottom-up
        EXPECT_EQ(u16(h, 26), 1);
        EXPECT_EQ(u16(h, 28), 24);
        EXPECT_EQ(u32(h, 30), 0u);
        EXPECT_EQ(u32(h, 34), image);
        for (size_t i = 38; i < 54; ++i) EXPECT_EQ(h[i], 0) << i;
    }
    uint8_t h[SCREENSHOT_BMP_HEADER_SIZE];
    EXPECT_FALSE(screenshot_bmp_header(0, 5, h));
    EXPECT_FALSE(screenshot_bmp_header(5, 0, h));
    EXPECT_FALSE(screenshot_bmp_header(-3, 5, h));
    EXPECT_FALSE(screenshot_bmp_header(40000, 40000, h));  // beyond the 32-bit size field
}

// 1366 pixels make 4098 bytes of blue-green-red and two zero bytes; the
// bottom row of the picture comes first.
TEST(ScreenshotBmp, WideFileRowsBottomUpWithPadding) {
    ScratchDir dir;
    const int w = 1366, h = 3;
    const std::vector<uint8_t> rgb = coordinate_picture(w, h);
    const std::string path = dir.at("wide.bmp");
    ASSERT_TRUE(screenshot_write_bmp(path.c_str(), rgb.data(), w, h));
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_bytes(path, &file));
    ASSERT_EQ(file.size(), 54u + 4100u * h);
    for (int r = 0; r < h; ++r) {
        const size_t row = 54 + static_cast<size_t>(r) * 4100;
        const int y = h - 1 - r;  // picture row stored at file row r
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &file[row + static_cast<size_t>(x) * 3];
            ASSERT_EQ(p[0], static_cast<uint8_t>(x ^ y)) << x << "," << y;
            ASSERT_EQ(p[1], static_cast<uint8_t>(y));
            ASSERT_EQ(p[2], static_cast<uint8_t>(x));
        }
        EXPECT_EQ(file[row + 4098], 0);
        EXPECT_EQ(file[row + 4099], 0);
    }
}

TEST(ScreenshotBmp, UnwritablePathFailsAndLeavesNoFile) {
    ScratchDir dir;
    const std::vector<uint8_t> rgb = coordinate_picture(4, 4);
    EXPECT_FALSE(screenshot_write_bmp(dir.at("missing/a.bmp").c_str(), rgb.data(), 4, 4));
    EXPECT_FALSE(screenshot_write_png(dir.at("missing/a.png").c_str(), rgb.data(), 4, 4));
    // A full disk: the short write is seen, and nothing is left.
    file_out_limit_bytes(40);
    EXPECT_FALSE(screenshot_write_bmp(dir.at("a.bmp").c_str(), rgb.data(), 4, 4));
    EXPECT_FALSE(screenshot_write_png(dir.at("a.png").c_str(), rgb.data(), 4, 4));
    file_out_limit_bytes(-1);
    EXPECT_TRUE(files_in(dir.path()).empty());
    // A FIFO (as a device would be) is neither written to nor replaced.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    int error = 0;
    EXPECT_FALSE(screenshot_write_bmp(dir.at("fifo").c_str(), rgb.data(), 4, 4, &error));
    EXPECT_EQ(error, FILE_OUT_NOT_REGULAR);
    EXPECT_FALSE(screenshot_write_png(dir.at("fifo").c_str(), rgb.data(), 4, 4));
    struct stat st;
    ASSERT_EQ(lstat(dir.at("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ScreenshotPng, RoundTripKeepsEveryPixel) {
    ScratchDir dir;
    const int w = 37, h = 21;
    const std::vector<uint8_t> rgb = coordinate_picture(w, h);
    const std::string path = dir.at("shot.png");
    ASSERT_TRUE(screenshot_write_png(path.c_str(), rgb.data(), w, h));
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_bytes(path, &file));
    int rw = 0, rh = 0, comp = 0;
    stbi_uc* back = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &rw, &rh, &comp, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(std::vector<uint8_t>(back, back + rgb.size()), rgb);
    stbi_image_free(back);
}
