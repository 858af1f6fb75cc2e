// The two players as processes: the release player extracts exactly what it
// carries and plays its embedded demo; the extracted run_dev.sh starts the
// development player on the extracted files; the development player runs in
// development mode without --lua.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <stb/stb_image.h>  // stbi_load_from_memory, to read screenshots back (libstb)

#include "offline_fixture.h"
#include "scripting/embedded_table.h"
#include "support/embedded_source.h"

namespace {

const std::string kRelease = built_program("tests/nivra_test_release");
const std::string kDevPlayer = built_program("nivra_devrel");
const std::string kFixtureDir = NIVRA_RELEASE_FIXTURE_DIR;

const char kBat[] =
    "@echo off\r\nif exist nivra_dev.exe (\r\n  nivra_dev.exe %*\r\n) else (\r\n"
    "  nivra.exe --lua . %*\r\n)\r\n";
const char kSh[] =
    "#!/bin/sh\nif [ -e ./nivra_dev ]; then\n  exec ./nivra_dev \"$@\"\nelse\n"
    "  exec ./nivra --lua . \"$@\"\nfi\n";

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(read_bytes(path, &b)) << path;
    return b;
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What the extraction must print and write: every row of the script table
// (the test links the same table the player carries), then the blobs.
struct Expected {
    std::string out;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

Expected expected_extraction(void) {
    Expected e;
    e.out = "Dumping embedded data to current directory...\n";
    int count = 0;
    for (int i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& row = embedded_files[i];
        if (!row.first) continue;
        e.files.push_back({row.name, bytes_of(embedded_source_path(row.name))});
        e.out += "  " + std::string(row.name) + " (" + std::to_string(e.files.back().second.size()) + " bytes)\n";
        ++count;
    }
    const std::pair<const char*, std::string> blobs[] = {
        {"scene.demo", kFixtureDir + "/scene.demo"},
        {"scene.ogg", kFixtureDir + "/scene.ogg"},
        {"nivra_dev", kDevPlayer},
    };
    for (const auto& b : blobs) {
        e.files.push_back({b.first, bytes_of(b.second)});
        e.out += "  " + std::string(b.first) + " (" + std::to_string(e.files.back().second.size()) + " bytes)\n";
        ++count;
    }
    e.files.push_back({"run_dev.bat", std::vector<uint8_t>(kBat, kBat + sizeof kBat - 1)});
    e.files.push_back({"run_dev.sh", std::vector<uint8_t>(kSh, kSh + sizeof kSh - 1)});
    count += 2;
    e.out += "  run_dev.bat\n  run_dev.sh\nExtracted " + std::to_string(count) +
             " files.\nRun: ./run_dev.sh  (starts ./nivra_dev, the development player)\n";
    return e;
}

}  // namespace

// Into an empty directory and again into the one that now holds the files
// (overwritten, executables still executable).
TEST(ReleasePlayer, ExtractsExactlyWhatItCarries) {
    const Expected want = expected_extraction();
    ASSERT_GT(want.files.size(), 5u);
    ScratchDir dir;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            // Stale contents and modes must not survive.
            ASSERT_TRUE(write_text_file(dir.at("scene.demo"), "stale"));
            ASSERT_EQ(chmod(dir.at("run_dev.sh").c_str(), 0644), 0);
            ASSERT_EQ(chmod(dir.at("nivra_dev").c_str(), 0600), 0);
        }
        const ProcessResult r = run_in_split(dir.path(), kRelease, "--dumplua");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, want.out);  // no window: nothing else is printed
        EXPECT_EQ(r.err, "");
        for (const auto& f : want.files) {
            EXPECT_TRUE(bytes_of(dir.at(f.first)) == f.second) << f.first;
        }
        EXPECT_EQ(mode_of(dir.at("nivra_dev")), 0755u);
        EXPECT_EQ(mode_of(dir.at("run_dev.sh")), 0755u);
    }
}

// run_dev.sh starts the extracted development executable on the extracted
// scripts and demo; without it, the player named nivra in development mode.
TEST(ReleasePlayer, RunDevScriptStartsTheDevelopmentPlayer) {
    ScratchDir dir;
    ASSERT_EQ(run_in(dir.path(), kRelease, "--dumplua").status, 0);
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        if (variant == 1) {
            ASSERT_EQ(remove(dir.at("nivra_dev").c_str()), 0);
            const std::string cp = "cp '" + kRelease + "' '" + dir.at("nivra") + "'";
            ASSERT_EQ(system(cp.c_str()), 0);
        }
        remove(dir.at("nivra_window.cfg").c_str());
        const ProcessResult r = run_in(dir.path(), "./run_dev.sh", "-w --res 32x24 --screenshot s.png");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("[lua] Loaded ./scripts/main.lua\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Mapped scene.demo: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Demo loaded: 1 scene(s), 1 strip(s), 24.0 fps, frames 0-48\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Screenshot saved: s.png (32x24)\n"), std::string::npos) << r.out;
        // Development mode with a window keeps the window file.
        EXPECT_EQ(mode_of(dir.at("nivra_window.cfg")) != 0, true);
    }
}

