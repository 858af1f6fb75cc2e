// The music as the capture's sound track sees it: the samples the playback
// decoded at startup (audio_get_pcm), borrowed; or, when playback has none
// because no audio device could be opened, the same music decoded for the
// capture alone. A video rendered on a machine without sound hardware still
// has its sound.
#pragma once

#include <cstddef>
#include <cstdint>

struct LaunchOptions;

struct CaptureMusic {
    const int16_t* samples;  // frames x channels, interleaved
    int frames;              // sample frames (samples per channel)
    int channels;
    int rate;                // Hz
};

// Fills `out` with the music of this run: the playback's samples, else the
// music found by playback's rules (the file beside the demo or the embedded
// stream) decoded here, quietly, since playback has already named any
// problem with it. False, `out` zeroed, when there is no music.
bool capture_music_take(const LaunchOptions& opt, CaptureMusic* out);

// Frees what capture_music_take decoded itself; harmless otherwise.
void capture_music_release(void);
