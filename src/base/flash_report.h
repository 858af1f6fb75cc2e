// Reading the flash check's JSON report back: the failing spans' frames, for
// the development HUD. The report is a file on the user's disk, so anything
// at all may be in it: whatever is not a report of spans is refused whole.
#pragma once

#include <cstddef>

enum {
    FLASH_REPORT_MAX_BYTES = 1 << 20,  // a report of every span kept is far smaller
    FLASH_REPORT_SPAN_CAP = 256,       // spans the HUD draws; later ones are dropped
};

// Parses `size` bytes of a report: an object whose "spans" is an array of
// objects, each with numbers "first_frame" <= "last_frame" (finite, within
// +-1e8). Writes up to `cap` pairs (first, last) to `pairs` (2 x cap floats)
// and their count to *count. False (count 0) for anything else: not JSON, no
// "spans", a span without its frames.
bool flash_report_parse(const char* data, size_t size, float* pairs, int cap, int* count);
