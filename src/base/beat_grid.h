// The music's beat grid: tempo, first beat and beats per bar, found in the
// music (audio/beat_detect.h) or given by the demo's timeline, and the beat
// and bar at a time of the music. Plain values, no state.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    BEAT_SOURCE_NONE = 0,      // no grid: not known yet, or the music has no clear beat
    BEAT_SOURCE_DETECTED = 1,  // found in the music
    BEAT_SOURCE_TIMELINE = 2,  // the demo's timeline says so (wins over detection)
};

enum { BEAT_DEFAULT_PER_BAR = 4, BEAT_MAX_PER_BAR = 64 };

// The scalar tracks of the first scene that carry the timeline's grid (the
// importer writes them, the player reads them).
constexpr const char* BEAT_TRACK_BPM = "beat_bpm";
constexpr const char* BEAT_TRACK_OFFSET = "beat_offset";  // music seconds of the first beat
constexpr const char* BEAT_TRACK_PER_BAR = "beats_per_bar";

struct BeatGrid {
    int source;         // BEAT_SOURCE_*
    double bpm;         // beats per minute, > 0 when source != NONE
    double first_beat;  // music seconds of beat 0 (bar 0 starts there)
    int beats_per_bar;  // 1..BEAT_MAX_PER_BAR
};

// A grid from given values (the timeline's override): bpm must be in
// (0, 1000], beats_per_bar is clamped to 1..BEAT_MAX_PER_BAR (0 means 4).
// Returns false and leaves *out with source NONE for an unusable tempo.
bool beat_grid_make(double bpm, double first_beat, int beats_per_bar, int source, BeatGrid* out);

// The fractional beat (beats since first_beat, negative before it) and bar
// (beat / beats_per_bar) at `seconds` of music. False and zeros without a grid.
bool beat_position(const BeatGrid* grid, double seconds, double* beat, double* bar);

// The console line, with its newline: "[beat] 120.0 BPM, first beat at 0.000 s,
// 4 beats per bar (detected)" / "(from the timeline)", or the line saying that
// the music has no clear beat. Returns the length written (cut to size - 1).
int beat_line(const BeatGrid* grid, char* buf, size_t size);
