// The in-place progress line of long offline runs (video capture, frame-hash
// verification, render benchmark): frames done of the total, percent, rate
// and the time left, rewritten on one line of standard output.
#pragma once

#include <cstddef>

struct ProgressLine {
    int total;
    double t0;          // steady-clock seconds at progress_begin
    double last_print;  // steady-clock seconds of the last line; < 0: none yet
};

void progress_begin(ProgressLine* p, int total);
// Rewrites the line for `done` frames, at most four times a second, and
// always for the last frame. Nothing for a total below 1.
void progress_update(ProgressLine* p, int done);
// Ends the line (a newline) when one was printed.
void progress_end(ProgressLine* p);
// The line itself ("\r  frame 5/10 ( 50%), 2.5 fps, 0:02 left   ") into out
// (cap bytes); the time left is estimated from the rate so far.
void progress_format(char* out, size_t cap, int done, int total, double elapsed);
