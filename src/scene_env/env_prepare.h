// The CPU half of image-based lighting: the convolution source, the
// spherical-harmonic projection and the irradiance and prefiltered cube faces
// computed by EnvJobs on worker threads. No GL: testable and measurable
// without a window.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    ENV_SOURCE_MAX_WIDTH = 512,   // the source is reduced to about this width
    ENV_IRR_COMPUTE_SIZE = 256,   // irradiance faces are convolved at this size
    ENV_IRR_SIZE = 512,           // and enlarged to this one
    ENV_IRR_SAMPLES = 512,
    ENV_PREFILTER_LEVELS = 8,
    ENV_PREFILTER_BASE = 128,     // level m is (128 >> m) square
    ENV_PREFILTER_SAMPLES = 64,
};
#define ENV_INDIRECT_CLAMP 10.0f

enum EnvJobKind { ENV_JOB_IRRADIANCE = 0, ENV_JOB_PREFILTER = 1 };

// The convolution source: the decoded map reduced by block means to at most
// about 512 texels of width, every channel clamped to 10.
struct EnvSource {
    float* rgb;      // width x height x 3, rows from the top
    int32_t width, height;
    float* padded;   // (width + 2) x (height + 2) x 4: one wrapped column on
                     // each side, one repeated row above and below, so a
                     // bilinear lookup needs no wrap or clamp
    int32_t clipped; // channel values that were above the clamp
};

// One convolution task: a cube face at one size, writing size x size x 3
// floats (rows in upload order) into out, which the caller owns.
struct EnvJob {
    int32_t kind;
    int32_t mip;
    int32_t face;
    int32_t size;
    float roughness;
    const EnvSource* src;
    float* out;
};

// Builds the source from the decoded W x H image (3 floats per texel).
// Prints the reduction line (only when W > 512) and the clamp line.
// False when memory runs out (nothing to free then).
bool env_source_build(const float* image, int w, int h, EnvSource* out);
void env_source_free(EnvSource* s);

// Order-2 SH projection of the source in double precision: 27 floats, red
// then green then blue, basis order 1, y, z, x, xy, yz, 3z^2-1, xz, x^2-y^2.
// Prints the "  SH2 projection" line.
void env_sh_project(const EnvSource* s, float sh[27]);

// Computes one job (irradiance: cosine-weighted mean of 512 samples;
// prefilter: GGX-weighted mean of 64 samples at max(roughness, 0.001)).
void env_job_run(const EnvJob* job);
// Runs every job once on min(demo_worker_count(), count) threads (at least
// one) and returns when all are done; returns the number of threads used.
int env_pool_run(EnvJob* jobs, int count);

// The six irradiance faces at ENV_IRR_COMPUTE_SIZE, consecutively
// (6 x 256 x 256 x 3 floats, malloc'ed); null when memory runs out.
float* env_irradiance_faces(const EnvSource* s);
// Enlarges six n x n faces to 2n x 2n with the Lanczos-3 filter (columns wrap
// within a face row, rows clamp). Returns a malloc'ed buffer or null.
float* env_irradiance_enlarge(const float* faces, int n);

// The prefiltered cube, all levels: level-major, faces +X..-Z within a level,
// level m of (128 >> m)^2 texels (malloc'ed); null when memory runs out.
float* env_prefilter_faces(const EnvSource* s);
// Floats before level m, face f in that layout (m = levels gives the total).
size_t env_prefilter_offset(int level, int face);
