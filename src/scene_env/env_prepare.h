// The CPU half of image-based lighting: the convolution source, the
// spherical-harmonic projection and the irradiance and prefiltered cube faces
// computed by EnvJobs on worker threads. No GL: testable and measurable
// without a window.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    ENV_SOURCE_MAX_WIDTH = 512,   // the source is reduced to about this width
    // Irradiance is a sum over every texel of a source level at most 256
    // wide (not a sampling), so it is computed on small faces and enlarged:
    // it is smooth.
    ENV_IRR_COMPUTE_SIZE = 64,
    ENV_IRR_SIZE = 128,
    ENV_IRR_SOURCE_MAX_WIDTH = 256,
    ENV_IRR_SAMPLES = 512,        // the former sampled irradiance (kind 0)
    ENV_PREFILTER_LEVELS = 8,
    ENV_PREFILTER_BASE = 128,     // level m is (128 >> m) square
    ENV_PREFILTER_SAMPLES = 64,   // the former single-level prefilter (kind 1)
    // Below ENV_PREFILTER_SUM_ROUGHNESS (level 0, the near-mirror):
    // filtered importance sampling, 256 GGX samples per texel, each read from
    // the source level whose texels cover about its share of the lobe, so a
    // small bright source is spread over the lobe instead of hit or missed.
    // Rougher levels sum the lobe over every texel of the irradiance level.
    ENV_PREFILTER_FILTERED_SAMPLES = 256,
    // Level 4 (8 x 8 faces) is the roughest the shading reads: level m holds
    // roughness min(m / 4, 1). Smaller levels repeat roughness 1 and only
    // complete the mip chain; at 1 x 1 a face is one flat colour.
    ENV_PREFILTER_SMOOTH_LEVEL = 4,
    ENV_SOURCE_LEVELS_MAX = 16,
    // Work split of the convolution runs: row bands of faces, so that up to
    // 16 workers all have work (48 irradiance jobs, 156 prefilter jobs).
    ENV_IRR_BAND_ROWS = 8,
    ENV_PREFILTER_BAND_TEXELS = 1024,
    ENV_BAND_MIN_ROWS = 8,
};
// Levels added to each filtered sample's. The usual +1 (overlapping
// footprints for few samples) blurred a smooth sky by up to 0.01 more than
// the lobe at 256 samples, which overlap well enough at +0.
#define ENV_PREFILTER_LOD_BIAS 0.0f
// From this roughness on, the lobe is wide enough for the sum over the
// irradiance level's texels (exact, no samples): levels 1 and rougher.
#define ENV_PREFILTER_SUM_ROUGHNESS 0.25f
// The latitude term at most (a texel 8 times smaller): nearer the poles a
// coarser level would blur across the whole cap.
#define ENV_PREFILTER_LAT_MAX 1.5f
// Values above this are counted in the source line (no longer clamped).
#define ENV_INDIRECT_CLAMP 10.0f

// Kinds 2 and 3 are what the player prepares. Kinds 0 and 1 are the former
// methods (512 cosine samples; 64 GGX samples from the full-size source),
// kept for the tests that show the new ones closer to the integral and for
// the benchmark's same-run comparison.
enum EnvJobKind {
    ENV_JOB_IRRADIANCE_SAMPLED = 0,
    ENV_JOB_PREFILTER_SAMPLED = 1,
    ENV_JOB_IRRADIANCE = 2,
    ENV_JOB_PREFILTER = 3,
};

// The convolution source: the decoded map reduced by block means to at most
// about 512 texels of width, at full range (the sun included).
struct EnvSource {
    float* rgb;      // width x height x 3, rows from the top
    int32_t width, height;
    float* padded;   // level 0 of `pyramid` below:
                     // (width + 2) x (height + 2) x 4 (RGB and a 1): one
                     // wrapped column on each side, one repeated row above
                     // and below, so a bilinear lookup needs no wrap or
                     // clamp; the 1 sums the lookup's weights
    int32_t clipped; // channel values above ENV_INDIRECT_CLAMP
    // Halvings (solid-angle-weighted 2 x 2 means) in the padded layout
    // above, level 0 first (padded
    // points at level 0); level k is level_w[k] x level_h[k] texels starting
    // level_off[k] floats into pyramid.
    float* pyramid;
    int32_t levels;
    int32_t level_w[ENV_SOURCE_LEVELS_MAX], level_h[ENV_SOURCE_LEVELS_MAX];
    int32_t level_off[ENV_SOURCE_LEVELS_MAX];
    // The terms of the sums over a level (irradiance, rough prefilter
    // levels), 7 arrays of irr_count floats (a multiple of 8, zero-padded):
    // unit direction (x, y, z), solid angle, red, green, blue.
    float* irr_terms;
    int32_t irr_count;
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
// Prints the reduction line (only when W > 512) and the line counting the
// values above ENV_INDIRECT_CLAMP.
// False when memory runs out (nothing to free then).
bool env_source_build(const float* image, int w, int h, EnvSource* out);
void env_source_free(EnvSource* s);

// Order-2 SH projection of the source in double precision: 27 floats, red
// then green then blue, basis order 1, y, z, x, xy, yz, 3z^2-1, xz, x^2-y^2.
// Prints the "  SH2 projection" line.
void env_sh_project(const EnvSource* s, float sh[27]);

// Computes one job. Irradiance (kind 2): sum over every texel of the
// irradiance level of radiance x max(N.L, 0) x solid angle, divided by the
// sum of max(N.L, 0) x solid angle. Prefilter (kind 3), view = N: from
// roughness 0.25 the same sum with weight D(H) max(N.L, 0) x solid angle;
// below it the N.L-weighted mean of 256 GGX samples at max(roughness,
// 0.001), each a trilinear read of the source pyramid at the level of its
// share of the lobe (filtered importance sampling: lod = 0.5 log2(solid
// angle of the sample / solid angle of the texel)).
// Former kinds: 0, cosine-weighted mean of 512 samples; 1, GGX-weighted mean
// of 64 samples of level 0.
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
// Runs every job once on min(demo_worker_count(), count) threads (at least
// one) and returns when all are done; returns the number of threads used.
int env_pool_run(EnvJob* jobs, int count);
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
// level m of (128 >> m)^2 texels for roughness env_prefilter_roughness(m)
// (malloc'ed); null when memory runs out.
float* env_prefilter_faces(const EnvSource* s);
float env_prefilter_roughness(int level);
// Floats before level m, face f in that layout (m = levels gives the total).
size_t env_prefilter_offset(int level, int face);
