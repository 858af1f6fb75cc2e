// The importer's files: inputs that are not regular files, never end or nest
// without end are refused without waiting; impossible values are refused; the
// demo and the music are written whole, beside links rather than through
// them, and a failed write of either leaves both previous files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "audio/ogg_fixture.h"
#include "import_fixture.h"
#include "scenes.h"

namespace {

// Reads in binary so that demos and music compare byte for byte. A file that cannot be opened
// gives an empty string and no error, so a comparison with known contents fails when the file is
// gone.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A properly encoded Vorbis stream, needed wherever the import has to get past the music check,
// which refuses a file that merely begins like Ogg.
std::string real_music(void) {
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(4410, 1, 44100, 330.0), 1, 44100);
    return std::string(ogg.begin(), ogg.end());
}

// The importer under a bound on its run time: a refusal that waited on its
// input would show up as the timeout's status instead of 1.
ProcessResult import_bounded(const std::string& args, const std::string& limits = "") {
    // The limits come first in the shell command, so the trap and ulimit are in force before
    // timeout starts and are inherited by the importer. They end with that shell and do not touch
    // the test process.
    return run_process(limits + "timeout 60 " NIVRA_BINARY_DIR "/tools/import/nivra-import " + args, false);
}

// No file the importer writes may grow past a few KiB, as on a nearly full
// disk (the limit's signal ignored, so writes fail with an error).
const char kSmallDisk[] = "trap '' XFSZ && ulimit -f 4 && ";

// Builds well-formed JSON around a single 0: nested("[", "]", 2) gives [[0]]. As the text is valid
// at any depth, depth is the only reason to refuse it.
std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "0";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Nothing ever opens the other end of these pipes, so a plain blocking open for reading would wait
// forever.
std::string fifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

using HostileCase = RefusedInput;

// Each case holds a name, a function that fills the fresh directory and returns the input's file
// name within it, and a fragment that the error output must contain. Cases built with
// write_timeline get a working a.gltf as well, so the one bad value or file is what causes the
// refusal.
const HostileCase kHostile[] = {
    {"glTF is a FIFO", [](const std::string& d) { fifo(d + "/in.gltf"); return std::string("in.gltf"); },
     "cannot read glTF file"},
    {"glTF is an endless device",
     [](const std::string& d) { (void)!symlink("/dev/zero", (d + "/in.gltf").c_str()); return std::string("in.gltf"); },
     "not a regular file"},
    {"timeline is a FIFO", [](const std::string& d) { fifo(d + "/t.json"); return std::string("t.json"); },
     "cannot read timeline"},
    {"buffer is a FIFO",
     [](const std::string& d) {
         // The glTF is written normally together with its in.bin, and only the buffer is then
         // swapped for a pipe. The old file has to be removed first because mkfifo fails on a path
         // that exists.
         animated_nodes().write_gltf(d + "/in.gltf");
         std::remove((d + "/in.bin").c_str());
         fifo(d + "/in.bin");
         return std::string("in.gltf");
     },
     "is not a readable glTF file"},
    {"environment is a FIFO",
     [](const std::string& d) {
         fifo(d + "/sky.hdr");
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "env": "sky.hdr"}]})");
     },
     "cannot read environment"},
    {"music is a FIFO",
     [](const std::string& d) {
         fifo(d + "/m.ogg");
         return write_timeline(d, R"({"music": "m.ogg", "scenes": [{"gltf": "a.gltf"}]})");
     },
     "cannot read music file"},
    {"music is an endless device",
     [](const std::string& d) { return write_timeline(d, R"({"music": "/dev/zero", "scenes": [{"gltf": "a.gltf"}]})"); },
     "not a regular file"},
    {"music is a directory",
     [](const std::string& d) { return write_timeline(d, R"({"music": ".", "scenes": [{"gltf": "a.gltf"}]})"); },
     "cannot read music file"},
    {"music is not OGG/Vorbis",
     [](const std::string& d) {
         // The text starts with OggS, the marker that opens every Ogg page, so a check of the
         // first four bytes alone would let it through.
         write_text(d + "/m.ogg", "OggS not really music");
         return write_timeline(d, R"({"music": "m.ogg", "scenes": [{"gltf": "a.gltf"}]})");
     },
     "is not an OGG/Vorbis stream"},
    {"glTF extras nested 100000 deep",
     [](const std::string& d) {
         animated_nodes().write_gltf(d + "/in.gltf");
         std::string text = read_all(d + "/in.gltf");
         // Inserted right after the first brace, the extras become the root object's first member,
         // and the trailing comma joins them to the members already there. The rest of the file
         // stays a valid glTF.
         text.insert(text.find('{') + 1, "\"extras\": " + nested("[", "]", 100000) + ",");
         write_text(d + "/in.gltf", text);
         return std::string("in.gltf");
     },
     "JSON nested more than 512 levels deep"},
    {"timeline nested 100000 deep",
     [](const std::string& d) { return write_timeline(d, "{\"scenes\": " + nested("{\"a\":", "}", 100000) + "}"); },
     "JSON nested more than 512 levels deep"},
    {"fps far below one",
     [](const std::string& d) { return write_timeline(d, R"({"fps": 1e-300, "scenes": [{"gltf": "a.gltf"}]})"); },
     "timeline.fps: expected a frame rate from 1 to 1000"},
    {"track frame beyond 32 bits",
     [](const std::string& d) {
         // 4294967296 is 2 to the 32nd, which would become frame 0 if cut to 32 bits and pass for
         // an ordinary key.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "tracks": {"t": [[4294967296, 1.0]]}}]})");
     },
     "a key's frame must be a whole number within 32 bits"},
    {"track value beyond float range",
     [](const std::string& d) {
         // 1e300 is a finite double but far above the largest float, about 3.4e38, so the check
         // has to consider the value as a float and not only as parsed.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "tracks": {"t": [[0, 1e300]]}}]})");
     },
     "its value finite"},
    {"number beyond float range",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "motion_blur": {"shutter": 1e300}}]})");
     },
     "motion_blur.shutter: expected a finite number"},
    {"view transform the player lacks",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "view": {"transform": "AgX"}}]})");
     },
     "view.transform: expected \"Standard\" or \"Filmic\", not 'AgX'"},
    {"look Filmic lacks",
     [](const std::string& d) {
         // No transform is given here, yet the message names Filmic: the look is checked against
         // the transform that applies when the timeline leaves it out.
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "view": {"look": "Punchy"}}]})");
     },
     "view.look: 'Punchy' is not one of Filmic's looks"},
    {"gamma of zero",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "view": {"gamma": 0}}]})");
     },
     "view.gamma: expected 0.001 to 5"},
    {"unknown view key",
     [](const std::string& d) {
         return write_timeline(d, R"({"scenes": [{"gltf": "a.gltf", "view": {"contrast": 1}}]})");
     },
     "view: unknown key 'contrast'"},
};

