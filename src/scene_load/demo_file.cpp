#include "scene_load/demo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Opening does not block (a FIFO would wait for a writer forever), and no
// more than the size fstat reported is read (a device such as /dev/zero
// never ends).
bool demo_file_read(const char* path, DemoFileBytes* out) {
    out->data = nullptr;
    out->size = 0;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        fprintf(stderr, "demo_load: '%s' is not a regular file\n", path);
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    uint8_t* data = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!data) {
        fprintf(stderr, "demo_load: no memory for the %zu bytes of '%s'\n", size, path);
        close(fd);
        return false;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got < size) {
        fprintf(stderr, "demo_load: '%s' shrank while it was read (%zu of %zu bytes)\n", path, got, size);
        free(data);
        return false;
    }
    out->data = data;
    out->size = size;
    return true;
}
