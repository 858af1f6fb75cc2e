// The photosensitivity check's analysis: frames of pixels in, failing spans
// out. No window and no GL; the player's --flash-check feeds it the frames it
// renders off screen, the tests feed it synthetic ones.
//
// The rules are those broadcasters test programmes against (ITU-R BT.1702,
// "Guidance for the reduction of photosensitive epileptic seizures caused by
// television") in the form WCAG 2.2 words them (success criterion 2.3.1 and
// its definitions of "general flash and red flash thresholds" and "relative
// luminance"):
//
// - Relative luminance: each 8-bit sRGB channel c / 255 is linearised
//   (c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055) ^ 2.4) and
//   L = 0.2126 R + 0.7152 G + 0.0722 B, 0 for black and 1 for white: the
//   light a standard display gives off for those bytes.
// - A luminance transition of a pixel: its luminance moves by at least 0.10
//   (10% of the maximum) from its extreme since its previous transition, in
//   the direction opposite to that transition, while the darker of the two
//   states is below 0.80. The transition is dated at the frame where the
//   change reaches 0.10.
// - A red transition of a pixel: the same, on the red value
//   max(0, (R - G - B) x 320) of the linear channels with a change of more
//   than 20, where the redder state is saturated red: R / (R + G + B) of at
//   least 0.8. (WCAG 2.2's figures; pure red against black changes by 320.)
// - Area: a frame makes a screen transition (rising or falling, general or
//   red) when the pixels making that transition at that frame cover more
//   than a quarter of the frame (BT.1702's 25% of the screen area; every
//   pixel counts the same).
// - A flash is a pair of opposing screen transitions. Consecutive screen
//   transitions in the same direction count once. Any window of one second
//   (frames f .. f + fps, exclusive) holding more than three flashes, i.e.
//   eight or more transitions, fails: three flashes a second is allowed.
// - A failing span runs from the first to the last screen transition of the
//   overlapping failing windows, kept apart by kind (general, red).
//
// Regular patterns (stripes) are not checked.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    FLASH_SPAN_CAP = 256,       // spans kept; later ones are counted, not kept
    FLASH_WINDOW_CAP = 1024,    // screen transitions within one second: one a frame at most 1000 fps
    FLASH_MAX_PIXELS = 1 << 22, // the largest frame the check takes
};

enum FlashKind { FLASH_GENERAL = 0, FLASH_RED = 1, FLASH_KINDS = 2 };

struct FlashSpan {
    int kind;               // FlashKind
    int first_frame;        // the first screen transition of the span
    int last_frame;         // the last one
    int flashes_per_second; // the most flashes in one second within the span
    float area;             // the largest screen fraction of one of its transitions, 0..1
};

struct FlashReport {
    int frames;               // frames fed
    int span_count;           // spans kept (at most FLASH_SPAN_CAP)
    int spans_failed;         // every failing span, kept or not
    int most_per_second[FLASH_KINDS];  // the most flashes in any one second, failing or not
    FlashSpan spans[FLASH_SPAN_CAP];
};

// The luminance and red figures of one pixel, from its sRGB bytes.
float flash_luminance(uint8_t r, uint8_t g, uint8_t b);
float flash_red_value(uint8_t r, uint8_t g, uint8_t b);
bool flash_saturated_red(uint8_t r, uint8_t g, uint8_t b);

// Starts a check of frames of w x h pixels (1..FLASH_MAX_PIXELS in all) at
// `fps` frames a second (clamped to 1..1000), the first of them being global
// frame `first_frame`. False when the size is out of range or the memory is
// not there; every later call then does nothing.
bool flash_begin(int w, int h, float fps, int first_frame);
// Feeds the next frame: w x h RGB bytes, rows in any order (area only).
void flash_feed(const uint8_t* rgb);
// Closes the last spans into `out` and releases the state.
void flash_end(FlashReport* out);

// A span's kind as the report names it: "general" or "red".
const char* flash_kind_name(int kind);
