// Straightforward scalar, single-threaded versions of the environment
// preparation, written as literally as possible from the sampling helpers.
// The tests hold the fast paths to them; the benchmarks measure against them.
// The convolutions are the former sampled ones (job kinds 0 and 1).
#pragma once

#include <cmath>
#include <cstddef>

#include "scene_env/env_prepare.h"
#include "scene_math/env_resample.h"
#include "scene_math/env_sampling.h"

namespace env_reference {

// Enlargement to 4096 x 2048: every output sample computes its own weights.
inline void enlarge_equirect(const float* src, int w, int h, float* dst) {
    // Works in two passes, along rows into tmp and then down columns into dst, which must hold
    // 4096 x 2048 x 3 floats.
    const int dw = ENV_TARGET_WIDTH, dh = ENV_TARGET_HEIGHT;
    // Squeezes radiance into 0..1 before filtering, so one very bright texel can't swamp its
    // neighbours: 3 becomes 0.75 and 20000 becomes 0.99995. Negative input counts as 0. The end of
    // the second pass undoes this.
    auto comp = [](float x) {
        const float c = x > 0.0f ? x : 0.0f;
        return c / (c + 1.0f);
    };
    // Already at the target width but still at the source height.
    float* tmp = new float[static_cast<size_t>(h) * dw * 3];
    for (int r = 0; r < h; ++r) {
        for (int j = 0; j < dw; ++j) {
            // Maps output texel centres to source centres. With w = 1024, j = 0 gives p = -0.375
            // and i0 = -1, so the six taps run from -3 to 2.
            const float p = (j + 0.5f) * (static_cast<float>(w) / dw) - 0.5f;
            const int i0 = static_cast<int>(std::floor(p));
            float sum[3] = {0, 0, 0}, wsum = 0;
            for (int i = i0 - 2; i <= i0 + 3; ++i) {
                const float wt = env_lanczos3(p - i);
                // Longitude wraps round. The added w is needed because % keeps the sign in C++: -3
                // with w = 1024 becomes 1021.
                const int ii = ((i % w) + w) % w;
                for (int c = 0; c < 3; ++c) sum[c] += wt * comp(src[(static_cast<size_t>(r) * w + ii) * 3 + c]);
                wsum += wt;
            }
            // The six weights don't sum to exactly 1; dividing by their sum keeps a flat image
            // flat.
            for (int c = 0; c < 3; ++c) tmp[(static_cast<size_t>(r) * dw + j) * 3 + c] = wsum > 1e-6f ? sum[c] / wsum : 0;
        }
    }
    for (int r = 0; r < dh; ++r) {
        for (int j = 0; j < dw; ++j) {
            const float p = (r + 0.5f) * (static_cast<float>(h) / dh) - 0.5f;
            const int i0 = static_cast<int>(std::floor(p));
            float t[3] = {0, 0, 0}, wsum = 0;
            for (int i = i0 - 2; i <= i0 + 3; ++i) {
                const float wt = env_lanczos3(p - i);
                // Rows clamp instead of wrapping, since the image ends at the poles.
                const int ii = i < 0 ? 0 : (i >= h ? h - 1 : i);
                for (int c = 0; c < 3; ++c) t[c] += wt * tmp[(static_cast<size_t>(ii) * dw + j) * 3 + c];
                wsum += wt;
            }
            for (int c = 0; c < 3; ++c) t[c] = wsum > 1e-6f ? t[c] / wsum : 0;
            // Lanczos weights go negative, so a sharp edge can push the result outside 0..1, where
            // the squeeze can't be undone. If one channel leaves the range, all three are redone
            // bilinearly from the source, so they share one filter. Bilinear weights are never
            // negative and stay in range.
            if (t[0] < 0 || t[0] > 1 || t[1] < 0 || t[1] > 1 || t[2] < 0 || t[2] > 1) {
                const float x = (j + 0.5f) * w / dw - 0.5f, y = (r + 0.5f) * h / dh - 0.5f;
                const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
                const float fx = x - std::floor(x), fy = y - std::floor(y);
                const int c0 = ((x0 % w) + w) % w, c1 = (((x0 + 1) % w) + w) % w;
                const int r0 = y0 < 0 ? 0 : (y0 >= h ? h - 1 : y0);
                const int r1 = y0 + 1 < 0 ? 0 : (y0 + 1 >= h ? h - 1 : y0 + 1);
                for (int c = 0; c < 3; ++c) {
                    t[c] = comp(src[(static_cast<size_t>(r0) * w + c0) * 3 + c]) * (1 - fx) * (1 - fy) +
                           comp(src[(static_cast<size_t>(r0) * w + c1) * 3 + c]) * fx * (1 - fy) +
                           comp(src[(static_cast<size_t>(r1) * w + c0) * 3 + c]) * (1 - fx) * fy +
                           comp(src[(static_cast<size_t>(r1) * w + c1) * 3 + c]) * fx * fy;
                }
            }
            for (int c = 0; c < 3; ++c) {
                float v = t[c];
                if (v < 0) {
                    v = 0;
                } else {
                    const float k = 1.0f / 65535.0f;
                    const float cc = std::fmin(v, 1.0f - 1.0f / 65536.0f);
                    // Inverse of comp: 0.75 / 0.25 gives 3 again. The cap on cc and the floor k
                    // keep the divisor off zero and limit the output to about 65534.
                    v = cc / std::fmax(1.0f - cc, k);
                }
                dst[(static_cast<size_t>(r) * dw + j) * 3 + c] = v;
            }
        }
    }
    delete[] tmp;
}

// SH projection with every direction computed per texel.
inline void sh_project(const float* src, int cw, int ch, float sh[27]) {
    const double pi = 3.14159265358979323846;
    // Summed in double because a large image adds very many small terms per coefficient.
    double acc[27] = {};
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            const double theta = (r + 0.5) / ch * pi;
            // Solid angle of the texel; the sine shrinks rows near the poles, and the whole image
            // adds up to about 4 pi.
            const double dw = std::sin(theta) * (pi / ch) * (2 * pi / cw);
            // The middle column faces +X and the top row looks towards +Z.
            const double phi = (0.5 - (c + 0.5) / cw) * 2 * pi;
            const double x = std::cos(phi) * std::sin(theta), y = std::sin(phi) * std::sin(theta),
                         z = std::cos(theta);
            const double b[9] = {0.282095, 0.488603 * y, 0.488603 * z, 0.488603 * x, 1.092548 * x * y,
                                 1.092548 * y * z, 0.315392 * (3 * z * z - 1), 1.092548 * x * z,
                                 0.546274 * (x * x - y * y)};
            for (int k = 0; k < 3; ++k) {
                // Stored channel by channel: the z term of channel 1 lands at 9 + 2 = 11. No
                // cosine-lobe factor goes in, so these describe radiance, not irradiance.
                for (int i = 0; i < 9; ++i) acc[k * 9 + i] += b[i] * dw * src[(static_cast<size_t>(r) * cw + c) * 3 + k];
            }
        }
    }
    for (int i = 0; i < 27; ++i) sh[i] = static_cast<float>(acc[i]);
}

