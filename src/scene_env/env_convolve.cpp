// The per-texel convolutions of the lighting precomputation. Each texel takes
// its sample directions from a per-job table in its own tangent frame, turns
// them into equirectangular positions in one branch-free loop (which the
// compiler runs on vectors; atan2 and acos are polynomials accurate to about
// 2e-8 rad) and then gathers the bilinear samples from the padded source.
#include <cmath>

#include "scene_env/env_prepare.h"
#include "scene_math/env_sampling.h"

namespace {

const float PI = 3.14159265358979323846f;
const float HALF_PI = 1.57079632679489661923f;

// Square root for the per-sample loops. This file is built without errno
// and trap semantics for floating point (see CMakeLists.txt), so it compiles
// to a vector instruction and those loops run on vectors.
inline float vsqrt(float x) { return std::sqrt(x); }

inline float atan2_poly(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float mx = ax > ay ? ax : ay, mn = ax > ay ? ay : ax;
    const float a = mn / (mx > 0.0f ? mx : 1.0f);  // unconditional: stays on vectors
    const float s = a * a;
    float r = 0.0028662257f;
    r = r * s - 0.0161657367f;
    r = r * s + 0.0429096138f;
    r = r * s - 0.0752896400f;
    r = r * s + 0.1065626393f;
    r = r * s - 0.1420889944f;
    r = r * s + 0.1999355085f;
    r = r * s - 0.3333314528f;
    r = a + a * s * r;
    // Both arms computed up front: the selects then need no branches.
    const float r_swapped = HALF_PI - r;
    r = ay > ax ? r_swapped : r;
    const float r_left = PI - r;
    // Sign bits, not comparisons: signed zeros at the poles land on the same
    // side of the seam as the library's atan2.
    r = std::signbit(x) ? r_left : r;
    const float r_neg = -r;
    return std::signbit(y) ? r_neg : r;
}

inline float acos_poly(float z) {
    const float az = std::fabs(z);
    float r = -0.0012624911f;
    r = r * az + 0.0066700901f;
    r = r * az - 0.0170881256f;
    r = r * az + 0.0308918810f;
    r = r * az - 0.0501743046f;
    r = r * az + 0.0889789874f;
    r = r * az - 0.2145988016f;
    r = r * az + 1.5707963050f;
    r *= vsqrt(1.0f - az);
    const float r_neg = PI - r;
    return z < 0.0f ? r_neg : r;
}

enum { MAX_SAMPLES = ENV_IRR_SAMPLES };

// Sample directions of one texel, structure of arrays.
struct Batch {
    float x[MAX_SAMPLES], y[MAX_SAMPLES], z[MAX_SAMPLES], w[MAX_SAMPLES];
    float fx[MAX_SAMPLES], fy[MAX_SAMPLES];
    int off[MAX_SAMPLES];  // float offset of the top-left bilinear texel
};

// Sum of w[k] x bilinear(source, direction k) over n samples into acc[4].
void gather(const EnvSource* s, Batch* __restrict b, int n, float acc[4]) {
    const int w = s->width, h = s->height;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float inv_2pi = 1.0f / (2.0f * PI), inv_pi = 1.0f / PI;
    const float px_max = fw + 0.5f, py_max = fh + 0.5f;
    for (int k = 0; k < n; ++k) {
        float z = b->z[k];
        z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
        // +1: the padded image starts one texel earlier in both axes, which
        // also keeps the positions positive so truncation is floor.
        float px = (-atan2_poly(b->y[k], b->x[k]) * inv_2pi + 0.5f) * fw + 0.5f;
        float py = acos_poly(z) * inv_pi * fh + 0.5f;
        // In range [0.5, size + 0.5] already; the clamp only guards the
        // last bit of rounding so the lookup never leaves the padded image.
        px = px < 0.0f ? 0.0f : (px > px_max ? px_max : px);
        py = py < 0.0f ? 0.0f : (py > py_max ? py_max : py);
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        b->fx[k] = px - static_cast<float>(ix);
        b->fy[k] = py - static_cast<float>(iy);
        b->off[k] = (iy * (w + 2) + ix) * 4;
    }
    // Texels are 4 floats (RGB and a zero), so each bilinear tap is one
    // 4-wide vector operation.
    const size_t row = static_cast<size_t>(w + 2) * 4;
    const float* base = s->padded;
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < n; ++k) {
        const float* p = base + b->off[k];
        const float* q = p + row;
        const float fx = b->fx[k], fy = b->fy[k], wt = b->w[k];
        const float w00 = (1.0f - fx) * (1.0f - fy) * wt, w10 = fx * (1.0f - fy) * wt;
        const float w01 = (1.0f - fx) * fy * wt, w11 = fx * fy * wt;
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * w00 + p[4 + c] * w10 + q[c] * w01 + q[4 + c] * w11;
    }
    for (int c = 0; c < 4; ++c) acc[c] = sum[c];
}

// Sample offsets in the tangent frame (T, B, N).
struct FrameTable {
    float t[MAX_SAMPLES], b[MAX_SAMPLES], n[MAX_SAMPLES];
};

