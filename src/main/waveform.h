// The HUD's waveform: 512 peak values of the music's first channel.
#pragma once

#include <cstdint>

enum { WAVEFORM_BINS = 512 };

// samples: interleaved signed 16-bit, frames x channels. Returns false (and
// leaves out alone) when there are no samples or no channels.
bool waveform_compute(const int16_t* samples, int frames, int channels, float out[WAVEFORM_BINS]);
