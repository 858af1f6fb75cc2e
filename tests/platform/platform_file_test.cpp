// The platform module's file and path calls on this system: kinds and
// nanosecond times, the open that never blocks, the write-and-rename pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform_file.h"
#include "platform/platform_map.h"
#include "support/temp_dir.h"

namespace {

// Checks the platform file calls against real files, directories, links and FIFOs, using direct
// POSIX calls to set up a state or to confirm one. Each test that touches the disk owns a scratch
// directory that its destructor removes, even when a failed ASSERT returns early. The checks
// follow one convention throughout: a failing call reports through its result or an error number
// and leaves its outputs in a known state, such as a descriptor of -1 or a null mapping.
struct Scratch {
    std::string dir = test_make_temp_dir("platform");
    std::string at(const char* name) const { return dir + "/" + name; }
    ~Scratch() { test_remove_temp_dir(dir); }
};

// The stream is a temporary that dies at the end of the statement, so the file is flushed and
// closed on return. Existing contents are replaced.
void write_text(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PlatformFile, StatReportsKindSizeAndNanosecondTime) {
    Scratch s;
    write_text(s.at("file"), "12345");
    // A time with every nanosecond digit in use.
    const struct timespec times[2] = {{1234567890, 123456789}, {1234567890, 123456789}};
    // Set after the write, since writing would change the modification time again. The second
    // entry is the modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, s.at("file").c_str(), times, 0), 0);
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0600), 0);
    // The relative target is resolved from the directory of the link, not from the working
    // directory.
    ASSERT_EQ(symlink("file", s.at("link").c_str()), 0);
    struct Case {
        const char* name;
        bool follow;
        int kind;
    } cases[] = {
        {"file", true, PLATFORM_REGULAR}, {"dir", true, PLATFORM_DIRECTORY}, {"fifo", true, PLATFORM_OTHER},
        {"link", true, PLATFORM_REGULAR}, {"link", false, PLATFORM_LINK},   {"file", false, PLATFORM_REGULAR},
    };
    for (const Case& c : cases) {
        PlatformStat st;
        // The link is tried both ways: followed it reports the regular file behind it, not
        // followed it reports itself.
        const bool ok = c.follow ? platform_stat(s.at(c.name).c_str(), &st, nullptr)
                                 : platform_lstat(s.at(c.name).c_str(), &st, nullptr);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(st.kind, c.kind) << c.name << " follow " << c.follow;
    }
    PlatformStat st;
    ASSERT_TRUE(platform_stat(s.at("file").c_str(), &st, nullptr));
    EXPECT_EQ(st.size, 5);
    // Seconds times 1000000000 plus nanoseconds, which still fits in 64 signed bits. Going through
    // a double would lose the last digits, as it holds whole numbers exactly only up to 2^53.
    EXPECT_EQ(st.mtime_ns, 1234567890123456789LL);
    int error = 0;
    EXPECT_FALSE(platform_stat(s.at("missing").c_str(), &st, &error));
    EXPECT_EQ(error, ENOENT);
    // st still held the regular file from the call above, so this proves that a failure overwrites
    // the kind.
    EXPECT_EQ(st.kind, PLATFORM_MISSING);
}

TEST(PlatformFile, OpenTakesOnlyRegularFilesAndNeverWaits) {
    Scratch s;
    write_text(s.at("file"), "abc");
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang here
    struct Case {
        const char* name;
        PlatformOpen result;
    } cases[] = {
        {"file", PLATFORM_OPEN_OK},          {"dir", PLATFORM_OPEN_NOT_REGULAR},
        {"fifo", PLATFORM_OPEN_NOT_REGULAR}, {"missing", PLATFORM_OPEN_MISSING},
        {"file/below", PLATFORM_OPEN_MISSING},
    };
    for (const Case& c : cases) {
        int fd = -1;
        int64_t size = -1;
        // A path that runs through a regular file, as in file/below, counts as missing although
        // the system reports it with a different error than an absent name.
        EXPECT_EQ(platform_open_regular(s.at(c.name).c_str(), &fd, &size, nullptr), c.result) << c.name;
        if (c.result != PLATFORM_OPEN_OK) {
            EXPECT_EQ(fd, -1) << c.name;
            continue;
        }
        EXPECT_EQ(size, 3);
        // Reads block again (and so are whole) once open.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        // Zeroed so that the three bytes read are followed by a terminator for the string
        // comparison.
        char buf[8] = {};
        EXPECT_EQ(platform_read(fd, buf, sizeof buf), 3);
        EXPECT_STREQ(buf, "abc");
        // Two bytes from offset 1 of "abc" give "bc". The buffer's third byte is still the old
        // "c", so only two are compared.
        EXPECT_EQ(platform_pread(fd, buf, 2, 1), 2);
        EXPECT_EQ(std::string(buf, 2), "bc");
        EXPECT_EQ(platform_close(fd), 0);
    }
}

