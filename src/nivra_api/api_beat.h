// The music's beat grid for the scripts: the beat and bar at a global frame
// (effects that pulse on the beat, the HUD's grid). The grid is the demo
// timeline's when it has one (the scalar tracks "beat_bpm", "beat_offset" and
// "beats_per_bar" of the first scene), else the one detected in the music.
#pragma once

#include "base/beat_grid.h"
#include "nivra_api/nivra_api.h"

// The fractional beat (0 at the first beat) and bar (beat / beats per bar) of
// a global frame, the music's time being (frame - demo start) / fps. Returns
// the grid's source (1 detected, 2 from the timeline) with both written, or 0
// and zeros without a grid. Outputs may be null.
NIVRA_API int nivra_beat_at(float frame, double* beat, double* bar);
// The grid itself: its source as above, tempo, music seconds of the first
// beat, beats per bar (zeros without a grid). Outputs may be null.
NIVRA_API int nivra_beat_grid(double* bpm, double* first_beat, int* beats_per_bar);

// Host side: the grid found in the music (null or source NONE clears it).
void nivra_api_set_detected_beats(const BeatGrid* grid);
// Host side: the grid in effect, as nivra_beat_grid chooses it; false without one.
bool nivra_api_beat_grid(BeatGrid* out);
