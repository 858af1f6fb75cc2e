// Key-track evaluation: bracketing bisection and element-wise linear blend.
#include <cstring>

#include "mathutil/mathutil.h"

namespace {

// Segment i with frame(i) <= f < frame(i + 1), for f strictly inside the
// track (n >= 2). Only indices 0..n-1 are ever touched, so unsorted keys or a
// NaN frame give some segment in 0..n-2 rather than a stray read.
template <class FrameOf>
inline int find_segment(const FrameOf& frame_of, int n, float f) {
    int lo = 0;
    int hi = n - 2;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (frame_of(mid) > f) {
            hi = mid - 1;
        } else if (f < frame_of(mid + 1)) {
            return mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The spacing of two integer key frames as a float; widened first so that
// extreme frames cannot overflow the subtraction.
inline float frame_span(int32_t a, int32_t b) {
    return static_cast<float>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
}

// Fixed-width blends: with constant sizes the compiler emits 4-wide
// multiply-adds, one per matrix column.
template <int N>
inline void blend(const float* a, const float* b, float t, float* out) {
    float s = 1.0f - t;
    for (int j = 0; j < N; ++j) out[j] = a[j] * s + b[j] * t;
}

// A caller-packed track: each key is its time followed by N values. False
// for an empty track, whose default the caller writes.
template <int N>
bool eval_float_track(const float* keys, int count, float frame, float* out) {
    enum { STRIDE = N + 1 };
    if (count <= 0) return false;
    if (count == 1 || frame <= keys[0]) {
        memcpy(out, keys + 1, N * sizeof(float));
        return true;
    }
    const float* last = keys + static_cast<size_t>(count - 1) * STRIDE;
    if (frame >= last[0]) {
        memcpy(out, last + 1, N * sizeof(float));
        return true;
    }
    int i = find_segment([keys](int k) { return keys[static_cast<size_t>(k) * STRIDE]; }, count,
                         frame);
    const float* a = keys + static_cast<size_t>(i) * STRIDE;
    const float* b = a + STRIDE;
    float t = (frame - a[0]) / (b[0] - a[0]);
    blend<N>(a + 1, b + 1, t, out);
    return true;
}

}  // namespace

void mat4_identity(float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat4_mul(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int c = 0; c < 4; ++c) {
        const float* bc = b + 4 * c;
        for (int row = 0; row < 4; ++row) {
            r[4 * c + row] = a[row] * bc[0] + a[4 + row] * bc[1] + a[8 + row] * bc[2] +
                             a[12 + row] * bc[3];
        }
    }
    memcpy(out, r, sizeof r);
}

void mat4_mul_translation(float out[3], const float a[16], const float b[16]) {
    float r[3];
    for (int row = 0; row < 3; ++row) {
        r[row] = a[row] * b[12] + a[4 + row] * b[13] + a[8 + row] * b[14] + a[12 + row] * b[15];
    }
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void interpolate_keys(const MatrixKey* keys, int count, float frame, float out[16]) {
    if (count <= 0) {
        mat4_identity(out);
        return;
    }
    if (count == 1 || frame <= static_cast<float>(keys[0].frame)) {
        memcpy(out, keys[0].m, 16 * sizeof(float));
        return;
    }
    if (frame >= static_cast<float>(keys[count - 1].frame)) {
        memcpy(out, keys[count - 1].m, 16 * sizeof(float));
        return;
    }
    int i = find_segment([keys](int k) { return static_cast<float>(keys[k].frame); }, count, frame);
    const MatrixKey& a = keys[i];
    const MatrixKey& b = keys[i + 1];
    float t = (frame - static_cast<float>(a.frame)) / frame_span(a.frame, b.frame);
    blend<16>(a.m, b.m, t, out);
}

int interpolate_keys_near(const MatrixKey* keys, int count, float frame, int hint, float out[16]) {
    if (count <= 0) {
        mat4_identity(out);
        return -1;
    }
    if (count == 1 || frame <= static_cast<float>(keys[0].frame)) {
        memcpy(out, keys[0].m, 16 * sizeof(float));
        return -1;
    }
    if (frame >= static_cast<float>(keys[count - 1].frame)) {
        memcpy(out, keys[count - 1].m, 16 * sizeof(float));
        return -1;
    }
    // A frame close to the hint's is found by stepping; a few steps at most,
    // after which the bisection is cheaper. In an ascending track only one
    // segment brackets the frame, so both ways find the same one.
    int i = -1;
    if (hint >= 0 && hint <= count - 2) {
        int j = hint;
        for (int step = 0; step < 4; ++step) {
            if (frame < static_cast<float>(keys[j].frame)) {
                if (j == 0) break;
                --j;
            } else if (frame >= static_cast<float>(keys[j + 1].frame)) {
                if (j == count - 2) break;
                ++j;
            } else {
                i = j;
                break;
            }
        }
    }
    if (i < 0) {
        i = find_segment([keys](int k) { return static_cast<float>(keys[k].frame); }, count, frame);
    }
    const MatrixKey& a = keys[i];
    const MatrixKey& b = keys[i + 1];
    float t = (frame - static_cast<float>(a.frame)) / frame_span(a.frame, b.frame);
    blend<16>(a.m, b.m, t, out);
    return i;
}

void interpolate_color_keys(const ColorKey* keys, int count, float frame, float out[4]) {
    if (count <= 0) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    if (count == 1 || frame <= static_cast<float>(keys[0].frame)) {
        memcpy(out, keys[0].rgba, 4 * sizeof(float));
        return;
    }
    if (frame >= static_cast<float>(keys[count - 1].frame)) {
        memcpy(out, keys[count - 1].rgba, 4 * sizeof(float));
        return;
    }
    int i = find_segment([keys](int k) { return static_cast<float>(keys[k].frame); }, count, frame);
    const ColorKey& a = keys[i];
    const ColorKey& b = keys[i + 1];
    float t = (frame - static_cast<float>(a.frame)) / frame_span(a.frame, b.frame);
    blend<4>(a.rgba, b.rgba, t, out);
}

void interpolate_light(const LightKey* keys, int count, float frame, float out_pos[3],
                       float out_color[3]) {
    if (count <= 0) {
        for (int j = 0; j < 3; ++j) out_pos[j] = out_color[j] = 0.0f;
        return;
    }
    float first = static_cast<float>(keys[0].frame);
    float last = static_cast<float>(keys[count - 1].frame);
    // Unlike the other tracks, the ends are decided last-key-first: when every
    // key shares one frame, that frame shows the last key.
    if (!(frame > first && frame < last)) {
        const LightKey& k = (frame >= last) ? keys[count - 1] : keys[0];
        memcpy(out_pos, k.m + 12, 3 * sizeof(float));
        memcpy(out_color, k.color, 3 * sizeof(float));
        return;
    }
    int i = find_segment([keys](int k) { return static_cast<float>(keys[k].frame); }, count, frame);
    const LightKey& a = keys[i];
    const LightKey& b = keys[i + 1];
    float t = (frame - static_cast<float>(a.frame)) / frame_span(a.frame, b.frame);
    blend<3>(a.m + 12, b.m + 12, t, out_pos);
    blend<3>(a.color, b.color, t, out_color);
}

float interpolate_scalar_keys(const ScalarKey* keys, int count, float frame) {
    if (count <= 0) return 0.0f;
    if (count == 1 || frame <= static_cast<float>(keys[0].frame)) return keys[0].value;
    if (frame >= static_cast<float>(keys[count - 1].frame)) return keys[count - 1].value;
    // Lower-bound bisection: the last segment start at or before the frame.
    int lo = 0;
    int hi = count - 2;
    while (hi > lo) {
        int mid = lo + (hi - lo) / 2;
        if (frame >= static_cast<float>(keys[mid + 1].frame)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const ScalarKey& a = keys[lo];
    const ScalarKey& b = keys[lo + 1];
    float d = frame_span(a.frame, b.frame);
    if (!(d > 0.0f)) return a.value;
    float t = (frame - static_cast<float>(a.frame)) / d;
    return a.value * (1.0f - t) + b.value * t;
}

void interpolate_float_keys(const float* keys, int count, float frame, float out[16]) {
    if (!eval_float_track<16>(keys, count, frame, out)) {
        for (int j = 0; j < 16; ++j) out[j] = 0.0f;
    }
}

void interpolate_float_color_keys(const float* keys, int count, float frame, float out[4]) {
    if (!eval_float_track<4>(keys, count, frame, out)) out[0] = out[1] = out[2] = out[3] = 1.0f;
}
