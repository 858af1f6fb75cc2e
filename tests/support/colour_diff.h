// Colour differences as a viewer sees them: CIEDE2000 between sRGB display
// code values (0..1), through Little CMS's sRGB profile and Lab.
#pragma once

#include <vector>

struct DeStats {
    double mean = 0.0, max = 0.0;
    int count = 0;
};

// Per pixel: `a` and `b` hold `count` RGB triples of display codes.
std::vector<double> de2000_srgb(const float* a, const float* b, int count);
DeStats de2000_stats(const std::vector<double>& de);
