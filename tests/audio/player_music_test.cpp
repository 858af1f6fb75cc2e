// The development player as a process with music: found next to the demo,
// played as the clock to its end, and the ways a run goes on without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ogg_fixture.h"
#include "demowriter/demo_writer.h"
#include "support/process_run.h"

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PlayerMusic : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nivra_music_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(system(("mkdir -p '" + dir_ + "/shows' '" + dir_ + "/elsewhere'").c_str()), 0);
        DwDemo d;
        d.fps = 24.0f;
        d.frame_start = 0;
        d.frame_end = 48;
        d.meshes.push_back(dw_mesh_cube());
        dw_add_scene(&d, "only").objects.push_back(dw_object(0));
        d.strips.push_back({0, 1, 0, 48, 0});
        demo_ = dir_ + "/shows/show.demo";
        ASSERT_TRUE(dw_write_file(d, demo_.c_str()));
    }
    void TearDown() override {
        if (!dir_.empty() && system(("rm -rf '" + dir_ + "'").c_str()) != 0) perror("rm");
    }
    void write_music(const std::string& path, int seconds) {
        const int rate = 22050;
        const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(rate * seconds, 2, rate, 330.0), 2, rate);
        const std::string tmp = write_temp_file(ogg, ".ogg");
        ASSERT_FALSE(tmp.empty());
        ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
    }
    // Runs the development player from `dir_/elsewhere`, which holds no music.
    ProcessResult run(const std::string& extra, const std::string& env = "") {
        const std::string cmd = "cd '" + dir_ + "/elsewhere' && " + env + " timeout 120 " +
                                built_program("nivra_devrel") + " --lua " NIVRA_SOURCE_DIR
                                "/scripts -w --res 320x180 " + extra + " '" + demo_ + "'";
        return run_process(cmd, true);
    }
    std::string dir_, demo_;
};

// The release run ends with the music, with the parameter listing.
TEST_F(PlayerMusic, MusicBesideTheDemoPlaysToItsEndAndTheReleaseRunEnds) {
    write_music(dir_ + "/shows/show.ogg", 2);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = "cd '" + dir_ + "/elsewhere' && SDL_AUDIODRIVER=dummy timeout 120 " +
                            built_program("nivra_devrel") + " --release -w --res 320x180 '" + demo_ + "'";
    const ProcessResult r = run_process(cmd, true);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Audio file: " + dir_ + "/shows/show.ogg\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Audio loaded: 2.00 sec\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("=== Tunable parameters on exit ==="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  1 exposure           = 1.000"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[play] end of the music"), std::string::npos) << r.out;
    EXPECT_GT(elapsed, 1.7);  // it cannot end before the music does
}

// The development run stays open at the end of the music: the last frame,
// paused, until the artist plays, jumps or quits. 5 s after the start, and 3 s
// after the end at the least (a slow build starts late), the player is still
// there, and a jump file shows it is still on that frame.
TEST_F(PlayerMusic, DevelopmentRunHoldsTheLastFrameAtTheEnd) {
    write_music(dir_ + "/shows/show.ogg", 2);
    const std::string jump = dir_ + "/shows/nivra_jump.txt";
    const std::string run_sh = dir_ + "/run.sh";
    std::ofstream(run_sh) << "cd '" << dir_ << "/elsewhere' || exit 1\n"
                          << "SDL_AUDIODRIVER=dummy timeout 120 " << built_program("nivra_devrel")
                          << " --lua " NIVRA_SOURCE_DIR "/scripts -w --res 320x180 '" << demo_
                          << "' > out.txt 2>&1 & pid=$!\n"
                             "sleep 5; for i in $(seq 3000); do grep -q '^\\[play\\] end of' out.txt && break; "
                             "sleep 0.02; done; sleep 3; kill -0 $pid && echo 'still running after 5 s'\n"
                             // Written whole, as the add-on writes it: a player
                             // that opened a half-written file would drop the line.
                             "echo PAUSE > '" << jump << ".part' && mv '" << jump << ".part' '" << jump << "'\n"
                             "for i in $(seq 500); do grep -q '^\\[jump\\] PAUSE' out.txt && break; sleep 0.02; done\n"
                             "kill -0 $pid && echo 'still running after the jump'\n"
                             "kill $pid; wait $pid; cat out.txt\n";
    const ProcessResult r = run_process("bash '" + run_sh + "'", true);
    EXPECT_NE(r.out.find("Audio loaded: 2.00 sec\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("still running after 5 s\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("still running after the jump\n"), std::string::npos) << r.out;
    // Held once, on the music's last frame (2 s at 24 fps), and still there.
    const std::string held = "[play] end of the music: holding frame 48, paused\n";
    const size_t at = r.out.find(held);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[play] end of the music", at + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[jump] PAUSE at frame 48\n"), std::string::npos) << r.out;
}

