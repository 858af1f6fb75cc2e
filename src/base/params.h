// The tunable parameters of the development tuner, declared once: their
// names, defaults and ranges, and the tuner's pairs (the parameter on the
// mouse's X axis and the one on its Y axis). The scripts read this table
// through nivra_param_info and nivra_param_pair and keep the current values;
// the host counts and lists them.
#pragma once

enum { PARAM_COUNT = 9, PARAM_PAIR_COUNT = 9 };

struct ParamInfo {
    const char* name;
    double value;  // default
    double min, max;
};

constexpr ParamInfo PARAMS[PARAM_COUNT] = {
    {"exposure", 1.0, 0.05, 3.0},      {"ibl_diffuse", 1.0, 0.0, 3.0}, {"ibl_specular", 1.0, 0.0, 3.0},
    {"saturation", 1.0, 0.0, 2.0},     {"contrast", 1.0, 0.5, 2.5},    {"gamma", 1.0, 1.0, 3.0},
    {"roughness_bias", 0.0, -0.5, 0.5}, {"env_bg_exposure", 1.0, 0.0, 5.0}, {"f0_scale", 1.0, 0.0, 3.0},
};

constexpr int PARAM_PAIRS[PARAM_PAIR_COUNT][2] = {
    {0, 3}, {1, 2}, {4, 5}, {6, 8}, {7, 0}, {0, 4}, {3, 5}, {1, 6}, {2, 8},
};
