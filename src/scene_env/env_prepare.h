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
    // Work split of the convolution runs: row bands of faces, so that up to
    // 16 workers all have work (96 irradiance jobs, 156 prefilter jobs).
    ENV_IRR_BAND_ROWS = 16,
    ENV_PREFILTER_BAND_TEXELS = 1024,
    ENV_BAND_MIN_ROWS = 8,
};
#define ENV_INDIRECT_CLAMP 10.0f

enum EnvJobKind { ENV_JOB_IRRADIANCE = 0, ENV_JOB_PREFILTER = 1 };

// The convolution source: the decoded map reduced by block means to at most
// about 512 texels of width, every channel clamped to 10.
struct EnvSource {
    float* rgb;      // width x height x 3, rows from the top
    int32_t width, height;
    float* padded;   // (width + 2) x (height + 2) x 4 (RGB and a 1): one
                     // wrapped column on each side, one repeated row above
                     // and below, so a bilinear lookup needs no wrap or
                     // clamp; the 1 sums the lookup's weights
    int32_t clipped; // channel values that were above the clamp
};

// One convolution task: a band of rows of a cube face at one size. out is
// the whole face, size x size x 3 floats (rows in upload order), owned by the
// caller; the job writes rows row_begin .. row_begin + row_count - 1 only, or
// every row when row_count is 0. Bands of one face can run on different
// workers at once.
struct EnvJob {
    int32_t kind;
    int32_t mip;
    int32_t face;
    int32_t size;
    float roughness;
    const EnvSource* src;
    float* out;
    int32_t row_begin;
    int32_t row_count;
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

// The convolution kernels: baseline x86-64 (any machine) or AVX2 with FMA,
// chosen at run time from the processor unless forced. Both give the same
// values within float rounding; each always gives the same values.
enum EnvConvolvePath { ENV_PATH_AUTO = 0, ENV_PATH_BASELINE = 1, ENV_PATH_AVX2 = 2 };
bool env_convolve_path_available(int path);
// Forces a path (ENV_PATH_AUTO returns to the processor's choice); false,
// changing nothing, when this build or processor lacks it.
bool env_convolve_force_path(int path);
// The path the next job will take.
int env_convolve_path(void);
// Runs every job on min(demo_worker_count(), count) threads (at least one)
// and returns when all are done.
void env_pool_run(EnvJob* jobs, int count);
// At most n workers for the runs above (0: no limit beyond the usual rule).
// For measuring how the preparation scales.
void env_pool_set_max_workers(int n);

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
