// The development player's beat detection, on a thread of its own so that
// the first frame never waits for it: started after the music is loaded,
// polled once a frame, and its one console line printed when the grid is
// known ("[beat] ..."). The samples are the music player's and stay valid
// until audio_shutdown, which beat_worker_stop must precede.
#pragma once

#include <cstdint>

#include "base/beat_grid.h"

// Starts detection on the samples (frames x channels at rate Hz); false when
// there are none, a worker is already running, or the thread cannot start
// (then nothing is detected and beat_worker_poll says so once).
bool beat_worker_start(const int16_t* samples, int frames, int channels, int rate);
// True once, on the first call after the worker has finished: the thread is
// joined and *out holds its result (source NONE when the music has no clear
// beat). False while it runs and after.
bool beat_worker_poll(BeatGrid* out);
// Waits for a running worker and drops its result.
void beat_worker_stop(void);
