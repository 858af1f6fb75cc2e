/*
 * Prints a progress line that overwrites itself, with a rate and remaining time worked out from
 * the average since progress_begin. The last print time both limits how often the line is redrawn
 * and tells progress_end whether a newline is due.
 */
#include "base/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

double now_seconds(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "1:05" style; hours when needed.
void format_clock(double seconds, char* out, size_t cap) {
    // Rounds to whole seconds, capped before the conversion: 3725 gives "1:02:05".
    const long s = std::lround(std::clamp(seconds, 0.0, 1e9));
    if (s >= 3600) {
        snprintf(out, cap, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        snprintf(out, cap, "%ld:%02ld", s / 60, s % 60);
    }
}

}  // namespace

void progress_format(char* out, size_t cap, int done, int total, double elapsed) {
    // With no time elapsed or no frames done the rate is 0, and the time left shows as 0:00
    // instead of dividing by zero.
    const double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    char left[32];
    format_clock(fps > 0.0 ? (total - done) / fps : 0.0, left, sizeof left);
    snprintf(out, cap, "\r  frame %d/%d (%3.0f%%), %.1f fps, %s left   ", done, total,
             total > 0 ? 100.0 * done / total : 0.0, fps, left);
}

void progress_begin(ProgressLine* p, int total) {
    p->total = total;
    p->t0 = now_seconds();
    p->last_print = -1.0;
}

void progress_update(ProgressLine* p, int done) {
    if (p->total < 1) return;
    const double now = now_seconds();
    if (p->last_print >= 0.0 && now - p->last_print < 0.25 && done != p->total) return;
    char line[160];
    progress_format(line, sizeof line, done, p->total, now - p->t0);
    fputs(line, stdout);
    fflush(stdout);
    p->last_print = now;
}

void progress_end(ProgressLine* p) {
    if (p->last_print >= 0.0) printf("\n");
    p->last_print = -1.0;
}
