/*
 * Reduces interleaved 16-bit audio to a fixed row of peak levels, one for each run of frames.
 */
#include "main/waveform.h"

#include <algorithm>
#include <cstdlib>

bool waveform_compute(const int16_t* samples, int frames, int channels, float out[WAVEFORM_BINS]) {
    if (!samples || frames <= 0 || channels <= 0) return false;
    const int step = frames >= WAVEFORM_BINS ? frames / WAVEFORM_BINS : 1;
    for (int b = 0; b < WAVEFORM_BINS; ++b) {
        const long first = static_cast<long>(b) * step;
        // With 100 frames the step is 1, so bins from 100 on get an empty range and the value 0.
        const long last = std::min<long>(first + step, frames);
        int peak = 0;
        for (long f = first; f < last; ++f) {
            peak = std::max(peak, abs(static_cast<int>(samples[f * channels])));
        }
        // A sample of -32768 gives exactly 1.0.
        out[b] = static_cast<float>(peak) * (1.0f / 32768.0f);
    }
    return true;
}
