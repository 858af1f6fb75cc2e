// Loading from a file and from memory, the reload watch, and unloading.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "read_fixture.h"
#include "support/temp_dir.h"

namespace {

// The process id in the name keeps test processes that run side by side apart. Within one process
// the same name gives the same path again, so each test that uses it unlinks its file at the end.
std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "nivra_reader_" + std::to_string(getpid()) + "_" + name;
}

// Opening the stream truncates an existing file and rewrites it under the same path, which is how
// the tests below play an export over a demo that is already loaded. Write errors are not reported
// here.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The progress callback is a plain function taking only a float, so what it sees has to go into a
// global. The test clears it before loading.
std::vector<float> g_progress;
void record_progress(float p) { g_progress.push_back(p); }

// Owns one Demo for the length of a scope. The destructor unloads before it frees, and it also
// runs when a failing ASSERT leaves the test early.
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
    // has_line is a substring search, so whatever follows the phase name on its line is not
    // checked.
    for (const char* phase : {"mesh pool", "tex pool", "env pool", "scenes"})
        EXPECT_TRUE(has_line(out, std::string("  [load] ") + phase)) << phase;
    EXPECT_STREQ(h.demo->path, path.c_str());
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(bytes.size()));
    EXPECT_GT(h.demo->file_mtime, 0);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back(), 1.0f);
    // Only the range of each value and the final 1.0 are required; the order of the values in
    // between is not checked.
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
    // Both fixtures hold one scene, so it is the file size on the next line that tells the new
    // demo from the old one.
    EXPECT_EQ(h.demo->scene_count, 1);
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(other.size()));
    unlink(path.c_str());
}

// Two exports 0.3 s apart, of the same size: each is reloaded and the demo
// holds the second. Once with times set within one second (the case a watch
// of whole seconds misses), once as the file system stamps real writes.
TEST(LoadFile, SameSizeRewritesWithinASecondAreEachReloaded) {
    std::vector<uint8_t> slow, fast;
    DwDemo d = fixture_minimal();
    d.fps = 24.0f;
    ASSERT_TRUE(dw_write(d, &slow));
    d.fps = 30.0f;
    ASSERT_TRUE(dw_write(d, &fast));
    // The two exports differ only in fps. Equal sizes are the precondition of the whole test: with
    // them, the watch can notice a rewrite only by its modification time.
    ASSERT_EQ(slow.size(), fast.size());
    for (const bool stamped : {true, false}) {
        SCOPED_TRACE(stamped ? "times set within one second" : "real writes");
        const std::string path = temp_path("rewrite.demo");
        // A failing ASSERT in here returns from the lambda only, not from the test.
        const auto write_at = [&](const std::vector<uint8_t>& bytes, long ms) {
            write_file(path, bytes);
            if (stamped) {
                // Calls with 100, 400 and 700 ms give nanosecond fields of 100000000, 400000000
                // and 700000000 under one and the same second, so times cut to seconds would all
                // be equal.
                const struct timespec t[2] = {{1700000000, ms * 1000000L}, {1700000000, ms * 1000000L}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
            } else {
                // Waiting after each write lets the next one get a later time stamp from the file
                // system.
                usleep(300000);
            }
        };
        write_at(slow, 100);
        DemoHolder h;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(demo_load(h.demo, path.c_str()));
        EXPECT_FALSE(demo_check_reload(h.demo, nullptr));
        write_at(fast, 400);
        EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
        // Kept now because the next reload overwrites the demo. The three writes carry 24, 30 and
        // 24 fps, so 30 here proves that the middle one was really loaded and not skipped.
        const float first = h.demo->fps;
        write_at(slow, 700);
        EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
        // With no write since the last reload, the watch must have taken over the new time, or
        // every poll would reload again.
        EXPECT_FALSE(demo_check_reload(h.demo, nullptr));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(first, 30.0f);
        EXPECT_EQ(h.demo->fps, 24.0f);
        unlink(path.c_str());
    }
}

TEST(LoadFile, MissingFileLeavesTheDemoEmpty) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    DemoHolder h;
    testing::internal::CaptureStdout();
    // Fill the demo first, so that the zero counts at the end show that the failed load emptied it
    // and not that it was empty all along.
    ASSERT_TRUE(demo_read(h.demo, bytes.data(), bytes.size(), "mem", nullptr));
    testing::internal::GetCapturedStdout();
    const std::string missing = temp_path("does_not_exist.demo");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(demo_load_with_progress(h.demo, missing.c_str(), nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demo_load: cannot open/map '" + missing + "'\n");
    EXPECT_EQ(h.demo->scene_count, 0);
    EXPECT_EQ(h.demo->mesh_count, 0);
}

// A reload that fails must not lose track of the file: path and recorded size stay those of the
// last good load.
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
    // The first 30 bytes of a good demo: the size differs from the recorded one, which sets off
    // the reload, and the content is too short to load.
    write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // True means that a change was seen and a reload was tried, not that it worked.
    EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(h.demo->path, path.c_str());
    EXPECT_EQ(h.demo->file_size, size);  // so the next poll tries again
    unlink(path.c_str());
}

// Counts names without following them, so a symbolic link counts as one entry whatever it points
// to. A directory that cannot be opened counts as 0.
int count_entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
    }
    return n;
}

