// Releasing what a load built: every heap array through free(), every GL
// object through the installed upload step (none installed: names are 0).
// Each function leaves its record zeroed, so releasing twice is harmless.
#pragma once

#include "base/demo.h"

// One pool entry: every key's GL objects and cpu_vertices, the VAT textures,
// the key table.
void demo_free_shared_mesh(SharedMesh* mesh);
void demo_free_scalar_tracks(ScalarTrack* tracks, int32_t count);
void scene_unload(Scene* scene);
