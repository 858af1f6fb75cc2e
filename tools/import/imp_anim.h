// glTF animation channels, sampled at any time: linear (rotations by slerp),
// step and cubic-spline interpolation, held before the first and after the
// last key.
#pragma once

#include <string>
#include <vector>

#include "imp_gltf.h"

// Node translation, rotation, scale, morph weights; a camera's field of view
// (perspective yfov, or orthographic ymag, the half height).
enum ImpPath { IMP_PATH_T = 0, IMP_PATH_R = 1, IMP_PATH_S = 2, IMP_PATH_W = 3, IMP_PATH_FOV = 4 };
enum ImpInterp { IMP_LINEAR = 0, IMP_STEP = 1, IMP_CUBIC = 2 };

struct ImpChannel {
    int node = -1;                 // -1 for a camera channel
    int camera = -1;               // IMP_PATH_FOV: the glTF camera
    bool ortho = false;            // IMP_PATH_FOV: the values are ymag
    ImpPath path = IMP_PATH_T;
    ImpInterp interp = IMP_LINEAR;
    int comps = 0;                 // values per key (3, 4, or the morph target count)
    std::vector<float> times;      // seconds, ascending
    std::vector<float> values;     // keys x comps (x 3 for cubic: in-tangent, value, out-tangent)
};

struct ImpAnimation {
    std::vector<ImpChannel> channels;
    double tmin = 0.0, tmax = 0.0;
    bool any = false;  // at least one channel with keys
};

// The channels of one animation: the one called `name`, else the one whose
// index `name` spells, or the first when `name` is empty (a note names the
// others),
// with the file's pointer channels (`pointers`, may be null) that animate a
// camera's field of view. False with a message on unknown names,
// out-of-range indices or sizes that do not match.
bool imp_read_animation(const tinygltf::Model& m, const std::vector<ImpPointerChannel>* pointers,
                        const std::string& name, ImpAnimation* out);

// The channel's value at `time` seconds into out[comps].
void imp_sample_channel(const ImpChannel& ch, double time, double* out);