std::string g_watched_dir;
int g_entries_seen = 0;
// Runs at each progress call and keeps the highest count, so a temporary file that exists during a
// call is noticed even if it is gone when the load returns.
void record_entries(float) { g_entries_seen = std::max(g_entries_seen, count_entries(g_watched_dir)); }

TEST(LoadFile, FromMemoryIsNeverWatchedAndWritesNothing) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    const std::string dir = test_make_temp_dir("memload");
    ASSERT_FALSE(dir.empty());
    // Links planted where a fixed temporary name would go: their target must
    // not be touched.
    const std::string victim = dir + "/victim";
    write_file(victim, {'k', 'e', 'e', 'p'});
    const std::string sub = dir + "/tmp";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // Anything that opened this name for writing would go through the link and overwrite the
    // victim, which is compared with "keep" at the end.
    ASSERT_EQ(symlink(victim.c_str(), (sub + "/nivra_tmp.demo").c_str()), 0);
    const char* old_tmpdir = getenv("TMPDIR");
    // Copied because setenv may invalidate the string getenv returned. The pointer itself is later
    // used only to tell an unset variable from an empty one.
    const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", sub.c_str(), 1);
    setenv("TEMP", sub.c_str(), 1);
    g_watched_dir = sub;
    g_entries_seen = 0;
    DemoHolder h;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(demo_load_from_memory(h.demo, bytes.data(), bytes.size(), record_entries));
    testing::internal::GetCapturedStdout();
    if (old_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    unsetenv("TEMP");
    EXPECT_EQ(h.demo->scene_count, 1);
    EXPECT_STREQ(h.demo->path, "");
    EXPECT_FALSE(demo_check_reload(h.demo, nullptr));
    // The one entry is the planted link. The value also shows that the callback ran, since it
    // starts at 0.
    EXPECT_EQ(g_entries_seen, 1) << "a file appeared in the temporary directory during the load";
    EXPECT_EQ(count_entries(sub), 1);
    std::ifstream in(victim, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    test_remove_temp_dir(dir);
}

// A file rewritten in place while it is being loaded: the load works on its
// own copy of the bytes, the reload that follows fails cleanly, and the one
// after the file is whole again succeeds.
std::string g_shrink_path;
// Progress is reported more than once in a load; the flag limits the truncation to the first call
// and lets the test check that it took place.
bool g_shrunk = false;
void shrink_file(float) {
    if (g_shrunk) return;
    g_shrunk = true;
    EXPECT_EQ(truncate(g_shrink_path.c_str(), 10), 0);
}

// Sets access and modification time to a whole second, so the tests need not wait for the clock to
// move between two writes.
void set_mtime(const std::string& path, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LoadFile, FileTruncatedDuringTheLoadFailsCleanlyAndIsRetried) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_rich(), &bytes));
    const std::string path = temp_path("shrinking.demo");
    write_file(path, bytes);
    set_mtime(path, 1000000);
    g_shrink_path = path;
    g_shrunk = false;
    DemoHolder h;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool first = demo_load_with_progress(h.demo, path.c_str(), shrink_file);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_shrunk);
    EXPECT_TRUE(first) << "the bytes read before the truncation are a whole file";
    // The recorded size is that of the bytes loaded, while the file on disk now has 10. That
    // difference makes the next poll reload.
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(bytes.size()));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has_line(out, "Demo file changed, reloading...\n"));
    EXPECT_NE(err.find("is truncated or corrupt at byte"), std::string::npos) << err;
    EXPECT_EQ(h.demo->file_size, static_cast<int64_t>(bytes.size()));  // retried at the next poll

    write_file(path, bytes);
    // The rewritten file has the recorded size again, so the change has to show in the time:
    // 2000000 s against the 1000000 s set before the first load.
    set_mtime(path, 2000000);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(demo_check_reload(h.demo, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h.demo->scene_count, 1);
    // 2000000 s is 2000000000000000 ns, too large for 32 bits, hence the LL factor.
    EXPECT_EQ(h.demo->file_mtime, 2000000 * 1000000000LL);  // nanoseconds
    unlink(path.c_str());
}

