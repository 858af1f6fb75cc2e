/*
 * Announces one beat grid a run: the timeline's at once, otherwise the one a worker thread detects
 * in the loaded music, which the per-frame poll gives to the host API first.
 */
#include "main/beat_sync.h"

#include <cstdio>

#include "audio/audio.h"
#include "main/beat_worker.h"
#include "nivra_api/api_beat.h"

namespace {

bool g_announced;  // the line has been printed

void announce(const BeatGrid* grid) {
    char line[160];
    beat_line(grid, line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
    g_announced = true;
}

}  // namespace

void app_beat_start(void) {
    g_announced = false;
    BeatGrid g;
    if (nivra_api_beat_grid(&g) && g.source == BEAT_SOURCE_TIMELINE) {
        announce(&g);
        return;
    }
    const int16_t* samples = nullptr;
    int frames = 0, channels = 0, rate = 0;
    if (!audio_get_pcm(&samples, &frames, &channels, &rate)) return;
    // No worker means nothing to poll later, so the line is printed now, without a grid.
    if (!beat_worker_start(samples, frames, channels, rate)) announce(nullptr);
}

bool app_beat_poll(void) {
    BeatGrid g;
    if (!beat_worker_poll(&g)) return false;
    nivra_api_set_detected_beats(&g);
    if (!g_announced) announce(&g);
    return true;
}

void app_beat_stop(void) { beat_worker_stop(); }
