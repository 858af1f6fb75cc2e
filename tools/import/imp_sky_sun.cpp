/*
 * Finds a small, very bright spot in an equirectangular float map and turns it into a directional
 * light. The brightest texel is compared with the median of the sky, a flood fill from it gathers
 * the bright region, and the light above the surrounding sky is summed into an irradiance and a
 * mean direction. Too little contrast or too large a region means no sun. On request the region is
 * then painted over with the sky's colour, as the last step, so a failed search leaves the map
 * untouched.
 */
#include "imp_sky_sun.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

// The Rec. 709 weights for linear RGB, which sum to 1.
double luminance(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// Median luminance of at most about a million texels spread over the map.
double median_luminance(const float* rgb, size_t n) {
    // A 4096 x 2048 map has 8,388,608 texels, so the step is 8 and 1,048,576 are read.
    const size_t step = n > (1u << 20) ? n / (1u << 20) : 1;
    std::vector<float> y;
    y.reserve(n / step + 1);
    for (size_t i = 0; i < n; i += step) y.push_back(float(luminance(rgb + i * 3)));
    // Only the middle element has to be in place, which is cheaper than a full sort. The caller's
    // size check ensures y is not empty.
    std::nth_element(y.begin(), y.begin() + long(y.size() / 2), y.end());
    return y[y.size() / 2];
}

}  // namespace

bool imp_find_sky_sun(float* rgb, int w, int h, bool remove, ImpSkySun* out) {
    *out = ImpSkySun{};
    if (!rgb || w < 2 || h < 2) return false;
    const size_t n = size_t(w) * size_t(h);
    size_t peak = 0;
    double peak_y = -1.0;
    for (size_t i = 0; i < n; ++i) {
        const double y = luminance(rgb + i * 3);
        if (y > peak_y) {
            peak_y = y;
            peak = i;
        }
    }
    const double median = median_luminance(rgb, n);
    // A black sky: any light is contrast enough; keep the threshold positive.
    const double floor_y = std::max(median, 1e-6);
    if (!(peak_y >= IMP_SUN_MIN_CONTRAST * floor_y)) return false;
    // The geometric mean lies midway between sky and peak in ratio: a peak of 10,000 over a median
    // of 1 gives 100.
    const double threshold = std::sqrt(peak_y * floor_y);

    // Flood fill from the peak: columns wrap, rows do not.
    std::vector<uint8_t> in(n, 0);
    std::vector<size_t> stack{peak}, region;
    in[peak] = 1;
    // The solid angle of a texel at the equator; multiplying by the sine of the row's polar angle
    // shrinks it towards the poles.
    const double texel = (PI / h) * (2.0 * PI / w);
    double omega = 0.0;
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        region.push_back(i);
        const int r = int(i / size_t(w)), c = int(i % size_t(w));
        omega += std::sin((r + 0.5) / h * PI) * texel;
        // Stops the fill as soon as the region is too large, so a broad bright area costs little.
        if (omega > IMP_SUN_MAX_SOLID_ANGLE) return false;
        const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, (c + w - 1) % w, (c + 1) % w};
        for (int k = 0; k < 4; ++k) {
            if (nr[k] < 0 || nr[k] >= h) continue;
            const size_t j = size_t(nr[k]) * size_t(w) + size_t(nc[k]);
            if (in[j] || luminance(rgb + j * 3) <= threshold) continue;
            // Marked when pushed, not when popped, so no texel enters the region or omega twice.
            in[j] = 1;
            stack.push_back(j);
        }
    }
    // The sky behind the sun: the mean of the texels bordering the region.
    double sky[3] = {0, 0, 0};
    int border = 0;
    for (size_t i : region) {
        const int r = int(i / size_t(w)), c = int(i % size_t(w));
        const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, (c + w - 1) % w, (c + 1) % w};
        for (int k = 0; k < 4; ++k) {
            if (nr[k] < 0 || nr[k] >= h) continue;
            const size_t j = size_t(nr[k]) * size_t(w) + size_t(nc[k]);
            if (in[j] == 1) continue;
            in[j] = 2;  // counted once
            for (int ch = 0; ch < 3; ++ch) sky[ch] += rgb[j * 3 + ch];
            ++border;
        }
    }
    for (double& s : sky) s = border > 0 ? s / border : 0.0;
    double e[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    for (size_t i : region) {
        const int r = int(i / size_t(w)), c = int(i % size_t(w));
        // Row 0 is next to +Z, and the middle of the map faces +X. With w = 8, column 0 has phi at
        // 157.5 degrees and column 3 at 22.5.
        const double theta = (r + 0.5) / h * PI, phi = (0.5 - (c + 0.5) / w) * 2.0 * PI;
        const double dw = std::sin(theta) * texel;
        const double dir[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
        double excess[3];
        for (int ch = 0; ch < 3; ++ch) {
            // Clamped per channel so that a channel darker than the sky takes no light away.
            excess[ch] = std::max(rgb[i * 3 + ch] - sky[ch], 0.0);
            e[ch] += excess[ch] * dw;
        }
        // The direction weighs each texel by its light above the sky.
        const double y = 0.2126 * excess[0] + 0.7152 * excess[1] + 0.0722 * excess[2];
        for (int k = 0; k < 3; ++k) d[k] += y * dw * dir[k];
    }
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The length is zero when nothing in the region rises above the sky, and there is then no
    // direction to normalise.
    if (!(len > 0.0)) return false;
    out->found = true;
    for (int k = 0; k < 3; ++k) {
        out->dir[k] = float(d[k] / len);
        out->irradiance[k] = float(e[k]);
    }
    out->solid_angle = float(omega);
    // Treats the region as a small flat disc, omega = PI r^2: 6.8e-5 steradians give a radius of
    // about 0.27 degrees.
    out->radius_deg = float(std::sqrt(omega / PI) * 180.0 / PI);
    out->texels = int32_t(region.size());
    if (remove) {
        // The sky's colour goes back in, not black, because only the light above it was moved into
        // the irradiance.
        for (size_t i : region) {
            for (int ch = 0; ch < 3; ++ch) rgb[i * 3 + ch] = float(sky[ch]);
        }
    }
    return true;
}
