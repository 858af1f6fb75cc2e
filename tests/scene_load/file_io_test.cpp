// Files in and out: a file is replaced whole or not at all, a link at the
// target is replaced rather than followed, and reads never wait on a FIFO or
// run on into a device.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/file_io.h"
#include "support/temp_dir.h"

namespace {

struct Dir {
    std::string path = test_make_temp_dir("file_io");
    ~Dir() { test_remove_temp_dir(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    std::set<std::string> names() const {
        std::set<std::string> out;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            closedir(d);
        }
        return out;
    }
};

std::string text_of(const std::string& path) {
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

void put(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(FileOut, ReplacesALinkInsteadOfWritingThroughIt) {
    Dir d;
    put(d.at("elsewhere"), "precious");
    ASSERT_EQ(symlink("elsewhere", d.at("out").c_str()), 0);
    ASSERT_TRUE(file_write_whole(d.at("out").c_str(), "new", 3, 0644, nullptr));
    EXPECT_EQ(text_of(d.at("elsewhere")), "precious");
    struct stat st;
    ASSERT_EQ(lstat(d.at("out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(text_of(d.at("out")), "new");
    EXPECT_EQ(d.names(), (std::set<std::string>{"elsewhere", "out"}));
}

// A full disk at any write, a directory in the way, a missing directory: the
// previous file stays as it was and no temporary file is left.
TEST(FileOut, AFailureLeavesThePreviousFile) {
    Dir d;
    const std::string big(100000, 'x');
    const struct {
        const char* what;
        long long allowed;  // bytes the "disk" takes; negative: no limit
        const char* name;
        int error;
    } cases[] = {
        {"full at once", 0, "out", ENOSPC},
        {"full midway", 4096, "out", ENOSPC},
        {"directory in the way", -1, "dir", EISDIR},
        {"no such directory", -1, "missing/out", ENOENT},
    };
    ASSERT_EQ(mkdir(d.at("dir").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(d.at("out"), "previous");
        file_out_limit_bytes(c.allowed);
        int error = 0;
        EXPECT_FALSE(file_write_whole(d.at(c.name).c_str(), big.data(), big.size(), 0644, &error));
        file_out_limit_bytes(-1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(text_of(d.at("out")), "previous");
        EXPECT_EQ(d.names(), (std::set<std::string>{"dir", "out"}));
    }
}

TEST(FileOut, ModeLessTheUmask) {
    Dir d;
    const mode_t old = umask(027);
    EXPECT_TRUE(file_write_whole(d.at("x").c_str(), "#!", 2, 0755, nullptr));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(d.at("x").c_str(), &st), 0);
    // The umask is read once per process; whichever was current then applies.
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

// Staged files replace nothing until renamed; an abort removes them.
TEST(FileOut, StagedThenAborted) {
    Dir d;
    put(d.at("a"), "old a");
    FileOut out;
    ASSERT_TRUE(file_out_begin(&out, d.at("a").c_str(), 0644));
    ASSERT_TRUE(file_out_write(&out, "new a", 5));
    ASSERT_TRUE(file_out_close(&out, true));
    EXPECT_EQ(text_of(d.at("a")), "old a");
    EXPECT_EQ(d.names().size(), 2u);
    file_out_abort(&out);
    file_out_abort(&out);
    EXPECT_EQ(d.names(), std::set<std::string>{"a"});
}

// Neither a FIFO without a writer nor an endless device is waited on or read
// without end; a directory is no file either.
TEST(FileIn, OnlyRegularFilesAndNeverWaits) {
    Dir d;
    ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
    put(d.at("plain"), "hello");
    const struct {
        std::string path;
        FileInResult want;
    } cases[] = {
        {d.at("fifo"), FILE_IN_NOT_REGULAR},
        {"/dev/zero", FILE_IN_NOT_REGULAR},
        {d.path, FILE_IN_NOT_REGULAR},
        {d.at("none"), FILE_IN_MISSING},
        {d.at("plain/x"), FILE_IN_MISSING},
        {d.at("plain"), FILE_IN_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto t0 = std::chrono::steady_clock::now();
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(file_in_read(c.path.c_str(), 1000, &data, &size, nullptr), c.want);
        EXPECT_LT(seconds_since(t0), 1.0);
        if (c.want == FILE_IN_OK) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "hello");  // zero-terminated
            EXPECT_EQ(size, 5u);
        } else {
            EXPECT_EQ(data, nullptr);
        }
        free(data);
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(file_in_read(d.at("plain").c_str(), 4, &data, &size, nullptr), FILE_IN_TOO_LARGE);
    EXPECT_EQ(data, nullptr);
}

// A FIFO (as a device or socket would be) at the target is refused, not
// replaced by a file: a write to /dev/null must never swap the device out.
TEST(FileOut, NeverReplacesAFifoOrDevice) {
    Dir d;
    ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
    int error = 0;
    EXPECT_FALSE(file_write_whole(d.at("fifo").c_str(), "x", 1, 0644, &error));
    EXPECT_EQ(error, FILE_OUT_NOT_REGULAR);
    EXPECT_STREQ(file_out_reason(error), "not a regular file");
    struct stat st;
    ASSERT_EQ(lstat(d.at("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(d.names(), std::set<std::string>{"fifo"});
}
