// Tempo and beats of decoded music with aubio's tempo tracker and onset
// detector. Window-free and thread-free: the development player runs it on a
// worker thread of its own (main/beat_worker.h).
#pragma once

#include <cstdint>

#include "base/beat_grid.h"

// Detects the grid of interleaved signed 16-bit samples (frames x channels at
// `rate` Hz). Returns true and fills *out (source DETECTED, 4 beats per bar)
// when the music has a steady beat; false, with source NONE, when it has none
// (a sustained tone, silence, fewer than a few seconds of music) or the input
// is empty. Tempi outside 40..250 BPM are not looked for.
bool beat_detect(const int16_t* samples, long frames, int channels, int rate, BeatGrid* out);

