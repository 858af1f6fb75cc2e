// One application record through start-up, the mode the options ask for and
// the one release: whatever the mode, and wherever start-up stops, nothing
// the run started is left behind (no window, no script state, no bound demo,
// no decoded music).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/ogg_fixture.h"
#include "main/app.h"
#include "main/offline_fixture.h"
#include "nivra_api/nivra_api.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"

namespace {

// Runs the development player's app_run in `dir` with `args` (space-separated).
int run_app(const std::string& dir, const std::string& args) {
    // Splitting is on single spaces with no quoting, so an argument holding a space would fall
    // apart into two. Runs of spaces and the trailing one give an empty span (end == at), which is
    // skipped.
    std::vector<std::string> words = {"nivra"};
    size_t at = 0;
    while (at < args.size()) {
        size_t end = args.find(' ', at);
        if (end == std::string::npos) end = args.size();
        if (end > at) words.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change until app_run has
    // returned.
    for (std::string& w : words) argv.push_back(w.data());
    char cwd[4096];
    // The relative names in the arguments (show.demo, out, shot.png) resolve against dir. A
    // failure here gives -1, which no case expects, so it can't pass for a status of the player.
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = app_run(int(argv.size()), argv.data(), AppBuild{false, true});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The working directory belongs to the whole process: without the way back, later tests would
    // run inside a scratch directory that may be gone.
    if (chdir(cwd) != 0) return -1;
    return status;
}

// The samples themselves don't matter, just whether the audio module still has any to hand out.
bool music_decoded(void) {
    const int16_t* samples = nullptr;
    int frames = 0, channels = 0, rate = 0;
    return audio_get_pcm(&samples, &frames, &channels, &rate);
}

}  // namespace

TEST(AppLifetime, EveryModeEndsWithNothingStarted) {
    ScratchDir dir;
    ASSERT_TRUE(write_colour_script(dir.path()));
    ASSERT_TRUE(write_line_demo(dir.at("show.demo"), 0, 3, 0.0f, 1.0f));
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(22050, 1, 22050, 440.0), 1, 22050);
    const std::string ogg_path = write_temp_file(ogg, ".ogg");
    ASSERT_FALSE(ogg_path.empty());
    // The music takes the demo's base name and lies beside it. rename can't cross file systems, so
    // the temporary file and the scratch directory must share one.
    ASSERT_EQ(rename(ogg_path.c_str(), dir.at("show.ogg").c_str()), 0);
    ASSERT_EQ(system(("mkdir -p '" + dir.at("out") + "'").c_str()), 0);
    const std::string lua = "-w --res 32x16 --lua " + dir.path() + " ";
    const struct {
        const char* what;
        std::string args;
        int status;
    } cases[] = {
        {"frame dump", lua + "--dump-frames out show.demo", 0},
        {"screenshot", lua + "--screenshot shot.png show.demo", 0},
        {"verify and bench, then the screenshot", lua + "--verify --bench --frames 2 --screenshot s.png show.demo",
         0},
        {"screenshot that cannot be written", lua + "--screenshot no/such/dir/s.png show.demo", 1},
        {"no such dump directory: nothing started", lua + "--dump-frames no_such_dir show.demo", 1},
        {"no such scripts: start-up stops", "-w --res 32x16 --lua " + dir.at("none") + " show.demo", 1},
    };
    // The cases share one process and one directory, so a window or script state left by one run
    // would also reach the next. The checks after the run apply to the failing cases as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_app(dir.path(), c.args), c.status);
        EXPECT_EQ(window_get_handle(), nullptr);
        EXPECT_EQ(scripting_state(), nullptr);
        EXPECT_EQ(nivra_api_demo(), nullptr);
        EXPECT_FALSE(music_decoded());
    }
    // The line demo spans frames 0 to 3, which gives four pictures; the other cases put nothing
    // into out.
    EXPECT_EQ(files_in(dir.at("out")).size(), 4u);
    EXPECT_TRUE(files_in(dir.path()).count("shot.png"));
}
