// Loading a demo file into the one Demo record, unloading and reloading it.
#pragma once

#include <cstddef>

struct Demo;

// progress: called with values in 0..1 while loading; may be null.
typedef void (*DemoProgressFn)(float progress);

bool demo_load_with_progress(Demo* demo, const char* path, DemoProgressFn progress);
// The same load without a loading screen.
bool demo_load(Demo* demo, const char* path);
// Loads from bytes in memory; the demo's path stays empty (no reload).
bool demo_load_from_memory(Demo* demo, const void* bytes, size_t size, DemoProgressFn progress);
// Reloads in place when the file at demo->path changed. True when it reloaded.
bool demo_check_reload(Demo* demo, DemoProgressFn progress);
// Returns the record to the Empty state; harmless when already empty.
void demo_unload(Demo* demo);
