// The stretch of the demo a run covers: where it starts (--frame N) and, for
// a capture or a frame dump, how many frames it renders (--frames K).
#pragma once

struct Demo;
struct LaunchOptions;

struct RunRange {
    double first;  // global frame of the first frame rendered
    int frames;    // demo frames covered from `first`, at least 1
};

// True when --frame lies within the demo's frames (or was not given).
// Otherwise prints one line on stderr naming the frame and the demo's range
// and returns false: a frame outside the demo would show nothing of it.
bool run_range_start_ok(const Demo* demo, const LaunchOptions& opt);

// From --frame (or the demo's first frame) up to the demo's last, or
// --frames K of them when that ends earlier. The demo must hold a frame at
// `first` (run_range_start_ok); frames is 0 when it holds none.
RunRange run_range_of(const Demo* demo, const LaunchOptions& opt);