TEST_F(PlayerMusic, SceneOggInTheDemoDirectoryIsTheLastChoice) {
    write_music(dir_ + "/shows/scene.ogg", 1);
    const ProcessResult r = run("--screenshot shot.png", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Audio file: " + dir_ + "/shows/scene.ogg\n"), std::string::npos) << r.out;
}

TEST_F(PlayerMusic, WithoutMusicOrDeviceTheRunGoesOnSilently) {
    // One frame is enough to see the run survive: the screenshot ends it.
    const ProcessResult none = run("--screenshot shot.png", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(none.status, 0) << none.out;
    // Where the run looked, in one line: here, then beside the demo.
    EXPECT_NE(none.out.find("No music found (looked for 'scene.ogg', '" + dir_ + "/shows/show.ogg' and '" + dir_ +
                            "/shows/scene.ogg'): playing without music\n"),
              std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("failed to decode"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("Audio loaded"), std::string::npos) << none.out;

    write_music(dir_ + "/shows/show.ogg", 1);
    const ProcessResult no_device = run("--screenshot shot.png", "SDL_AUDIODRIVER=nivra_no_such_driver");
    EXPECT_EQ(no_device.status, 0) << no_device.out;
    // One line: why, what happens now, and how to choose a driver.
    const size_t line = no_device.out.find("audio: failed to init device (");
    ASSERT_NE(line, std::string::npos) << no_device.out;
    const std::string text = no_device.out.substr(line, no_device.out.find('\n', line) - line);
    EXPECT_NE(text.find("playing without sound on the wall clock"), std::string::npos) << text;
    EXPECT_NE(text.find("SDL_AUDIODRIVER (dummy, pulseaudio, alsa)"), std::string::npos) << text;
    EXPECT_EQ(no_device.out.find("Audio loaded"), std::string::npos) << no_device.out;

    write_music(dir_ + "/shows/show.ogg", 0);  // an empty stream is no music either
    const ProcessResult empty = run("--screenshot shot.png", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_NE(empty.out.find("audio_load: failed to decode '" + dir_ + "/shows/show.ogg': playing without music\n"),
              std::string::npos)
        << empty.out;
}

// The development player run as a release player carries no demo and no
// music of its own: it plays the demo file named, in release mode, with the
// music found beside it by the development run's rules.
TEST_F(PlayerMusic, ReleaseRunOfTheDevelopmentPlayerTakesTheMusicBesideItsDemo) {
    write_music(dir_ + "/shows/show.ogg", 1);
    const std::string cmd = "cd '" + dir_ + "/elsewhere' && SDL_AUDIODRIVER=dummy timeout 120 " +
                            built_program("nivra_devrel") + " --release -w --res 32x24 --screenshot shot.png '" +
                            demo_ + "'";
    const ProcessResult r = run_process(cmd, false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Audio file: " + dir_ + "/shows/show.ogg\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Audio loaded: 1.00 sec\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[lua] Loaded"), std::string::npos) << r.out;  // the embedded scripts
}

// A screenshot shows exactly the frame asked for: while music would be the
// clock, the time between its start and the first frame would move a fast
// cube by a different amount in every run. The picture is the paused one.
TEST_F(PlayerMusic, ScreenshotWithMusicHoldsItsFrame) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 48;
    d.meshes.push_back(dw_mesh_cube());
    DwObject cube = dw_object(0);
    cube.track.keys = {dw_key(0, -24.0f, 0.0f, -8.0f), dw_key(48, 24.0f, 0.0f, -8.0f)};
    dw_add_scene(&d, "racing").objects.push_back(cube);
    d.strips.push_back({0, 1, 0, 48, 0});
    ASSERT_TRUE(dw_write_file(d, demo_.c_str()));
    // Long music: the player's start-up work on it (its waveform) lets the
    // music's clock run before the first frame.
    write_music(dir_ + "/shows/show.ogg", 60);
    const std::string shot = dir_ + "/elsewhere/";
    const ProcessResult held = run("--pause --frame 24 --screenshot held.png", "SDL_AUDIODRIVER=dummy");
    ASSERT_EQ(held.status, 0) << held.out;
    const std::string want = file_bytes(shot + "held.png");
    ASSERT_FALSE(want.empty());
    for (int i = 0; i < 2; ++i) {
        const ProcessResult r = run("--frame 24 --screenshot playing.png", "SDL_AUDIODRIVER=dummy");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(file_bytes(shot + "playing.png") == want) << "run " << i << ": the screenshot is not frame 24";
    }
}

// Music that ends before the demo's last frame is named with both lengths,
// once; music as long as the demo is not.
TEST_F(PlayerMusic, MusicShorterThanTheDemoIsWarnedAbout) {
    write_music(dir_ + "/shows/show.ogg", 1);
    const ProcessResult short_run = run("--screenshot shot.png", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(short_run.status, 0) << short_run.out;
    EXPECT_NE(short_run.out.find("Warning: the music lasts 1.00 s, the demo's last frame comes at 2.00 s\n"),
              std::string::npos) << short_run.out;
    EXPECT_EQ(short_run.out.find("Warning: the music lasts", short_run.out.find("Warning: the music") + 1),
              std::string::npos) << short_run.out;
    write_music(dir_ + "/shows/show.ogg", 2);
    const ProcessResult long_run = run("--screenshot shot.png", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(long_run.out.find("Warning: the music"), std::string::npos) << long_run.out;
}

}  // namespace
