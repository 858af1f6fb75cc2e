// The per-instance record every instanced draw reads: one layout shared by
// the host code that fills records, the vertex arrays that read them and (as
// the offsets table of scripts/batcher.lua, checked against this one by a
// test) the frame scripts.
#pragma once

enum {
    // Current model matrix, 16 floats, column-major.
    INSTANCE_MODEL = 0,
    // Base colour, RGBA.
    INSTANCE_COLOR = 16,
    // Previous model matrix: rows 0, 1 and 2 of its upper 3x4 part, 4 floats each.
    INSTANCE_PREV_ROWS = 20,
    INSTANCE_STRIDE_FLOATS = 32,
    INSTANCE_STRIDE_BYTES = INSTANCE_STRIDE_FLOATS * 4,
    // The vertex attribute location of the record's first four floats; each
    // further four floats take the next location.
    INSTANCE_FIRST_LOCATION = 8,
};