// Directions are drawn in proportion to the cosine, which cancels the cosine in the integral. The
// plain mean is therefore irradiance divided by pi, and a constant sky returns its own value.
inline void irradiance_texel(const float* src, int w, int h, EnvVec3 n, float out[3]) {
    float sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < ENV_IRR_SAMPLES; ++i) {
        float u, v, col[3];
        env_hammersley(i, ENV_IRR_SAMPLES, &u, &v);
        env_sample_equirect_bilinear(src, w, h, env_cosine_sample_hemisphere(u, v, n), col);
        for (int c = 0; c < 3; ++c) sum[c] += col[c];
    }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] * (1.0f / static_cast<float>(ENV_IRR_SAMPLES));
}

inline void prefilter_texel(const float* src, int w, int h, EnvVec3 n, float roughness, float out[3]) {
    // At roughness 0 the lobe would collapse to a single direction, so a small floor is kept.
    const float rough = std::fmax(roughness, 0.001f);
    float sum[3] = {0, 0, 0}, wsum = 0;
    for (uint32_t i = 0; i < ENV_PREFILTER_SAMPLES; ++i) {
        float u, v, col[3];
        env_hammersley(i, ENV_PREFILTER_SAMPLES, &u, &v);
        const EnvVec3 hv = env_importance_sample_ggx(u, v, n, rough);
        const float d = n.x * hv.x + n.y * hv.y + n.z * hv.z;
        // Mirrors the view direction, taken equal to n, about the half vector: a half vector 30
        // degrees from n gives a light direction 60 degrees from it.
        EnvVec3 l = {2 * d * hv.x - n.x, 2 * d * hv.y - n.y, 2 * d * hv.z - n.z};
        const float len = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
        l = len > 1e-8f ? EnvVec3{l.x / len, l.y / len, l.z / len} : EnvVec3{0, 0, 1};
        const float wt = std::fmax(n.x * l.x + n.y * l.y + n.z * l.z, 0.0f);
        // Directions below the horizon add to neither sum, so they don't darken the mean.
        if (wt > 0) {
            env_sample_equirect_bilinear(src, w, h, l, col);
            for (int c = 0; c < 3; ++c) sum[c] += wt * col[c];
            wsum += wt;
        }
    }
    for (int c = 0; c < 3; ++c) out[c] = wsum > 0 ? sum[c] / wsum : 0;
}

// One job, rows first_row .. first_row + rows - 1 only (all rows when rows < 0).
inline void job_run(const EnvJob* job, int first_row = 0, int rows = -1) {
    const EnvSource* s = job->src;
    // With rows negative the loop still starts at first_row and runs to the end of the face.
    const int end = rows < 0 ? job->size : first_row + rows;
    for (int r = first_row; r < end; ++r) {
        for (int c = 0; c < job->size; ++c) {
            const EnvVec3 n = env_cubemap_dir_from_texel(job->face, c, r, job->size);
            // out is the start of the whole face even for a partial run: first_row 8 with rows 2
            // writes rows 8 and 9 in their usual places.
            float* o = job->out + (static_cast<size_t>(r) * job->size + c) * 3;
            // Every other kind takes the prefilter branch, the only one that reads roughness.
            if (job->kind == ENV_JOB_IRRADIANCE_SAMPLED) {
                irradiance_texel(s->rgb, s->width, s->height, n, o);
            } else {
                prefilter_texel(s->rgb, s->width, s->height, n, job->roughness, o);
            }
        }
    }
}

}  // namespace env_reference
