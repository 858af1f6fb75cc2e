// The players' files as a careless or hostile user meets them: links planted
// at the outputs keep their targets, a full disk leaves the previous files
// and fails the run, and FIFOs at the inputs are never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");
const std::string kRelease = built_program("tests/nivra_test_release");

// No file the player writes may grow past 4 KiB (8 blocks of dash's 512
// bytes), the limit's signal ignored so that writes fail as on a full disk.
// (Standard error goes to a file too: the limit leaves room for its lines.)
const std::string kSmallDisk = "sh -c 'trap \"\" XFSZ; ulimit -f 8; exec \"$0\" \"$@\"' ";

struct Show {
    ScratchDir dir;
    Show() {
        EXPECT_TRUE(write_colour_script(dir.path()));
        EXPECT_TRUE(write_line_demo(dir.at("show.demo"), 0, 2, 0.0f, 1.0f));
    }
};

std::string text_of(const std::string& path) {
    std::vector<uint8_t> b;
    return read_bytes(path, &b) ? std::string(b.begin(), b.end()) : std::string("(unreadable)");
}

bool is_regular(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names of private temporary files ("." + name + "." + six characters).
int temporaries_in(const std::string& dir) {
    int n = 0;
    for (const std::string& name : files_in(dir)) n += name[0] == '.' && name.size() > 8 ? 1 : 0;
    return n;
}

}  // namespace

// Screenshot, frame dump and extraction each replace a planted link with
// their file; the link's target keeps its bytes.
TEST(FilesOut, LinksAtTheOutputsKeepTheirTargets) {
    const struct {
        const char* what;
        const std::string* program;
        const char* args;
        const char* output;
    } cases[] = {
        {"screenshot", &kDevPlayer, "-w --res 16x16 --screenshot shot.png show.demo", "shot.png"},
        {"frame dump", &kDevPlayer, "-w --res 16x16 --dump-frames out show.demo", "out/0001.bmp"},
        {"extraction", &kRelease, "--dumplua", "run_dev.sh"},
        {"extracted demo", &kRelease, "--dumplua", "scene.demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Show show;
        ASSERT_EQ(mkdir(show.dir.at("out").c_str(), 0755), 0);
        ASSERT_TRUE(write_text_file(show.dir.at("precious"), "keep me"));
        ASSERT_EQ(chmod(show.dir.at("precious").c_str(), 0644), 0);
        ASSERT_EQ(symlink(show.dir.at("precious").c_str(), show.dir.at(c.output).c_str()), 0);
        const ProcessResult r = run_in_split(show.dir.path(), *c.program, c.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(text_of(show.dir.at("precious")), "keep me");
        struct stat st;
        ASSERT_EQ(stat(show.dir.at("precious").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);  // not made executable either
        EXPECT_TRUE(is_regular(show.dir.at(c.output)));
    }
}

// A disk that takes only small files: the run fails with status 1, says so,
// and every file from before is as it was, with no temporary file left.
TEST(FilesOut, AFullDiskLeavesThePreviousFiles) {
    // The frame driver's dithered picture of 320x180 and a 64x64 BMP (12 KiB)
    // are both too large for it.
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 2, 0.0f, 1.0f));
    ASSERT_EQ(mkdir(dir.at("out").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir.at("shot.png"), "previous shot"));
    ASSERT_TRUE(write_text_file(dir.at("out/0000.bmp"), "previous frame"));

    const ProcessResult shot = run_in_split(dir.path(), kSmallDisk + kDevPlayer,
                                            "-w --res 320x180 --screenshot shot.png show.demo");
    EXPECT_EQ(shot.status, 1) << shot.out << shot.err;
    EXPECT_NE(shot.err.find("Failed to write shot.png: File too large\n"), std::string::npos) << shot.err;
    EXPECT_EQ(text_of(dir.at("shot.png")), "previous shot");

    const ProcessResult dump = run_in_split(dir.path(), kSmallDisk + kDevPlayer,
                                            "-w --res 64x64 --dump-frames out show.demo");
    EXPECT_EQ(dump.status, 1) << dump.out << dump.err;
    EXPECT_EQ(count_of(dump.err, "Failed to write"), 1) << dump.err;
    EXPECT_NE(dump.err.find("Failed to write out/0000.bmp: File too large\n"), std::string::npos) << dump.err;
    EXPECT_EQ(dump.out.find("Done."), std::string::npos) << dump.out;
    EXPECT_EQ(files_in(dir.at("out")), std::set<std::string>{"0000.bmp"});
    EXPECT_EQ(text_of(dir.at("out/0000.bmp")), "previous frame");

    // The extraction writes what fits (the small scripts), names each file it
    // could not write and counts only what it wrote whole.
    ScratchDir x;
    ASSERT_TRUE(write_text_file(x.at("scripts/main.lua"), "previous script"));
    const ProcessResult dumplua = run_in_split(x.path(), kSmallDisk + kRelease, "--dumplua");
    EXPECT_EQ(dumplua.status, 1) << dumplua.out << dumplua.err;
    EXPECT_NE(dumplua.err.find("  Failed to write ./scripts/main.lua: File too large\n"), std::string::npos)
        << dumplua.err;
    EXPECT_NE(dumplua.err.find("  Failed to write nivra_dev: File too large\n"), std::string::npos) << dumplua.err;
    EXPECT_EQ(text_of(x.at("scripts/main.lua")), "previous script");
    EXPECT_FALSE(files_in(x.path()).count("nivra_dev"));
    EXPECT_EQ(dumplua.out.find("Extracted"), std::string::npos) << dumplua.out;
    const int written = count_of(dumplua.out, "\n  ");
    EXPECT_NE(dumplua.err.find("Extracted " + std::to_string(written) + " files; "), std::string::npos)
        << dumplua.out << dumplua.err;
    EXPECT_EQ(temporaries_in(x.path()), 0);
    EXPECT_EQ(temporaries_in(x.at("scripts")), 0);
}

// A FIFO at any file the development player reads (the music, both control
// files, the window file) is passed over: the run takes its screenshot and
// ends normally rather than waiting for a writer.
TEST(FilesIn, FifosAreNeverWaitedOn) {
    for (const char* name : {"scene.ogg", "nivra_jump.txt", "nivra_reload.txt", "nivra_window.cfg"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 2, 0.0f, 1.0f));
        ASSERT_EQ(mkfifo(dir.at(name).c_str(), 0600), 0);
        // The embedded frame driver, so the control files are polled.
        const ProcessResult r = run_in(dir.path(), kDevPlayer, "-w --res 320x180 --screenshot s.png show.demo");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Screenshot saved: s.png"), std::string::npos) << r.out;
    }
}

// The window file is replaced whole at exit, never through a link; one
// naming a window too small to use is ignored.
TEST(FilesIn, WindowFileLinkAndTooSmall) {
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 2, 0.0f, 1.0f));
    ASSERT_TRUE(write_text_file(dir.at("precious"), "0 0 1 1\n"));
    ASSERT_EQ(symlink("precious", dir.at("nivra_window.cfg").c_str()), 0);
    const ProcessResult r = run_in(dir.path(), kDevPlayer, "-w --screenshot s.png show.demo");
    EXPECT_EQ(r.status, 0) << r.out;
    // The 1x1 window of the file was not used: the default size was.
    EXPECT_EQ(r.out.find("Screenshot saved: s.png (1x1)"), std::string::npos) << r.out;
    EXPECT_EQ(text_of(dir.at("precious")), "0 0 1 1\n");
    EXPECT_TRUE(is_regular(dir.at("nivra_window.cfg")));
}
