// Separable Lanczos-3 resampling of RGB float images (3 floats per texel,
// rows from the top): columns wrap around, rows clamp. The six weights of
// every output column and row are computed once, not per texel.
#pragma once

#include <cstddef>

enum { ENV_TARGET_WIDTH = 4096, ENV_TARGET_HEIGHT = 2048 };

// Resamples src (sw x sh) to dst (dw x dh) through tmp (sh x dw texels).
// Source position of output index j: (j + 0.5) * (s / d) - 0.5; taps floor(p)
// - 2 .. floor(p) + 3 weighted by env_lanczos3(p - i), normalised when their sum
// exceeds 1e-6, else the output is 0.
void env_lanczos3_resample(const float* src, int sw, int sh, float* dst, int dw, int dh, float* tmp);

// Working buffer sizes (in floats) for env_enlarge_equirect.
size_t env_enlarge_tmp_floats(int w, int h);
// Enlarges a w x h linear-radiance map to ENV_TARGET_WIDTH x ENV_TARGET_HEIGHT.
// Filtering happens on Reinhard-compressed values t = x / (x + 1); a texel
// whose filtered value leaves [0, 1] in any channel is replaced whole by the
// bilinear sample of the compressed source; the result is expanded back.
// dst holds 4096 x 2048 x 3 floats, tmp env_enlarge_tmp_floats(w, h).
void env_enlarge_equirect(const float* src, int w, int h, float* dst, float* tmp);
// The expansion of a compressed channel back to radiance (below 0 gives 0,
// 1.0 gives about 65534).
float env_expand_reinhard(float t);
