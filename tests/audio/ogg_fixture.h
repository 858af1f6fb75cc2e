// Music made at test time: PCM patterns and their OGG Vorbis encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit PCM: a sine of `hz` per channel (channel c at hz x (c+1)),
// amplitude 0.5.
std::vector<int16_t> pcm_sine(int frames, int channels, int rate, double hz);
// The PCM encoded as one OGG Vorbis stream (libvorbisenc, quality 0.4).
std::vector<uint8_t> ogg_encode(const std::vector<int16_t>& pcm, int channels, int rate);
// Writes bytes to a new private file (mkstemp); returns its path, "" on failure.
std::string write_temp_file(const std::vector<uint8_t>& bytes, const char* suffix);
