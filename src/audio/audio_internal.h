// Pieces of the player that tests and benchmarks drive directly.
#pragma once

#include <cstdint>

// Takes ownership of samples (malloc'd, interleaved) and opens the device as
// audio_load does. With start_device false the device stays paused, so the
// caller alone runs audio_mix, as the device thread would.
bool audio_install(int16_t* samples, int frames, int channels, int rate, bool start_device);
// The device callback's work: fills out with frames_wanted frames of the
// stream's channel count and advances the cursor.
void audio_mix(int16_t* out, int frames_wanted);
// Frames per callback the device was opened with (0 without a device).
int audio_device_period(void);
// Channel count the device was opened with (0 without a device).
int audio_device_channels(void);
// The playing flag itself (audio_is_playing also looks at the cursor).
bool audio_playing_flag(void);
// Wall time the device thread has spent inside its callback so far.
double audio_callback_seconds(void);
// The cursor as seconds, exactly, as the clock would read without smoothing.
float audio_cursor_seconds(void);
