// The showcase's music: drums, bass, pads and an arpeggio synthesised at a
// steady tempo and encoded as OGG Vorbis.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SC_MUSIC_RATE = 44100;
constexpr int SC_MUSIC_BPM = 120;  // a beat is 0.5 s: 15 frames at 30 fps

// Renders `bars` bars of 4/4 (stereo, interleaved floats in [-1, 1]).
void sc_music_render(int bars, std::vector<float>* stereo);
// Encodes interleaved stereo floats as OGG Vorbis into *out. False on failure.
bool sc_music_encode(const std::vector<float>& stereo, std::vector<uint8_t>* out);
