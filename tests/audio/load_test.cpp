// Decoding generated OGG streams from files and memory, and every way a music
// file or the device can fail: one line, no music, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_decode.h"
#include "audio/audio_test_env.h"
#include "audio/ogg_fixture.h"

namespace {

class Load : public ::testing::Test {
protected:
    // Set again before each test, because one test switches to a driver that does not exist.
    void SetUp() override { use_dummy_audio_driver(); }
    void TearDown() override {
        // Runs after a failed assertion too, so no test passes loaded music on to the next.
        audio_shutdown();
        for (const std::string& p : files_) unlink(p.c_str());
    }
    std::string temp_file(const std::vector<uint8_t>& bytes) {
        const std::string p = write_temp_file(bytes, ".ogg");
        // The path is remembered so that the file is removed even when the test stops early.
        files_.push_back(p);
        return p;
    }
    std::vector<std::string> files_;
};

// The state that a failed load must leave: time 0, nothing playing, no samples. Seeking is tried
// as well, since it would start playback if any music were left.
void expect_no_music(void) {
    EXPECT_EQ(audio_get_time(), 0.0f);
    EXPECT_FALSE(audio_is_playing());
    EXPECT_FALSE(audio_get_pcm(nullptr, nullptr, nullptr, nullptr));
    audio_seek_and_play(1.0f);
    EXPECT_FALSE(audio_is_playing());
}

TEST_F(Load, MonoAndStereoStreams) {
    struct Case {
        int channels;
        int rate;
        int frames;
    };
    // Lengths of 1 second and 0.75 seconds (33075 / 44100).
    const Case cases[] = {{1, 22050, 22050}, {2, 44100, 33075}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::vector<uint8_t> ogg =
            ogg_encode(pcm_sine(c.frames, c.channels, c.rate, 440.0), c.channels, c.rate);
        ASSERT_FALSE(ogg.empty());
        for (bool from_file : {false, true}) {
            // A negative start value shows that a successful load writes the length.
            double seconds = -1.0;
            testing::internal::CaptureStdout();
            // Both ways in get the same bytes and have to pass the same checks.
            const bool ok = from_file ? audio_load(temp_file(ogg).c_str(), &seconds)
                                      : audio_load_from_memory(ogg.data(), ogg.size(), &seconds);
            const std::string printed = testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok);
            const int16_t* samples = nullptr;
            int frames = 0, channels = 0, rate = 0;
            ASSERT_TRUE(audio_get_pcm(&samples, &frames, &channels, &rate));
            EXPECT_EQ(channels, c.channels);
            EXPECT_EQ(rate, c.rate);
            // Exact although the codec works in blocks: the stream's last page gives the end
            // position, and the decoder trims to it.
            EXPECT_EQ(frames, c.frames);
            EXPECT_NEAR(seconds, static_cast<double>(c.frames) / c.rate, 1e-6);
            char line[128];
            // The length is divided in float and then widened, so that rounding to two digits
            // agrees with the printed line.
            snprintf(line, sizeof line, "Audio: %d samples, %d Hz, %d ch, %.2f sec\n", frames, rate,
                     channels, static_cast<double>(static_cast<float>(frames) / rate));
            EXPECT_EQ(printed, line);
            // The decoded sine keeps its amplitude (about 0.5 of full scale).
            int peak = 0;
            for (int i = 0; i < frames * channels; ++i) peak = std::max(peak, abs(samples[i]));
            // Half of 32768 is 16384; the slack is for the lossy codec.
            EXPECT_NEAR(peak, 16384, 2500);
            EXPECT_FALSE(audio_is_playing());  // loaded, not yet playing
            audio_shutdown();
        }
    }
}

