/*
 * Resizes RGB float images in two passes: build_taps works out six source indices and weights per
 * output index, horizontal_pass filters the columns into an intermediate buffer, and vertical_row
 * blends six of its rows into one output row. env_lanczos3_resample does just that on the values
 * as given. env_enlarge_equirect first compresses the source, keeps that copy at the front of tmp
 * for its bilinear fallback, and expands each row once it is mended.
 */
#include "scene_math/env_resample.h"

#include <cmath>
#include <vector>

#include "scene_math/env_sampling.h"

namespace {

// Indices are stored already wrapped or clamped, so the passes use them without a bounds check.
// Near a clamped edge the same index can appear several times.
struct Taps {
    int idx[6];
    float w[6];
};

// The taps of every output index along one axis.
std::vector<Taps> build_taps(int out_n, int in_n, bool wrap) {
    std::vector<Taps> taps(static_cast<size_t>(out_n));
    const float scale = static_cast<float>(in_n) / static_cast<float>(out_n);
    for (int j = 0; j < out_n; ++j) {
        // Enlarging 1024 columns to 4096 gives scale 0.25; output 0 lies at p = -0.375, so i0 = -1
        // and the taps are -3 to 2. Wrapped they become 1021, 1022, 1023, 0, 1, 2; clamped 0, 0,
        // 0, 0, 1, 2.
        const float p = (static_cast<float>(j) + 0.5f) * scale - 0.5f;
        const int i0 = static_cast<int>(std::floor(p));
        Taps& t = taps[static_cast<size_t>(j)];
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k) {
            const int i = i0 - 2 + k;
            t.w[k] = env_lanczos3(p - static_cast<float>(i));
            sum += t.w[k];
            if (wrap) {
                // The remainder of a negative index is negative or zero in C++, hence the
                // correction. Taking the remainder also copes with images narrower than the
                // filter, where a tap can lie more than one width outside.
                const int m = i % in_n;
                t.idx[k] = m < 0 ? m + in_n : m;
            } else {
                t.idx[k] = i < 0 ? 0 : (i >= in_n ? in_n - 1 : i);
            }
        }
        // Raw Lanczos weights do not sum to exactly 1; dividing by the sum keeps a constant image
        // constant.
        for (int k = 0; k < 6; ++k) t.w[k] = sum > 1e-6f ? t.w[k] / sum : 0.0f;
    }
    return taps;
}

void horizontal_pass(const float* src, int sw, int sh, float* tmp, int dw, const std::vector<Taps>& taps) {
    for (int r = 0; r < sh; ++r) {
        const float* in = src + static_cast<size_t>(r) * sw * 3;
        float* out = tmp + static_cast<size_t>(r) * dw * 3;
        for (int j = 0; j < dw; ++j) {
            const Taps& t = taps[static_cast<size_t>(j)];
            float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f;
            for (int k = 0; k < 6; ++k) {
                const float* p = in + static_cast<size_t>(t.idx[k]) * 3;
                c0 += t.w[k] * p[0];
                c1 += t.w[k] * p[1];
                c2 += t.w[k] * p[2];
            }
            out[3 * j] = c0;
            out[3 * j + 1] = c1;
            out[3 * j + 2] = c2;
        }
    }
}

// One output row as the weighted sum of six intermediate rows; contiguous
// floats, so the loop runs on vectors.
void vertical_row(const float* tmp, int row_floats, const Taps& t, float* __restrict out) {
    // The row pointers may coincide, since they are only read, but out must not overlap tmp:
    // __restrict promises the compiler that writes to out change none of these rows.
    const float* __restrict r0 = tmp + static_cast<size_t>(t.idx[0]) * row_floats;
    const float* __restrict r1 = tmp + static_cast<size_t>(t.idx[1]) * row_floats;
    const float* __restrict r2 = tmp + static_cast<size_t>(t.idx[2]) * row_floats;
    const float* __restrict r3 = tmp + static_cast<size_t>(t.idx[3]) * row_floats;
    const float* __restrict r4 = tmp + static_cast<size_t>(t.idx[4]) * row_floats;
    const float* __restrict r5 = tmp + static_cast<size_t>(t.idx[5]) * row_floats;
    const float w0 = t.w[0], w1 = t.w[1], w2 = t.w[2], w3 = t.w[3], w4 = t.w[4], w5 = t.w[5];
    for (int i = 0; i < row_floats; ++i) {
        out[i] = w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i] + w4 * r4[i] + w5 * r5[i];
    }
}

float compress(float x) {
    // Negative radiance becomes 0, and so does NaN, because the comparison fails for it.
    const float c = x > 0.0f ? x : 0.0f;
    return c / (c + 1.0f);
}

