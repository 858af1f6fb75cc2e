// The blobs the release executable carries: the demo file, the music and the
// development build. Each is a pair of exported symbols marking its first byte
// and the byte after its end; a build without one has an empty blob.
#pragma once

#include <cstddef>

struct EmbeddedBlob {
    const unsigned char* data;
    size_t size;
};

EmbeddedBlob embedded_demo(void);
EmbeddedBlob embedded_music(void);
EmbeddedBlob embedded_devrel(void);
