/*
 * Measures colour differences by converting both sets of display codes to Lab and taking CIEDE2000
 * pair by pair, then reduces the list to its mean and maximum.
 */
#include "colour_diff.h"

#include <lcms2.h>

#include <algorithm>

namespace {

std::vector<cmsCIELab> to_lab(const float* rgb, int count) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<cmsCIELab> out(size_t(count > 0 ? count : 0));
    std::vector<float> clipped(rgb, rgb + size_t(out.size()) * 3);
    // Works on a copy, so the caller's codes stay as they are and values outside 0..1 compare as
    // the nearest end.
    for (float& v : clipped) v = std::min(std::max(v, 0.0f), 1.0f);
    if (t && count > 0) cmsDoTransform(t, clipped.data(), out.data(), cmsUInt32Number(count));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return out;
}

}  // namespace

std::vector<double> de2000_srgb(const float* a, const float* b, int count) {
    std::vector<cmsCIELab> la = to_lab(a, count), lb = to_lab(b, count);
    std::vector<double> de(la.size());
    for (size_t i = 0; i < de.size(); ++i) de[i] = cmsCIE2000DeltaE(&la[i], &lb[i], 1.0, 1.0, 1.0);
    return de;
}

DeStats de2000_stats(const std::vector<double>& de) {
    DeStats s;
    for (double d : de) {
        s.mean += d;
        s.max = std::max(s.max, d);
    }
    s.count = int(de.size());
    // An empty list keeps mean and max at 0 instead of dividing by zero; differences 1 and 3 give
    // mean 2, max 3.
    if (s.count) s.mean /= s.count;
    return s;
}
