// The frame dump's writer thread: the files it saves do not depend on the
// memory budget, the frames held at once never exceed it, and every file it
// cannot write is counted and reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "main/frame_writer.h"
#include "offline_fixture.h"
#include "screenshot/screenshot.h"

namespace {

const int W = 50, H = 30;  // 150-byte rows, stride 152
const size_t FRAME = static_cast<size_t>(W) * H * 3;

void fill_frame(unsigned char* p, int j) {
    for (size_t i = 0; i < FRAME; ++i) p[i] = static_cast<unsigned char>(i * 31 + j * 17);
}

// Dumps `n` synthetic frames to dir as j.bmp; the paths of `broken` frames
// point into a missing directory.
FrameWriterStats dump(const std::string& dir, int n, size_t budget, const std::vector<int>& broken = {}) {
    EXPECT_TRUE(frame_writer_start(W, H, budget));
    for (int j = 0; j < n; ++j) {
        unsigned char* frame = frame_writer_acquire();
        EXPECT_NE(frame, nullptr);
        if (!frame) break;
        fill_frame(frame, j);
        bool bad = false;
        for (int b : broken) bad = bad || b == j;
        const std::string path = (bad ? dir + "/missing/" : dir + "/") + std::to_string(j) + ".bmp";
        frame_writer_submit(frame, path.c_str());
    }
    return frame_writer_finish();
}

}  // namespace

TEST(FrameWriter, FilesDoNotDependOnTheBudget) {
    const int n = 40;
    ScratchDir ref, out;
    std::vector<uint8_t> frame(FRAME);
    for (int j = 0; j < n; ++j) {
        fill_frame(frame.data(), j);
        const std::string path = ref.path() + "/" + std::to_string(j) + ".bmp";
        ASSERT_TRUE(screenshot_write_bmp(path.c_str(), frame.data(), W, H));
    }
    // A budget below one frame still holds one.
    const struct {
        size_t budget;
        int max_held;
    } runs[] = {{1, 1}, {FRAME * 3 + 7, 3}, {size_t(1) << 30, n}};
    for (const auto& run : runs) {
        const FrameWriterStats s = dump(out.path(), n, run.budget);
        EXPECT_EQ(s.written, n);
        EXPECT_EQ(s.failed, 0);
        EXPECT_GE(s.peak_held, 1);
        EXPECT_LE(s.peak_held, run.max_held) << run.budget;
        for (int j = 0; j < n; ++j) {
            std::vector<uint8_t> want, got;
            ASSERT_TRUE(read_bytes(ref.path() + "/" + std::to_string(j) + ".bmp", &want));
            ASSERT_TRUE(read_bytes(out.path() + "/" + std::to_string(j) + ".bmp", &got)) << j;
            ASSERT_EQ(got, want) << "frame " << j << " budget " << run.budget;
            remove((out.path() + "/" + std::to_string(j) + ".bmp").c_str());
        }
    }
}

// The first file that cannot be written stops the writer: one line, and the
// frames after it are dropped rather than failing one by one.
TEST(FrameWriter, StopsAtTheFirstFileItCannotWrite) {
    ScratchDir out;
    testing::internal::CaptureStderr();
    const FrameWriterStats s = dump(out.path(), 6, FRAME * 2, {1, 4});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.written, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(err, "Failed to write " + out.path() + "/missing/1.bmp: No such file or directory\n");
    EXPECT_EQ(files_in(out.path()), std::set<std::string>{"0.bmp"});
}

// A full disk: the file being written is not left cut short, and a file
// already there from an earlier dump keeps its bytes.
TEST(FrameWriter, FullDiskLeavesThePreviousFile) {
    ScratchDir out;
    ASSERT_TRUE(write_text_file(out.at("1.bmp"), "earlier dump"));
    file_out_limit_bytes(static_cast<long long>(FRAME) + 1000);  // frame 0 fits, frame 1 does not
    testing::internal::CaptureStderr();
    const FrameWriterStats s = dump(out.path(), 5, FRAME * 2);
    const std::string err = testing::internal::GetCapturedStderr();
    file_out_limit_bytes(-1);
    EXPECT_EQ(s.written, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(err, "Failed to write " + out.path() + "/1.bmp: No space left on device\n");
    std::vector<uint8_t> kept;
    ASSERT_TRUE(read_bytes(out.at("1.bmp"), &kept));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier dump");
    EXPECT_EQ(files_in(out.path()), (std::set<std::string>{"0.bmp", "1.bmp"}));
}

TEST(FrameWriter, OverlongPathIsAFailureNotAnotherFile) {
    ScratchDir out;
    const std::string longname(FRAME_WRITER_PATH_CAP, 'x');
    ASSERT_TRUE(frame_writer_start(W, H, FRAME));
    unsigned char* frame = frame_writer_acquire();
    ASSERT_NE(frame, nullptr);
    fill_frame(frame, 0);
    testing::internal::CaptureStderr();
    frame_writer_submit(frame, (out.path() + "/" + longname).c_str());
    const FrameWriterStats s = frame_writer_finish();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.written, 0);
    EXPECT_EQ(err.rfind("Failed to write " + out.path() + "/xxx", 0), 0u) << err;
}

TEST(FrameWriter, StartRefusesBadSizesAndASecondDump) {
    EXPECT_FALSE(frame_writer_start(0, 10, 1000));
    EXPECT_FALSE(frame_writer_start(10, -1, 1000));
    EXPECT_EQ(frame_writer_acquire(), nullptr);  // nothing running
    ASSERT_TRUE(frame_writer_start(4, 4, 1000));
    EXPECT_FALSE(frame_writer_start(4, 4, 1000));
    const FrameWriterStats s = frame_writer_finish();
    EXPECT_EQ(s.written, 0);
    EXPECT_EQ(s.failed, 0);
}

TEST(FrameWriter, DefaultBudgetIsAGibibyteOrAQuarterOfMemory) {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const size_t quarter = static_cast<size_t>(pages) / 4 * static_cast<size_t>(page);
    EXPECT_EQ(frame_writer_default_budget(), std::min(size_t(1) << 30, quarter));
}
