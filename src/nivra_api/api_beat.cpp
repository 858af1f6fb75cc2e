// The grid in effect: the timeline's override wins over detection, looked up
// on every call so that a reloaded demo's new override shows at once.
#include "nivra_api/api_beat.h"

#include <cmath>

#include "base/demo.h"
#include "scene_keys/scene_eval.h"

namespace {

BeatGrid g_detected = {BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};

// Reads the three tracks once, at the first scene's start frame, so keys later in that scene never
// change the grid. False means the caller must fall back.
bool timeline_grid(const Demo* demo, BeatGrid* out) {
    if (!demo || demo->scene_count <= 0) return false;
    const Scene* scene = &demo->scenes[0];
    const float at = (float)scene->frame_start;
    const float bpm = scene_scalar_eval(scene, BEAT_TRACK_BPM, 0.0f, at);
    // Written as a negation so that a NaN tempo is refused along with zero, the value a missing
    // track yields.
    if (!(bpm > 0.0f)) return false;
    const float offset = scene_scalar_eval(scene, BEAT_TRACK_OFFSET, 0.0f, at);
    const float per_bar = scene_scalar_eval(scene, BEAT_TRACK_PER_BAR, 0.0f, at);
    // Not above 0 (or no track): the default bar; a huge count is clamped.
    const float most = (float)BEAT_MAX_PER_BAR;
    // The cap is tested before rounding, which keeps lround's argument small; 3.6 gives 4, while
    // 0.4 and NaN both give 0.
    const int bars = !(per_bar > 0.0f) ? 0 : per_bar >= most ? BEAT_MAX_PER_BAR : (int)std::lround(per_bar);
    return beat_grid_make(bpm, offset, bars, BEAT_SOURCE_TIMELINE, out);
}

}  // namespace

void nivra_api_set_detected_beats(const BeatGrid* grid) {
    g_detected = BeatGrid{BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};
    if (grid && grid->source != BEAT_SOURCE_NONE) g_detected = *grid;
}

bool nivra_api_beat_grid(BeatGrid* out) {
    BeatGrid g = {BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};
    // Replaces g whole, so nothing a failed timeline attempt left in it survives.
    if (!timeline_grid(nivra_api_demo(), &g)) g = g_detected;
    if (out) *out = g;
    return g.source != BEAT_SOURCE_NONE;
}

NIVRA_API int nivra_beat_grid(double* bpm, double* first_beat, int* beats_per_bar) {
    BeatGrid g;
    const bool ok = nivra_api_beat_grid(&g);
    if (bpm) *bpm = ok ? g.bpm : 0.0;
    if (first_beat) *first_beat = ok ? g.first_beat : 0.0;
    if (beats_per_bar) *beats_per_bar = ok ? g.beats_per_bar : 0;
    return ok ? g.source : BEAT_SOURCE_NONE;
}

NIVRA_API int nivra_beat_at(float frame, double* beat, double* bar) {
    BeatGrid g;
    const Demo* demo = nivra_api_demo();
    // When an early test fails g stays unset, which is harmless because it is read only if ok
    // holds. The fps test also guards the division below.
    const bool ok = demo && nivra_api_beat_grid(&g) && demo->fps > 0.0f && std::isfinite(frame);
    double bt = 0.0, br = 0.0;
    // Frame 150 with a demo start of 30 at 60 fps is 2.0 seconds of music.
    if (ok) beat_position(&g, (frame - (double)demo->frame_start) / demo->fps, &bt, &br);
    if (beat) *beat = bt;
    if (bar) *bar = br;
    return ok ? g.source : BEAT_SOURCE_NONE;
}