// Bilinear sample of the compressed source at source position (x, y).
void bilinear_compressed(const float* csrc, int w, int h, float x, float y, float out[3]) {
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    int c0 = x0 % w, c1 = (x0 + 1) % w;
    if (c0 < 0) c0 += w;
    if (c1 < 0) c1 += w;
    // Rows clamp and columns wrap as in build_taps, so a replaced texel next to the seam or a pole
    // draws on the same side of the image as its filtered neighbours.
    const int r0 = y0 < 0 ? 0 : (y0 >= h ? h - 1 : y0);
    const int r1 = y0 + 1 < 0 ? 0 : (y0 + 1 >= h ? h - 1 : y0 + 1);
    const float* p00 = csrc + (static_cast<size_t>(r0) * w + c0) * 3;
    const float* p10 = csrc + (static_cast<size_t>(r0) * w + c1) * 3;
    const float* p01 = csrc + (static_cast<size_t>(r1) * w + c0) * 3;
    const float* p11 = csrc + (static_cast<size_t>(r1) * w + c1) * 3;
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < 3; ++c) out[c] = p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11;
}

}  // namespace

void env_lanczos3_resample(const float* src, int sw, int sh, float* dst, int dw, int dh, float* tmp) {
    // The weights have negative lobes and nothing here limits the result, so values near sharp
    // edges can leave the range of the source.
    const std::vector<Taps> htaps = build_taps(dw, sw, true);
    const std::vector<Taps> vtaps = build_taps(dh, sh, false);
    horizontal_pass(src, sw, sh, tmp, dw, htaps);
    for (int r = 0; r < dh; ++r) {
        vertical_row(tmp, dw * 3, vtaps[static_cast<size_t>(r)], dst + static_cast<size_t>(r) * dw * 3);
    }
}

float env_expand_reinhard(float t) {
    // Branch-free so that whole rows expand on vectors.
    const float k = 1.0f / 65535.0f;
    // The cap and the floor k on the divisor keep the result finite. For t = 1, c is 1 - 1/65536
    // and d is 1/65536, below k, so x is c * 65535, about 65534.
    const float c = t < 1.0f - 1.0f / 65536.0f ? t : 1.0f - 1.0f / 65536.0f;
    const float d = 1.0f - c;
    const float x = c / (d > k ? d : k);
    return t < 0.0f ? 0.0f : x;
}

size_t env_enlarge_tmp_floats(int w, int h) {
    // The compressed source, then the h x 4096 intermediate.
    return static_cast<size_t>(w) * h * 3 + static_cast<size_t>(h) * ENV_TARGET_WIDTH * 3;
}

void env_enlarge_equirect(const float* src, int w, int h, float* dst, float* tmp) {
    const int dw = ENV_TARGET_WIDTH, dh = ENV_TARGET_HEIGHT;
    const size_t src_floats = static_cast<size_t>(w) * h * 3;
    float* csrc = tmp;
    for (size_t i = 0; i < src_floats; ++i) csrc[i] = compress(src[i]);
    const std::vector<Taps> htaps = build_taps(dw, w, true);
    const std::vector<Taps> vtaps = build_taps(dh, h, false);
    // The intermediate starts behind the compressed source and must not overwrite it, because the
    // fallback below still samples csrc.
    float* inter = tmp + src_floats;
    horizontal_pass(csrc, w, h, inter, dw, htaps);

    // Each output row is filtered, mended and expanded while it is still in
    // cache: three passes over the whole 100 MB output cost more than the
    // filter itself.
    const float sx = static_cast<float>(w) / static_cast<float>(dw);
    const float sy = static_cast<float>(h) / static_cast<float>(dh);
    for (int r = 0; r < dh; ++r) {
        float* row = dst + static_cast<size_t>(r) * dw * 3;
        vertical_row(inter, dw * 3, vtaps[static_cast<size_t>(r)], row);
        // Ringing fallback: only texels whose filtered value leaves [0, 1].
        for (int c = 0; c < dw; ++c) {
            float* t = row + 3 * c;
            if (t[0] < 0.0f || t[0] > 1.0f || t[1] < 0.0f || t[1] > 1.0f || t[2] < 0.0f || t[2] > 1.0f) {
                // The position uses the same centre mapping as build_taps, so the replacement does
                // not shift. Bilinear weights are not negative and sum to 1, which keeps the
                // sample within the range of the four texels it blends.
                bilinear_compressed(csrc, w, h, (static_cast<float>(c) + 0.5f) * sx - 0.5f,
                                    (static_cast<float>(r) + 0.5f) * sy - 0.5f, t);
            }
        }
        // Expansion comes last in the row: the range test and the fallback both work on compressed
        // values.
        for (int i = 0; i < dw * 3; ++i) row[i] = env_expand_reinhard(row[i]);
    }
}
