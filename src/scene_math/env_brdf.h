// The environment BRDF of the split-sum specular term: for roughness r and
// N.V, the scale A and bias B of F0 in the GGX lobe's directional albedo
// (f0 A + B), with the Smith masking of the GGX distribution (separable,
// exact G1) and Schlick's Fresnel. Integrated once, at first use, on a
// midpoint grid over the half vector: its polar angle through the GGX
// inverse CDF at xi = 1 - (1 - t)^3 (which spreads points into the lobe's
// long tail, where grazing views take their light), its azimuth over half
// the circle (the lobe is symmetric about the plane of N and V).
// ENV_BRDF_STEPS x ENV_BRDF_STEPS / 2 points per table entry.
#pragma once

enum {
    ENV_BRDF_NV = 64,     // columns: N.V = (i / 63)^2, so grazing angles get most of them
    ENV_BRDF_ROUGH = 32,  // rows: roughness (j / 31)^2: the steep part lies at small roughness
    ENV_BRDF_STEPS = 64,
    ENV_BRDF_STEPS_MAX = 1024,  // finer grids are cut to this
};

// A and B at one point on a steps x steps / 2 grid (steps even, at least
// 2). N.V is used as max(N.V, 0.001).
void env_brdf_integrate(float roughness, float ndotv, int steps, float* a, float* b);
// The table, row-major (rows: roughness, columns: N.V), A and B
// interleaved: ENV_BRDF_ROUGH x ENV_BRDF_NV x 2 floats. Computed on the
// first call (on worker threads), then shared; never null.
const float* env_brdf_table(void);
// Bilinear lookup in the table as the shader makes it: texel centres at the
// nodes above, so the coordinates are the square roots of N.V and roughness.
void env_brdf_lookup(const float* table, float roughness, float ndotv, float* a, float* b);
