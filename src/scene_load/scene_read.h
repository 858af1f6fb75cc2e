// One scene record of the demo file into a Scene.
#pragma once

#include <cstdint>

#include "base/demo.h"
#include "scene_load/demo_stream.h"

// Reads scene record `index` into *scene (zeroed first), using the demo's
// pools as they stand for geometry, textures and environment maps. dm19: the
// file carries the triplanar material block. On failure (an out-of-range mesh
// index, or the stream running out) everything the scene took is released
// and false is returned.
bool demo_read_scene(DemoStream* s, const Demo* demo, Scene* scene, uint32_t index, bool dm19);
