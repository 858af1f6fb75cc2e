// Music: the whole OGG Vorbis stream decoded into memory and played on the
// default output device (SDL2 audio). The music is the demo's clock.
// Main thread only, except the device callback, which shares nothing with the
// main thread but the sample cursor and the playing flag (atomics, no lock).
// Every call made without music returns its neutral value.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the file and starts the device (silent until audio_play). seconds,
// when given, is 0 on failure and the stream length on success. Failure
// prints one line on stderr: the file missing, unreadable, not decodable or
// too long (audio/audio_decode.h), or "audio: failed to init device". A previous stream is shut down first.
bool audio_load(const char* path, double* seconds);
// The same for a stream in memory (the release player's embedded music).
bool audio_load_from_memory(const void* bytes, size_t length, double* seconds);
// Cursor to 0, playing on: always from the beginning.
void audio_play(void);
// Playing off; the cursor stays.
void audio_pause(void);
// Plays from rate x seconds, truncated; negative or past the end plays from 0.
// Ignored without a device or samples.
void audio_seek_and_play(float seconds);
// Playback position in seconds. While playing it moves with the wall clock
// through the frames the last device callback copied (never past the cursor,
// never backwards); paused or ended it is exactly cursor / rate; 0 without a
// device.
float audio_get_time(void);
// Playing and the cursor before the end of the stream.
bool audio_is_playing(void);
// The decoded stream (interleaved); false without samples. Outputs may be null.
bool audio_get_pcm(const int16_t** samples, int* frames, int* channels, int* rate);
// Closes the device (its callback thread stops) before freeing the samples.
void audio_shutdown(void);