// Missing, unreadable and broken files each have their own line naming the
// file, each ending the same way; none is waited on (a FIFO without a writer,
// an endless device).
TEST_F(Load, BadFilesPrintTheirOwnLineAndLeaveNoMusic) {
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(8000, 1, 8000, 220.0), 1, 8000);
    // Keeps the cuts at 20 and 120 bytes well inside the stream.
    ASSERT_GT(ogg.size(), 200u);
    // mkdtemp writes the real name over the X's, so this must be a writable array; from then on it
    // holds the directory's path.
    char dir_template[] = "/tmp/nivra_audio_dir_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string fifo = std::string(dir_template) + "/fifo.ogg";
    // Opening a FIFO to read normally blocks until a writer comes, so a loader that opened it
    // without looking at its type would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        std::string line;  // before ": playing without music"
    };
    const std::string missing = std::string(dir_template) + "/none.ogg";
    const std::string empty = temp_file({});
    const std::string not_ogg = temp_file(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    // An Ogg page header alone takes 27 bytes, so 20 ends inside it. The first Vorbis page is 58
    // bytes, so 120 gets past it but not through the remaining headers.
    const std::string cut20 = temp_file(std::vector<uint8_t>(ogg.begin(), ogg.begin() + 20));
    const std::string cut120 = temp_file(std::vector<uint8_t>(ogg.begin(), ogg.begin() + 120));
    const Case cases[] = {
        {"missing", missing, "audio_load: no music file '" + missing + "'"},
        {"a directory", dir_template, "audio_load: cannot read '" + std::string(dir_template) + "': not a regular file"},
        {"a FIFO", fifo, "audio_load: cannot read '" + fifo + "': not a regular file"},
        {"an endless device", "/dev/zero", "audio_load: cannot read '/dev/zero': not a regular file"},
        {"empty", empty, "audio_load: failed to decode '" + empty + "'"},
        {"not ogg", not_ogg, "audio_load: failed to decode '" + not_ogg + "'"},
        {"cut in the first page", cut20, "audio_load: failed to decode '" + cut20 + "'"},
        {"cut in the headers", cut120, "audio_load: failed to decode '" + cut120 + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts away from 0 to show that a failed load resets it.
        double seconds = 5.0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(audio_load(c.path.c_str(), &seconds));
        // The whole of stderr is compared, so a second line would fail as well.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + ": playing without music\n");
        EXPECT_EQ(seconds, 0.0);
        expect_no_music();
    }
    // rmdir removes only an empty directory, so the FIFO goes first.
    unlink(fifo.c_str());
    rmdir(dir_template);
}

// Samples beyond the bound are refused before memory runs out, whatever the
// stream claims; within it the stream decodes whole.
TEST_F(Load, DecodedMusicIsBounded) {
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(8000, 2, 8000, 220.0), 2, 8000);
    // 8000 stereo frames of 16-bit samples take 8000 * 4 = 32000 bytes. That bound is still
    // allowed; 31996, one frame less, is refused.
    const struct {
        size_t max_bytes;
        bool ok, too_long;
    } cases[] = {{8000 * 4, true, false}, {8000 * 4 - 4, false, true}, {100, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_bytes);
        AudioPcm pcm;
        // Tells a stream over the bound from one that cannot be decoded, as both return false.
        bool too_long = false;
        EXPECT_EQ(audio_decode_bounded(ogg.data(), ogg.size(), c.max_bytes, &pcm, &too_long), c.ok);
        EXPECT_EQ(too_long, c.too_long);
        // A refused stream gives no frames at all, not the part that would have fitted.
        EXPECT_EQ(pcm.frames, c.ok ? 8000 : 0);
        // The samples belong to the caller.
        free(pcm.samples);
    }
}

TEST_F(Load, BadMemoryPrintsTheDecodeLine) {
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(8000, 2, 8000, 220.0), 2, 8000);
    // No bytes at all, the page marker alone, a stream cut after its first page, and zeros without
    // any marker.
    const std::vector<uint8_t> inputs[] = {
        {}, {'O', 'g', 'g', 'S'}, std::vector<uint8_t>(ogg.begin(), ogg.begin() + 100),
        std::vector<uint8_t>(4096, 0)};
    for (const std::vector<uint8_t>& in : inputs) {
        SCOPED_TRACE(in.size());
        double seconds = 5.0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(audio_load_from_memory(in.data(), in.size(), &seconds));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_load_from_memory: failed to decode 'embedded music': playing without music\n");
        EXPECT_EQ(seconds, 0.0);
        expect_no_music();
    }
    testing::internal::CaptureStderr();
    // A null pointer with a nonzero size must not be read, and the length output may be null too.
    EXPECT_FALSE(audio_load_from_memory(nullptr, 100, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_load_from_memory: failed to decode 'embedded music': playing without music\n");
}

TEST_F(Load, StreamCutInTheAudioPlaysWhatIsThere) {
    // Past the headers a cut stream decodes up to the cut: shorter music, or
    // none at all, but never more than the whole and never a crash.
    const int full = 16000;
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(full, 2, 16000, 330.0), 2, 16000);
    // Starts at half and steps by a seventh, which cuts at about 50, 64, 79 and 93 percent of the
    // stream.
    for (size_t cut = ogg.size() / 2; cut < ogg.size(); cut += ogg.size() / 7) {
        SCOPED_TRACE(cut);
        double seconds = 0.0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = audio_load_from_memory(ogg.data(), cut, &seconds);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        int frames = 0;
        if (ok) {
            ASSERT_TRUE(audio_get_pcm(nullptr, &frames, nullptr, nullptr));
            EXPECT_GT(frames, 0);
            EXPECT_LE(frames, full);
            // Shorter music counts as a success, so nothing is printed about the cut.
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, "audio_load_from_memory: failed to decode 'embedded music': playing without music\n");
            expect_no_music();
        }
        // Each cut starts without music, so a failure cannot be hidden by the samples of the cut
        // before.
        audio_shutdown();
    }
}

TEST_F(Load, NoDeviceMeansNoMusic) {
    // SDL cannot open any device with a driver that does not exist.
    setenv("SDL_AUDIODRIVER", "nivra_no_such_driver", 1);
    const std::vector<uint8_t> ogg = ogg_encode(pcm_sine(8000, 2, 8000, 220.0), 2, 8000);
    double seconds = 5.0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio_load_from_memory(ogg.data(), ogg.size(), &seconds));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // One line with SDL's reason, the consequence and the way out.
    EXPECT_EQ(err.rfind("audio: failed to init device (", 0), 0u) << err;
    EXPECT_NE(err.find("): playing without sound on the wall clock; set SDL_AUDIODRIVER (dummy, "
                       "pulseaudio, alsa) to choose a driver\n"),
              std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(seconds, 0.0);
    expect_no_music();

    // A working driver afterwards opens normally.
    use_dummy_audio_driver();
    testing::internal::CaptureStdout();
    // The failure must not stick: the same bytes load once a driver is there, without a shutdown
    // in between.
    EXPECT_TRUE(audio_load_from_memory(ogg.data(), ogg.size(), &seconds));
    testing::internal::GetCapturedStdout();
}

}  // namespace