// Carries no state of its own; it only gives the parameterised test its case type. Each run makes
// its own temporary directory, so cases cannot see each other's files.
class ImportHostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ImportHostileInput, RefusedWithoutWaitingAndWritesNothing) {
    const HostileCase& c = GetParam();
    const std::string dir = import_temp_dir();
    // Calling make creates the files as a side effect, so it has to come before the import.
    const std::string in = dir + "/" + c.make(dir);
    const ProcessResult r = import_bounded(in + " -o " + dir + "/out.demo");
    // Status 1 is the importer's own refusal. An expired timeout or a crash gives another status,
    // so neither can pass for one.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir + "/out.demo"));
    // The music's output is scene.ogg beside the demo, and it must be absent as well: a refusal
    // leaves neither of the two outputs.
    EXPECT_FALSE(file_exists(dir + "/scene.ogg"));
}

// googletest allows only letters, digits and underscores in test names, while the case names
// contain spaces and slashes, so a name generator is passed along.
INSTANTIATE_TEST_SUITE_P(Cases, ImportHostileInput, ::testing::ValuesIn(kHostile), refused_case_name);

// Links at both outputs are replaced by the new files; what they point to
// is never touched.
TEST(ImportFiles, LinksAtTheOutputsAreReplacedNotFollowed) {
    const std::string dir = import_temp_dir();
    write_text(dir + "/m.ogg", real_music());
    write_timeline(dir, R"({"music": "m.ogg", "scenes": [{"gltf": "a.gltf"}]})");
    write_text(dir + "/precious.demo", "keep me");
    write_text(dir + "/precious.ogg", "keep me too");
    // The link targets are relative and resolve within the same directory. Opening either output
    // path for writing would go through the link and overwrite the precious file.
    ASSERT_EQ(symlink("precious.demo", (dir + "/out.demo").c_str()), 0);
    ASSERT_EQ(symlink("precious.ogg", (dir + "/scene.ogg").c_str()), 0);
    const ProcessResult r = import_bounded(dir + "/t.json -o " + dir + "/out.demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/precious.demo"), "keep me");
    EXPECT_EQ(read_all(dir + "/precious.ogg"), "keep me too");
    struct stat st;
    // lstat looks at the path itself. Plain stat would follow a link that was still there and
    // report the regular file behind it, so the check below would prove nothing.
    ASSERT_EQ(lstat((dir + "/out.demo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The music is carried over byte for byte, not encoded again.
    EXPECT_EQ(read_all(dir + "/scene.ogg"), read_all(dir + "/m.ogg"));
    LoadedDemo ld;
    EXPECT_TRUE(load_demo_file(dir + "/out.demo", &ld));
}

// When the music cannot be written (a directory in its place, or a disk that
// takes only small files), the demo is not written either, and files from an
// earlier import stay as they were.
TEST(ImportFiles, AFailedWriteLeavesBothPreviousFiles) {
    const struct {
        const char* what;
        bool dir_in_the_way;
        bool small_disk;
    } cases[] = {
        {"directory where the music goes", true, false},
        {"disk takes no file of the demo's size", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = import_temp_dir();
        write_text(dir + "/m.ogg", real_music());
        write_timeline(dir, R"({"music": "m.ogg", "scenes": [{"gltf": "a.gltf"}]})");
        write_text(dir + "/out.demo", "previous demo");
        if (c.dir_in_the_way) {
            // A file cannot be renamed over a directory, so the music's write fails while the
            // demo's path stays writable. The demo must still keep its old contents, which rules
            // out putting it in place before the music is known to be written.
            ASSERT_EQ(mkdir((dir + "/scene.ogg").c_str(), 0755), 0);
        } else {
            write_text(dir + "/scene.ogg", "previous music");
        }
        // The earlier files were written by the test process, outside the limit, so the small disk
        // affects only what the importer writes.
        const ProcessResult r =
            import_bounded(dir + "/t.json -o " + dir + "/out.demo", c.small_disk ? kSmallDisk : "");
        // The failure has to be reported as well as contained: status 1 and a message, with the
        // old contents checked after it.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(read_all(dir + "/out.demo"), "previous demo");
        if (!c.dir_in_the_way) {
            EXPECT_EQ(read_all(dir + "/scene.ogg"), "previous music");
        }
        // No temporary file is left behind.
        const std::string listing = run_process("ls -A '" + dir + "'", true).out;
        EXPECT_EQ(listing.find(".out.demo."), std::string::npos) << listing;
        EXPECT_EQ(listing.find(".scene.ogg."), std::string::npos) << listing;
    }
}

}  // namespace
