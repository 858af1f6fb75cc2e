// Whether the decoded-asset caches next to the demo file are in use. The
// development build turns them on at startup; the release build never does.
#pragma once

void scene_cache_set_enabled(bool enabled);
bool scene_cache_enabled(void);