// The release player loads the demo it carries (not a file named on the
// command line, which it says) and plays it with its embedded scripts: the cube, lit on a
// black background, is left of the picture's centre at frame 0 and right of
// it at frame 47.
TEST(ReleasePlayer, PlaysItsEmbeddedDemo) {
    ScratchDir dir;
    ASSERT_TRUE(write_line_demo(dir.at("other.demo"), 0, 5, 0.0f, 1.0f));
    const struct {
        int frame;
        bool left;
    } shots[] = {{0, true}, {47, false}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.frame);
        const ProcessResult r = run_in(dir.path(), kRelease,
                                       "-w --res 160x120 --pause --screenshot s.png other.demo --frame " +
                                           std::to_string(shot.frame));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("[lua] Loaded"), std::string::npos) << r.out;
        // The path is named once, with the command that plays it.
        EXPECT_EQ(count_of(r.out, "other.demo"), 2) << r.out;
        EXPECT_NE(r.out.find(kRelease + " plays the demo built into it, not 'other.demo'; to play that file: "
                             "nivra_devrel other.demo\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Demo loaded: 1 scene(s), 1 strip(s), 24.0 fps, frames 0-48\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Screenshot saved: s.png (160x120)\n"), std::string::npos) << r.out;
        EXPECT_EQ(mode_of(dir.at("nivra_window.cfg")), 0u);  // release mode keeps no window file
        std::vector<uint8_t> png = bytes_of(dir.at("s.png"));
        int w = 0, h = 0, comp = 0;
        stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 3);
        ASSERT_NE(px, nullptr);
        double sum_x = 0.0;
        int lit = 0;
        for (int i = 0; i < w * h; ++i) {
            if (px[3 * i] > 64 || px[3 * i + 1] > 64 || px[3 * i + 2] > 64) {
                sum_x += i % w;
                ++lit;
            }
        }
        stbi_image_free(px);
        ASSERT_GT(lit, w * h / 50);
        EXPECT_EQ(sum_x / lit < w / 2.0, shot.left) << sum_x / lit;
    }
}

// nivra_devrel without --lua: development mode (window file kept), demo from
// the command line, scripts from the current directory when it has them,
// else embedded; --release switches development mode off and plays the
// demo named in release mode (embedded scripts, no window file).
TEST(DevelopmentPlayer, RunsInDevelopmentModeWithoutLua) {
    const struct {
        const char* what;
        const char* script;  // where main.lua goes, or null
        const char* args;
        const char* loaded;  // the "[lua] Loaded" line, or null for embedded scripts
        bool show_demo;      // show.demo loaded
        bool window_file;
    } cases[] = {
        {"main.lua here", "main.lua", "show.demo", "[lua] Loaded ./main.lua\n", true, true},
        {"scripts/main.lua here", "scripts/main.lua", "show.demo", "[lua] Loaded ./scripts/main.lua\n", true, true},
        {"embedded scripts", nullptr, "show.demo", nullptr, true, true},
        {"--lua wins", "main.lua", "--lua game show.demo", "[lua] Loaded game/main.lua\n", true, true},
        {"--release", "main.lua", "--release show.demo", nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 20, 0.0f, 1.0f));
        if (c.script) {
            ASSERT_TRUE(write_text_file(dir.at(c.script), colour_script()));
        }
        ASSERT_TRUE(write_text_file(dir.at("game/main.lua"), colour_script()));
        const ProcessResult r = run_in(dir.path(), kDevPlayer,
                                       std::string("-w --res 32x24 --screenshot s.png ") + c.args);
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.loaded) {
            EXPECT_NE(r.out.find(c.loaded), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("[lua] Loaded"), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("Mapped show.demo: ") != std::string::npos, c.show_demo) << r.out;
        EXPECT_EQ(r.out.find("Demo loaded: 1 scene(s), 1 strip(s), 24.0 fps, frames 0-20\n") != std::string::npos,
                  c.show_demo) << r.out;
        EXPECT_EQ(mode_of(dir.at("nivra_window.cfg")) != 0, c.window_file);
    }
}
