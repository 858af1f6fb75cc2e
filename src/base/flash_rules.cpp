#include "base/flash_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const float LUMA_STEP = 0.10f;    // a tenth of the maximum relative luminance
const float DARK_BELOW = 0.80f;   // the darker state must be below this
const float RED_SCALE = 320.0f;   // (R - G - B) x 320 ...
const float RED_STEP = 20.0f;     // ... changing by more than 20
const float RED_RATIO = 0.8f;     // R / (R + G + B) of saturated red
const float AREA_ABOVE = 0.25f;   // a quarter of the screen
const int FLASHES_ALLOWED = 3;    // a second

// One pixel's trace of one figure: its extremes since its last transition
// and that transition's direction (0 before the first).
struct Trace {
    float lo, hi;
    bool hi_sat;  // red: the state at `hi` was saturated red
    int8_t dir;
};

struct Screen {
    int frame[FLASH_WINDOW_CAP];  // the screen transitions of the last second, oldest first
    float area[FLASH_WINDOW_CAP];
    int count;
    int last_dir;
    bool open;        // a failing span is open
    FlashSpan span;   // that span
};

struct State {
    bool valid;
    int pixels;
    float fps;
    int next_frame;
    Trace* trace[FLASH_KINDS];
    uint8_t* prev;  // the previous frame's bytes
    Screen screen[FLASH_KINDS];
    FlashReport* report;  // built up while feeding
};

State g_state;
float g_linear[256];
bool g_linear_ready = false;

const float* linear_table(void) {
    if (!g_linear_ready) {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            g_linear[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        g_linear_ready = true;
    }
    return g_linear;
}

// A pixel's three figures from its linear channels.
struct Figures {
    float lum, red;
    bool sat;
};

inline Figures figures_of(const float* lin, uint8_t r8, uint8_t g8, uint8_t b8) {
    const float r = lin[r8], g = lin[g8], b = lin[b8];
    const float sum = r + g + b;
    return {0.2126f * r + 0.7152f * g + 0.0722f * b, r - g - b > 0.0f ? (r - g - b) * RED_SCALE : 0.0f,
            sum > 0.0f && r >= RED_RATIO * sum};
}

// Advances a trace by one value; returns +1 or -1 for a transition now, else 0.
int trace_step(Trace* t, float v, bool sat, float step, bool red) {
    int now = 0;
    if (t->dir != 1 && v - t->lo >= step && (red ? sat : t->lo < DARK_BELOW)) now = 1;
    else if (t->dir != -1 && t->hi - v >= step && (red ? t->hi_sat : v < DARK_BELOW)) now = -1;
    if (now != 0) {
        t->dir = static_cast<int8_t>(now);
        t->lo = t->hi = v;
        t->hi_sat = sat;
        return now;
    }
    if (v < t->lo) t->lo = v;
    if (v > t->hi) {
        t->hi = v;
        t->hi_sat = sat;
    }
    return 0;
}

void span_close(Screen* s, FlashReport* r) {
    if (!s->open) return;
    s->open = false;
    ++r->spans_failed;
    if (r->span_count < FLASH_SPAN_CAP) r->spans[r->span_count++] = s->span;
}

// A screen transition at `frame`: the window of the second up to it, and the
// span it opens or extends when that window holds too many flashes.
void screen_transition(Screen* s, int kind, int frame, int dir, float area, float fps, FlashReport* r) {
    if (dir == s->last_dir) return;  // the same direction again: one transition
    s->last_dir = dir;
    int drop = 0;
    while (drop < s->count && frame - s->frame[drop] >= fps) ++drop;
    if (drop == 0 && s->count == FLASH_WINDOW_CAP) drop = 1;
    if (drop > 0) {
        memmove(s->frame, s->frame + drop, sizeof(int) * static_cast<size_t>(s->count - drop));
        memmove(s->area, s->area + drop, sizeof(float) * static_cast<size_t>(s->count - drop));
        s->count -= drop;
    }
    s->frame[s->count] = frame;
    s->area[s->count] = area;
    ++s->count;
    const int flashes = s->count / 2;
    if (flashes > r->most_per_second[kind]) r->most_per_second[kind] = flashes;
    if (flashes <= FLASHES_ALLOWED) return;
    float most = 0.0f;
    for (int i = 0; i < s->count; ++i) most = s->area[i] > most ? s->area[i] : most;
    if (s->open && s->frame[0] <= s->span.last_frame) {
        s->span.last_frame = frame;
        if (flashes > s->span.flashes_per_second) s->span.flashes_per_second = flashes;
        if (most > s->span.area) s->span.area = most;
        return;
    }
    span_close(s, r);
    s->open = true;
    s->span = {kind, s->frame[0], frame, flashes, most};
}

}  // namespace