TEST(LoadFile, OnlyRegularFilesAreRead) {
    const std::string dir = test_make_temp_dir("special");
    ASSERT_FALSE(dir.empty());
    const std::string fifo = dir + "/fifo.demo";
    // Nobody opens the writing end, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open or an endless read would hang here: let the alarm end it.
    alarm(20);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
        DemoHolder h;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(demo_load(h.demo, path.c_str())) << path;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Two lines are expected for one failure: first the reason, then the general message that
        // a missing file also gives.
        EXPECT_EQ(err, "demo_load: '" + path + "' is not a regular file\n" + "demo_load: cannot open/map '" + path +
                           "'\n");
        EXPECT_EQ(out, "");
        EXPECT_STREQ(h.demo->path, "");
    }
    // Cancels the pending alarm; left running, its signal would end the process in the middle of
    // some later test.
    alarm(0);
    test_remove_temp_dir(dir);
}

TEST(LoadFile, EmptyAndShortFilesPrintTheFailure) {
    // Each length ends inside the magic. The message names the byte where the unreadable field
    // starts, so it says 0 even when 3 bytes are there.
    for (size_t n : {0, 1, 3}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
        bytes.resize(n);
        const std::string path = temp_path("short.demo");
        write_file(path, bytes);
        DemoHolder h;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(demo_load(h.demo, path.c_str()));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "demo_load: '" + path + "' is truncated or corrupt at byte 0 (reading magic)\n") << n;
        unlink(path.c_str());
    }
}

// A path longer than the record's path field is refused, never cut: the cut
// name may be another file that exists.
TEST(LoadFile, PathsThatDoNotFitAreRefused) {
    const std::string dir = test_make_temp_dir("longpath");
    ASSERT_FALSE(dir.empty());
    std::string p = dir;
    // Each round adds 201 characters, a slash and a directory name, while the result stays under
    // the limit of 511. From a 30-character directory the path grows to 231 and then 432; another
    // round would give 633, so the loop stops there.
    while (p.size() + 1 + 200 < DEMO_PATH_LEN - 1) {
        p += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    }
    // Fills the path up to exactly the limit. With 432 characters so far the name gets 78: 432 + 1
    // + 78 = 511. The loop leaves at most 200 for it, short enough for a single file name.
    const std::string cut = p + "/" + std::string(DEMO_PATH_LEN - 1 - p.size() - 1, 'f');
    ASSERT_EQ(cut.size(), static_cast<size_t>(DEMO_PATH_LEN - 1));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_minimal(), &bytes));
    write_file(cut, bytes);
    {
        DemoHolder h;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(demo_load(h.demo, cut.c_str())) << "the longest path that fits";
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(h.demo->path), cut);
    }
    // Cut to 511 characters, this path would be the good demo written above and would load, so
    // only a real refusal passes the checks below.
    const std::string longer = cut + "_other.demo";
    DemoHolder h;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(demo_load(h.demo, longer.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    // rfind with position 0 matches only at the start, so this is a prefix check; the path printed
    // after the quote is not compared.
    EXPECT_EQ(err.rfind("demo_load: path too long (" + std::to_string(longer.size()) + " bytes, at most 511): '", 0),
              0u)
        << err;
    EXPECT_EQ(h.demo->scene_count, 0);
    test_remove_temp_dir(dir);
}

// The holder's destructor adds a third unload of the same demo. Reading into a null demo, or from
// null data of size 0, must return false and not crash.
TEST(LoadFile, UnloadTwiceAndNullAreHarmless) {
    DemoHolder h;
    demo_unload(h.demo);
    demo_unload(h.demo);
    demo_unload(nullptr);
    EXPECT_FALSE(demo_read(nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(demo_read(h.demo, nullptr, 0, nullptr, nullptr));
}

}  // namespace
