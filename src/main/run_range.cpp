/*
 * Turns the requested start frame and frame count into the stretch of demo frames to run, with one
 * function rejecting a start outside the demo and the other computing the range.
 */
#include "main/run_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/demo.h"
#include "main/cli.h"

bool run_range_start_ok(const Demo* demo, const LaunchOptions& opt) {
    // A negative start means none was requested.
    if (opt.start_frame < 0.0f) return true;
    const double f = opt.start_frame;
    if (f >= demo->frame_start && f <= demo->frame_end) return true;
    // Tested first, as an empty demo has no valid range to quote.
    if (demo->frame_end < demo->frame_start) {
        fprintf(stderr, "Frame %g: the demo has no frames (its last frame %d is before its first %d)\n", f,
                demo->frame_end, demo->frame_start);
    } else if (f > demo->frame_end) {
        fprintf(stderr, "Frame %g is beyond the demo's last frame, %d (frames %d to %d)\n", f, demo->frame_end,
                demo->frame_start, demo->frame_end);
    } else {
        fprintf(stderr, "Frame %g is before the demo's first frame, %d (frames %d to %d)\n", f,
                demo->frame_start, demo->frame_start, demo->frame_end);
    }
    return false;
}

RunRange run_range_of(const Demo* demo, const LaunchOptions& opt) {
    RunRange r;
    r.first = opt.start_frame >= 0.0f ? std::max<double>(opt.start_frame, demo->frame_start) : demo->frame_start;
    // Frames first, first + 1, ... up to the last one at or before the end.
    const double span = std::floor(demo->frame_end - r.first) + 1.0;
    r.frames = span > 0.0 ? static_cast<int>(span) : 0;
    if (opt.bench_frames > 0) r.frames = std::min(r.frames, opt.bench_frames);
    return r;
}
