// Music: whole-stream OGG Vorbis decoding and playback on the default device.
#pragma once

#include <cstddef>
#include <cstdint>

bool audio_load(const char* path, double* seconds);
bool audio_load_from_memory(const void* bytes, size_t length, double* seconds);
void audio_play(void);
void audio_pause(void);
void audio_seek_and_play(float seconds);
float audio_get_time(void);
bool audio_is_playing(void);
bool audio_get_pcm(const int16_t** samples, int* frames, int* channels, int* rate);
void audio_shutdown(void);
