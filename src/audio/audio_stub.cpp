// Placeholder until music playback lands: there is never any music.
#include "audio/audio.h"

// A zero length is written before failing, so a caller that uses the duration without checking the
// result reads a defined value. Passing null for it is allowed.
bool audio_load(const char*, double* seconds) {
    if (seconds) *seconds = 0.0;
    return false;
}
bool audio_load_from_memory(const void*, size_t, double* seconds) {
    if (seconds) *seconds = 0.0;
    return false;
}
void audio_play(void) {}
void audio_pause(void) {}
void audio_seek_and_play(float) {}
float audio_get_time(void) { return 0.0f; }
bool audio_is_playing(void) { return false; }
bool audio_get_pcm(const int16_t**, int*, int*, int*) { return false; }
void audio_shutdown(void) {}
