// Vertex animation as the demo file stores it, made one frame at a time (a
// skinned character's animation as floats would not fit in memory): the
// encoding is chosen per mesh as the smallest of the file's compact forms
// whose decoded values stay within the error limits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"

// Frame `f` (0-based row) into pos and nrm, V x 3 floats each: the offsets
// from the rest shape and the normals as the player stores them (n x 0.5 + 0.5).
using ImpVatFrame = std::function<void(int f, float* pos, float* nrm)>;

struct ImpVatLimits {
    double pos_fraction = 0.0025;  // largest position error, as a fraction of the animated bounding size
    double nrm_deg = 3.0;          // largest angle between a decoded and an exact normal
};

// One encoding tried: its stored size (both streams) and largest errors.
struct ImpVatTry {
    std::string encoding;
    size_t bytes = 0;
    double pos_error = 0.0, nrm_error_deg = 0.0;
    bool every_frame = false;  // measured on every frame, else on sample windows and scaled
    bool chosen = false;
};

// What the encoding saw: the box of the rest shape plus the offsets over
// every frame (the animated bounds), and the position limit it implied.
struct ImpVatResult {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    double size = 0.0;       // diagonal of that box
    double pos_limit = 0.0;  // size x pos_fraction
    std::vector<ImpVatTry> tried;  // every encoding measured, in order
};

// Encodes V vertices (rest shape `rest`, V x 3) over F frames into out
// (coded streams, mode and parameter set). False only when no encoding keeps
// within the limits (the most exact one is stored then; the caller decides).
bool imp_vat_encode(int V, int F, const float* rest, const ImpVatFrame& frame, const ImpVatLimits& lim,
                    DwVat* out, ImpVatResult* res);

