// Shape animation: which geometry key a scene draw shows at a frame, the
// geometry blended between two neighbouring keys, and the previous-frame
// shape fed to location 5 for motion blur. Main thread, GL context current
// (the process-wide scratch buffers rely on it).
#pragma once

#include "base/demo.h"

enum { SHAPE_BLEND_MIN_CAPACITY = 1024 };

// The key to draw at `frame`: one of the draw's geom_keys, or its blended key
// (uploaded into the draw's own buffers); null when it has no geometry keys.
// A repeat of the last evaluated frame returns the same key with no GL work.
const GeomKey* mesh_active_geom_key(SceneMesh* mesh, float frame);
// Writes the shape at prev_frame into the previous-position buffer of a draw
// that has blended before. True when it wrote.
bool mesh_upload_prev_geom_key(SceneMesh* mesh, float prev_frame);
