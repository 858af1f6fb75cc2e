/*
 * Builds a checked beat grid, turns music seconds into fractional beats and bars with it, and
 * formats it as a console line; the two readers accept a null grid or one with source NONE.
 */
#include "base/beat_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool beat_grid_make(double bpm, double first_beat, int beats_per_bar, int source, BeatGrid* out) {
    if (!out) return false;
    *out = BeatGrid{BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};
    // Negated so that a NaN tempo, which fails both comparisons, is refused too.
    if (!(bpm > 0.0 && bpm <= 1000.0) || !std::isfinite(first_beat)) return false;
    if (beats_per_bar <= 0) beats_per_bar = BEAT_DEFAULT_PER_BAR;
    *out = BeatGrid{source, bpm, first_beat, std::min(beats_per_bar, (int)BEAT_MAX_PER_BAR)};
    return true;
}

bool beat_position(const BeatGrid* grid, double seconds, double* beat, double* bar) {
    double bt = 0.0, br = 0.0;
    const bool ok = grid && grid->source != BEAT_SOURCE_NONE && grid->bpm > 0.0;
    if (ok) {
        // At 120 BPM with the first beat at 0.5 s, 2.0 s gives 1.5 * 120 / 60 = 3 beats, or 0.75
        // of a 4-beat bar.
        bt = (seconds - grid->first_beat) * grid->bpm / 60.0;
        br = bt / std::max(1, grid->beats_per_bar);
    }
    if (beat) *beat = bt;
    if (bar) *bar = br;
    return ok;
}

int beat_line(const BeatGrid* grid, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    int len;
    if (!grid || grid->source == BEAT_SOURCE_NONE) {
        len = snprintf(buf, size, "[beat] the music has no clear beat: no beat grid\n");
    } else {
        len = snprintf(buf, size, "[beat] %.1f BPM, first beat at %.3f s, %d beats per bar (%s)\n", grid->bpm,
                       grid->first_beat, grid->beats_per_bar,
                       grid->source == BEAT_SOURCE_TIMELINE ? "from the timeline" : "detected");
    }
    if (len < 0) return 0;
    // snprintf returns the length the whole line needed, so a cut line is clamped here.
    return std::min(len, (int)size - 1);
}
