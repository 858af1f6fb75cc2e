// Loading from a file and from memory, the reload watch, and unloading.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "read_fixture.h"

namespace {

std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "nivra_reader_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> g_progress;
void record_progress(float p) { g_progress.push_back(p); }

struct DemoHolder {
    Demo* demo = demo_alloc();
    ~DemoHolder() {
        demo_unload(demo);
        demo_free(demo);
    }
};

TEST(LoadFile, LoadSetsTheWatchAndReportsProgress) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_rich(), &bytes));
    const std::string path = temp_path("a.demo");
    write_file(path, bytes);
    DemoHolder h;
    g_progress.clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(demo_load_with_progress(h.demo, path.c_str(), record_progress));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has_line(out, "Mapped " + path + ": " + std::to_string(bytes.size()) + " bytes\n"));
    for (const char* phase : {"mesh pool", "tex pool", "env pool", "scenes"})
        EXPECT_TRUE(has_line(out, std::string("  [load] ") + phase)) << phase;
    EXPECT_STREQ(h.demo->path, path.c_str());
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(bytes.size()));
    EXPECT_GT(h.demo->file_mtime, 0);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back(), 1.0f);
    for (float p : g_progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
    // Unchanged file: no reload. Changed size: reload.
    EXPECT_FALSE(demo_check_reload(h.demo, nullptr));
    bytes.resize(bytes.size());
    DwDemo d = fixture_minimal();
    std::vector<uint8_t> other;
    ASSERT_TRUE(dw_write(d, &other));
    write_file(path, other);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
    const std::string reload = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has_line(reload, "Demo file changed, reloading...\n"));
    EXPECT_EQ(h.demo->scene_count, 1);
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(other.size()));
    unlink(path.c_str());
}

TEST(LoadFile, MissingFileLeavesTheDemoEmpty) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    DemoHolder h;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(demo_read(h.demo, bytes.data(), bytes.size(), "mem", nullptr));
    testing::internal::GetCapturedStdout();
    const std::string missing = temp_path("does_not_exist.demo");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(demo_load_with_progress(h.demo, missing.c_str(), nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demo_load: cannot open/map '" + missing + "'\n");
    EXPECT_EQ(h.demo->scene_count, 0);
    EXPECT_EQ(h.demo->mesh_count, 0);
}

TEST(LoadFile, FailedReloadKeepsTheWatchForRetries) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    const std::string path = temp_path("b.demo");
    write_file(path, bytes);
    DemoHolder h;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(demo_load_with_progress(h.demo, path.c_str(), nullptr));
    testing::internal::GetCapturedStdout();
    const int64_t size = h.demo->file_size;
    write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(h.demo->path, path.c_str());
    EXPECT_EQ(h.demo->file_size, size);  // so the next poll tries again
    unlink(path.c_str());
}

TEST(LoadFile, FromMemoryIsNeverWatched) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    // A private directory: the temporary file's name is fixed.
    const std::string dir = temp_path("memdir");
    mkdir(dir.c_str(), 0700);
    setenv("TMPDIR", dir.c_str(), 1);
    DemoHolder h;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(demo_load_from_memory(h.demo, bytes.data(), bytes.size(), nullptr));
    testing::internal::GetCapturedStdout();
    unsetenv("TMPDIR");
    EXPECT_EQ(h.demo->scene_count, 1);
    EXPECT_STREQ(h.demo->path, "");
    struct stat st;
    EXPECT_NE(stat((dir + "/nivra_tmp.demo").c_str(), &st), 0);
    EXPECT_FALSE(demo_check_reload(h.demo, nullptr));
    rmdir(dir.c_str());
}

TEST(LoadFile, UnloadTwiceAndNullAreHarmless) {
    DemoHolder h;
    demo_unload(h.demo);
    demo_unload(h.demo);
    demo_unload(nullptr);
    EXPECT_FALSE(demo_read(nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(demo_read(h.demo, nullptr, 0, nullptr, nullptr));
}

}  // namespace