float flash_luminance(uint8_t r, uint8_t g, uint8_t b) { return figures_of(linear_table(), r, g, b).lum; }

float flash_red_value(uint8_t r, uint8_t g, uint8_t b) { return figures_of(linear_table(), r, g, b).red; }

bool flash_saturated_red(uint8_t r, uint8_t g, uint8_t b) { return figures_of(linear_table(), r, g, b).sat; }

const char* flash_kind_name(int kind) { return kind == FLASH_RED ? "red" : "general"; }

bool flash_begin(int w, int h, float fps, int first_frame) {
    FlashReport* keep = nullptr;
    flash_end(keep);  // a check left open is dropped
    State& s = g_state;
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > FLASH_MAX_PIXELS) return false;
    s.pixels = w * h;
    s.fps = !(fps >= 1.0f) ? 1.0f : fps > 1000.0f ? 1000.0f : fps;
    s.next_frame = first_frame;
    s.report = static_cast<FlashReport*>(calloc(1, sizeof(FlashReport)));
    for (int k = 0; k < FLASH_KINDS; ++k) {
        s.trace[k] = static_cast<Trace*>(calloc(static_cast<size_t>(s.pixels), sizeof(Trace)));
        s.screen[k] = Screen{};
    }
    s.prev = static_cast<uint8_t*>(malloc(static_cast<size_t>(s.pixels) * 3));
    s.valid = s.report && s.trace[0] && s.trace[1] && s.prev;
    if (!s.valid) {
        flash_end(keep);
        return false;
    }
    linear_table();
    return true;
}

void flash_feed(const uint8_t* rgb) {
    State& s = g_state;
    if (!s.valid || !rgb) return;
    const bool first = s.report->frames == 0;
    int rise[FLASH_KINDS] = {0, 0}, fall[FLASH_KINDS] = {0, 0};
    const float* lin = g_linear;
    // "More than 20": the smallest float above it.
    const float red_step = std::nextafter(RED_STEP, 1e9f);
    for (int i = 0; i < s.pixels; ++i) {
        const uint8_t* p = rgb + static_cast<size_t>(i) * 3;
        uint8_t* q = s.prev + static_cast<size_t>(i) * 3;
        // A pixel as it was makes no transition: its extremes already hold it.
        if (!first && p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        const Figures f = figures_of(lin, p[0], p[1], p[2]);
        const float lum = f.lum, red = f.red;
        const bool sat = f.sat;
        Trace* tl = &s.trace[FLASH_GENERAL][i];
        Trace* tr = &s.trace[FLASH_RED][i];
        if (first) {
            *tl = {lum, lum, false, 0};
            *tr = {red, red, sat, 0};
            continue;
        }
        const int dl = trace_step(tl, lum, false, LUMA_STEP, false);
        const int dr = trace_step(tr, red, sat, red_step, true);
        rise[FLASH_GENERAL] += dl > 0;
        fall[FLASH_GENERAL] += dl < 0;
        rise[FLASH_RED] += dr > 0;
        fall[FLASH_RED] += dr < 0;
    }
    for (int k = 0; k < FLASH_KINDS; ++k) {
        const float up = static_cast<float>(rise[k]) / static_cast<float>(s.pixels);
        const float down = static_cast<float>(fall[k]) / static_cast<float>(s.pixels);
        const float area = up >= down ? up : down;
        if (area > AREA_ABOVE) {
            screen_transition(&s.screen[k], k, s.next_frame, up >= down ? 1 : -1, area, s.fps, s.report);
        }
    }
    ++s.report->frames;
    ++s.next_frame;
}

void flash_end(FlashReport* out) {
    State& s = g_state;
    if (s.valid && out) {
        for (int k = 0; k < FLASH_KINDS; ++k) span_close(&s.screen[k], s.report);
        *out = *s.report;
        // In the order of the demo, whatever kind closed first.
        for (int i = 1; i < out->span_count; ++i) {
            const FlashSpan v = out->spans[i];
            int j = i;
            for (; j > 0 && out->spans[j - 1].first_frame > v.first_frame; --j) out->spans[j] = out->spans[j - 1];
            out->spans[j] = v;
        }
    } else if (out) {
        memset(out, 0, sizeof *out);
    }
    for (int k = 0; k < FLASH_KINDS; ++k) {
        free(s.trace[k]);
        s.trace[k] = nullptr;
    }
    free(s.report);
    s.report = nullptr;
    free(s.prev);
    s.prev = nullptr;
    s.valid = false;
}
