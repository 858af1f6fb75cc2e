/*
 * One process-wide flag, off until the setter turns it on.
 */
#include "scene_cache/cache_switch.h"

static bool g_cache_enabled;

void scene_cache_set_enabled(bool enabled) { g_cache_enabled = enabled; }
bool scene_cache_enabled(void) { return g_cache_enabled; }
