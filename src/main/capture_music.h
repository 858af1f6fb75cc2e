// The music as the capture's sound track sees it: the samples the playback
// decoded at startup (audio_get_pcm), borrowed, never decoded a second time.
#pragma once

#include <cstddef>
#include <cstdint>

struct CaptureMusic {
    const int16_t* samples;  // frames x channels, interleaved; owned by the audio module
    int frames;              // sample frames (samples per channel)
    int channels;
    int rate;                // Hz
};