TEST(PlatformFile, PrivateTemporariesAndReplacingRename) {
    Scratch s;
    // Must be writable: the X's are replaced in place, and afterwards templ holds the real name
    // that the rename below needs.
    std::string templ = s.at(".out.XXXXXX");
    const int fd = platform_temp_file(templ.data());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(templ.find("XXXXXX"), std::string::npos);
    EXPECT_EQ(platform_pwrite(fd, "new", 3, 0), 3);
    EXPECT_EQ(platform_sync(fd), 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform_close(fd), 0);
    write_text(s.at("target"), "old contents");
    // The old text is longer than the new, so writing over it in place would leave a tail behind;
    // a rename leaves exactly "new".
    EXPECT_EQ(platform_rename_replace(templ.c_str(), s.at("target").c_str()), 0);
    std::ifstream in(s.at("target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    // The first rename used up the source name, so a repeat fails, and the error number itself is
    // the return value.
    EXPECT_EQ(platform_rename_replace(templ.c_str(), s.at("target").c_str()), ENOENT);

    std::string dir = s.at("d_XXXXXX");
    ASSERT_TRUE(platform_temp_dir(dir.data()));
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Without the X's there is nothing to make unique, and both calls refuse the name.
    std::string bad = s.at("no_pattern");
    EXPECT_EQ(platform_temp_file(bad.data()), -1);
    EXPECT_FALSE(platform_temp_dir(bad.data()));

    EXPECT_EQ(platform_mkdir(s.at("sub").c_str()), 0);
    EXPECT_EQ(platform_mkdir(s.at("sub").c_str()), EEXIST);
    EXPECT_EQ(platform_check_writable(s.at("sub").c_str(), true), 0);
    EXPECT_EQ(platform_check_writable(s.at("missing").c_str(), false), ENOENT);
    EXPECT_EQ(platform_remove(s.at("target").c_str()), 0);
    EXPECT_EQ(platform_remove(s.at("target").c_str()), ENOENT);
}

TEST(PlatformFile, OwnPathAndWorkingDirectory) {
    char exe[4096];
    ASSERT_TRUE(platform_executable_path(exe, sizeof exe));
    const std::string path = exe;
    // With no slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole string.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
    char tiny[4];
    // Four bytes cannot hold the path, and the call must fail rather than hand back a shortened
    // one.
    EXPECT_FALSE(platform_executable_path(tiny, sizeof tiny));
    char cwd[4096], expected[4096];
    ASSERT_TRUE(platform_current_dir(cwd, sizeof cwd));
    ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
    EXPECT_STREQ(cwd, expected);
    EXPECT_EQ(platform_process_id(), static_cast<long>(getpid()));
}

TEST(PlatformFile, DirectoryPartEndsAtTheLastSlash) {
    struct Case {
        const char* path;
        size_t length;
    } cases[] = {
        {"scene.demo", 0}, {"/scene.demo", 1}, {"out/a.png", 4}, {"a//b", 3},
        {"dir/", 4},       {"", 0},
        {"C:\\out\\a.png", 0},  // a backslash is part of a POSIX name
    };
    // The length includes the slash: "out/a.png" gives 4 for "out/", so that prefix plus another
    // name is a file in the same directory. Without a slash it is 0.
    for (const Case& c : cases) EXPECT_EQ(platform_dir_length(c.path), c.length) << c.path;
}

TEST(PlatformMap, MapsNonEmptyRegularFilesOnly) {
    Scratch s;
    write_text(s.at("file"), "mapped bytes");
    write_text(s.at("empty"), "");
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0600), 0);
    PlatformMap map;
    ASSERT_TRUE(platform_map_read(s.at("file").c_str(), &map));
    // Built from pointer and size, as mapped bytes carry no terminator of their own.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data), map.size), "mapped bytes");
    platform_unmap(&map);
    EXPECT_EQ(map.data, nullptr);
    platform_unmap(&map);  // harmless twice
    // A mapping of length zero is not possible under POSIX, so an empty file is a failure here.
    // The FIFO has no writer, so a blocking open would hang.
    for (const char* name : {"empty", "fifo", "missing"}) {
        EXPECT_FALSE(platform_map_read(s.at(name).c_str(), &map)) << name;
        EXPECT_EQ(map.data, nullptr) << name;
    }
}

}  // namespace
