// Read-only mappings of whole files. Only for files the player wrote itself
// and replaces by rename, never in place: a mapped file that shrinks under
// the reader ends the process (SIGBUS).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformMap {
    const uint8_t* data = nullptr;
    size_t size = 0;
    void* view = nullptr;  // what the system unmaps
};

// Maps a non-empty regular file; its pages are read in at once where the
// system offers that. False (map left empty) otherwise.
bool platform_map_read(const char* path, PlatformMap* map);
// Harmless on an empty map; empties it.
void platform_unmap(PlatformMap* map);