void irradiance_table(FrameTable* tab) {
    for (int i = 0; i < ENV_IRR_SAMPLES; ++i) {
        float u, v;
        hammersley(static_cast<uint32_t>(i), ENV_IRR_SAMPLES, &u, &v);
        const float phi = 2.0f * PI * u, r = std::sqrt(v);
        tab->t[i] = r * std::cos(phi);
        tab->b[i] = r * std::sin(phi);
        tab->n[i] = std::sqrt(1.0f - v);
    }
}

void ggx_table(float roughness, FrameTable* tab) {
    const float a = roughness * roughness;
    for (int i = 0; i < ENV_PREFILTER_SAMPLES; ++i) {
        float u, v;
        hammersley(static_cast<uint32_t>(i), ENV_PREFILTER_SAMPLES, &u, &v);
        const float cos_t = std::sqrt((1.0f - v) / ((a * a - 1.0f) * v + 1.0f));
        const float sin_t = std::sqrt(std::fmax(1.0f - cos_t * cos_t, 0.0f));
        const float phi = 2.0f * PI * u;
        tab->t[i] = sin_t * std::cos(phi);
        tab->b[i] = sin_t * std::sin(phi);
        tab->n[i] = cos_t;
    }
}

// Directions T t + B b + N n of the table. The table rows and the frame are
// unit and orthogonal, so these are unit vectors to float precision; the
// lookup (atan2 of a ratio, acos of z) needs no further normalising.
void frame_directions(const FrameTable* __restrict tab, int n, EnvVec3 T, EnvVec3 B, EnvVec3 N,
                      Batch* __restrict b) {
    for (int k = 0; k < n; ++k) {
        b->x[k] = T.x * tab->t[k] + B.x * tab->b[k] + N.x * tab->n[k];
        b->y[k] = T.y * tab->t[k] + B.y * tab->b[k] + N.y * tab->n[k];
        b->z[k] = T.z * tab->t[k] + B.z * tab->b[k] + N.z * tab->n[k];
    }
}

void run_irradiance(const EnvJob* job, const FrameTable* tab, Batch* b) {
    for (int k = 0; k < ENV_IRR_SAMPLES; ++k) b->w[k] = 1.0f;
    const int size = job->size;
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            const EnvVec3 N = cubemap_dir_from_texel(job->face, col, row, size);
            EnvVec3 T, B;
            build_basis(N, &T, &B);
            frame_directions(tab, ENV_IRR_SAMPLES, T, B, N, b);
            float acc[4];
            gather(job->src, b, ENV_IRR_SAMPLES, acc);
            float* o = job->out + (static_cast<size_t>(row) * size + col) * 3;
            const float inv = 1.0f / static_cast<float>(ENV_IRR_SAMPLES);
            o[0] = acc[0] * inv;
            o[1] = acc[1] * inv;
            o[2] = acc[2] * inv;
        }
    }
}

void run_prefilter(const EnvJob* job, const FrameTable* tab, Batch* b) {
    const int size = job->size, n = ENV_PREFILTER_SAMPLES;
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            const EnvVec3 N = cubemap_dir_from_texel(job->face, col, row, size);
            EnvVec3 T, B;
            build_basis(N, &T, &B);
            frame_directions(tab, n, T, B, N, b);  // half vectors
            float wsum = 0.0f;
            for (int k = 0; k < n; ++k) {
                const float hx = b->x[k], hy = b->y[k], hz = b->z[k];
                const float d = N.x * hx + N.y * hy + N.z * hz;  // V = N
                const float lx = 2.0f * d * hx - N.x, ly = 2.0f * d * hy - N.y, lz = 2.0f * d * hz - N.z;
                // Reflection of N about a unit H: unit again.
                const float x = lx, y = ly, z = lz;
                const float nl = N.x * x + N.y * y + N.z * z;
                const float w = nl > 0.0f ? nl : 0.0f;
                b->x[k] = x;
                b->y[k] = y;
                b->z[k] = z;
                b->w[k] = w;
                wsum += w;
            }
            float acc[4];
            gather(job->src, b, n, acc);
            float* o = job->out + (static_cast<size_t>(row) * size + col) * 3;
            const bool any = wsum > 0.0f;
            o[0] = any ? acc[0] / wsum : 0.0f;
            o[1] = any ? acc[1] / wsum : 0.0f;
            o[2] = any ? acc[2] / wsum : 0.0f;
        }
    }
}

}  // namespace

void env_job_run(const EnvJob* job) {
    if (!job || !job->src || !job->out || job->size <= 0) return;
    static thread_local Batch batch;
    FrameTable tab;
    if (job->kind == ENV_JOB_IRRADIANCE) {
        irradiance_table(&tab);
        run_irradiance(job, &tab, &batch);
    } else {
        ggx_table(job->roughness > 0.001f ? job->roughness : 0.001f, &tab);
        run_prefilter(job, &tab, &batch);
    }
}
