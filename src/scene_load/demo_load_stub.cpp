// Placeholder until the reader lands: every load leaves the demo empty.
#include "scene_load/demo_load.h"

bool demo_load_with_progress(Demo*, const char*, DemoProgressFn) { return false; }
bool demo_load_from_memory(Demo*, const void*, size_t, DemoProgressFn) { return false; }
bool demo_check_reload(Demo*, DemoProgressFn) { return false; }
void demo_unload(Demo*) {}
