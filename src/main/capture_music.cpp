/*
 * Supplies the capture with interleaved samples, borrowed from audio_get_pcm when it has them and
 * otherwise decoded here from a disk file or the embedded stream. Only a buffer decoded here goes
 * into g_music, so capture_music_release leaves the playback's samples alone. A new take releases
 * that buffer first, which ends the life of samples an earlier take decoded.
 */
#include "main/capture_music.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_decode.h"
#include "main/cli.h"
#include "main/demo_file.h"
#include "main/embedded_assets.h"
#include "main/music_file.h"

namespace {

struct MusicState {
    int16_t* owned;  // samples decoded for the capture, malloc'd
};
MusicState g_music;

// The whole file, or nothing.
bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[1 << 16];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Null or empty input fails before the decoder is called. `too_long` is dropped: callers learn
// only true or false.
bool decode(const uint8_t* bytes, size_t length, AudioPcm* pcm) {
    bool too_long = false;
    return bytes && length > 0 && audio_decode_bounded(bytes, length, AUDIO_MAX_DECODED_BYTES, pcm, &too_long);
}

bool decode_own(const LaunchOptions& opt, AudioPcm* pcm) {
    if (app_demo_from_disk(opt)) {
        const std::string path = music_find(opt.demo_path);
        std::vector<uint8_t> bytes;
        return !path.empty() && read_file(path, &bytes) && decode(bytes.data(), bytes.size(), pcm);
    }
    const EmbeddedBlob blob = embedded_music();
    return decode(blob.data, blob.size, pcm);
}

}  // namespace

bool capture_music_take(const LaunchOptions& opt, CaptureMusic* out) {
    capture_music_release();
    *out = CaptureMusic{};
    const int16_t* samples = nullptr;
    if (audio_get_pcm(&samples, &out->frames, &out->channels, &out->rate)) {
        out->samples = samples;
        return true;
    }
    AudioPcm pcm = {};
    // audio_get_pcm was given the fields of `out` to write into, so a failure here zeroes them
    // again.
    if (!decode_own(opt, &pcm)) {
        *out = CaptureMusic{};
        return false;
    }
    g_music.owned = pcm.samples;
    *out = CaptureMusic{pcm.samples, pcm.frames, pcm.channels, pcm.rate};
    printf("Capture: music decoded for the video (%.2f sec; playback has no audio device)\n",
           static_cast<double>(pcm.frames) / pcm.rate);
    return true;
}

// free accepts null and the reset forgets the pointer, so repeated calls cannot free twice.
void capture_music_release(void) {
    free(g_music.owned);
    g_music = MusicState{};
}
