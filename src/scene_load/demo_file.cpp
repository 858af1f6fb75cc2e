#include "scene_load/demo_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform_file.h"

// Opening does not block (a FIFO would wait for a writer forever), and no
// more than the size fstat reported is read (a device such as /dev/zero
// never ends).
bool demo_file_read(const char* path, DemoFileBytes* out) {
    out->data = nullptr;
    out->size = 0;
    int fd = -1;
    int64_t file_size = 0;
    const PlatformOpen opened = platform_open_regular(path, &fd, &file_size, nullptr);
    if (opened == PLATFORM_OPEN_NOT_REGULAR) fprintf(stderr, "demo_load: '%s' is not a regular file\n", path);
    if (opened != PLATFORM_OPEN_OK) return false;
    const size_t size = static_cast<size_t>(file_size);
    uint8_t* data = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!data) {
        fprintf(stderr, "demo_load: no memory for the %zu bytes of '%s'\n", size, path);
        platform_close(fd);
        return false;
    }
    const int64_t n = platform_read(fd, data, size);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    platform_close(fd);
    if (got < size) {
        fprintf(stderr, "demo_load: '%s' shrank while it was read (%zu of %zu bytes)\n", path, got, size);
        free(data);
        return false;
    }
    out->data = data;
    out->size = size;
    return true;
}
