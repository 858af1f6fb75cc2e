// A demo file read whole into memory. Demo files are never mapped: the
// authoring tool rewrites them in place while the development player runs,
// and a mapping of a file that shrinks kills the reader (SIGBUS) on whichever
// thread touches it. The player's loader and the inspector read through here.
#pragma once

#include <cstddef>
#include <cstdint>

struct DemoFileBytes {
    uint8_t* data;  // malloc'ed; free() it
    size_t size;
};

// Reads a regular file whole. False (nothing to free) when it cannot be
// opened, is not a regular file (a FIFO, a device, a directory: a line on
// stderr says so), memory runs out, or it shrinks while it is read; a file
// that grows meanwhile is read up to its size at open.
bool demo_file_read(const char* path, DemoFileBytes* out);
