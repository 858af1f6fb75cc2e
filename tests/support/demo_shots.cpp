#include "support/demo_shots.h"

#include "base/demo.h"

namespace {

// The winning strip at a whole global frame: the highest channel, the
// earlier strip on a tie; -1 when none covers it.
int active_strip(const Demo* d, int frame) {
    int best = -1, best_channel = -1;
    for (int i = 0; i < d->strip_count; ++i) {
        const Strip& s = d->strips[i];
        if (s.gstart <= frame && frame < s.gend && s.channel > best_channel) {
            best = i;
            best_channel = s.channel;
        }
    }
    return best;
}

// Camera cuts of the scene at or before its local frame.
int cuts_passed(const Scene& scene, int local) {
    int n = 0;
    for (int c = 0; c < scene.cut_count; ++c)
        if (scene.cut_frames[c] <= local) ++n;
    return n;
}

}  // namespace

std::vector<DemoShot> demo_shots(const Demo* d) {
    std::vector<DemoShot> out;
    int prev_strip = -2, prev_cuts = -1;
    for (int g = d->frame_start; g <= d->frame_end; ++g) {
        const int si = active_strip(d, g);
        const Strip* strip = si < 0 ? nullptr : &d->strips[si];
        const int local = strip ? g - strip->gstart + strip->sstart : 0;
        const int cuts = strip ? cuts_passed(d->scenes[strip->scene], local) : 0;
        if (si != prev_strip || cuts != prev_cuts) {
            out.push_back({g, g, strip ? strip->scene : -1, local});
        } else {
            out.back().last = g;
        }
        prev_strip = si;
        prev_cuts = cuts;
    }
    return out;
}
