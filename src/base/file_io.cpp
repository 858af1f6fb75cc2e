/*
 * Writes files through a temporary sibling that is renamed over the target, and reads regular
 * files whole into memory. An output passes through begin, any number of writes, then commit, or
 * close first and commit later when several files are staged. FileOut carries the state between
 * these calls: the descriptor, the temporary name still to be removed, and the first error, which
 * makes the later steps refuse. Input goes through file_in_open, which checks the file type before
 * file_in_read allocates and reads.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes that writes may still take, shared by every FileOut in the process; -1 means no limit.
std::atomic<long long> g_bytes_allowed{-1};

// The process's umask without changing it: umask() can only be read by
// setting it, which would race with other threads creating files.
mode_t current_umask(void) {
    // The umask is looked up once and kept, so a later change of it in the process goes unnoticed.
    // Two threads racing here merely repeat the lookup.
    static std::atomic<int> cached{-1};
    const int known = cached.load(std::memory_order_relaxed);
    if (known >= 0) return static_cast<mode_t>(known);
    // Used when /proc cannot be opened or has no Umask line.
    mode_t mask = 022;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        fclose(f);
    }
    cached.store(static_cast<int>(mask), std::memory_order_relaxed);
    return mask;
}

// Takes `n` bytes from the test budget; false when it is spent.
bool budget_allows(size_t n) {
    // A request is granted whole or not at all: with 10 bytes left, asking for 12 empties the
    // budget and fails, so later non-empty writes fail too. When another thread changes the count
    // first, the exchange reloads `left` and the loop decides again.
    long long left = g_bytes_allowed.load(std::memory_order_relaxed);
    while (left >= 0) {
        const long long want = static_cast<long long>(n);
        if (want > left) {
            g_bytes_allowed.store(0, std::memory_order_relaxed);
            return false;
        }
        if (g_bytes_allowed.compare_exchange_weak(left, left - want, std::memory_order_relaxed)) return true;
    }
    return true;
}

// Keeps the first error, since later ones are often just its consequences. A zero code becomes EIO
// so that a failure can't look like success.
void fail(FileOut* out, int error) {
    if (out->error == 0) out->error = error ? error : EIO;
}

}  // namespace

void file_out_limit_bytes(long long allowed) { g_bytes_allowed.store(allowed < 0 ? -1 : allowed); }

bool file_out_begin(FileOut* out, const char* path, int mode) {
    out->fd = -1;
    out->error = 0;
    out->mode = mode;
    out->tmp[0] = '\0';
    out->path[0] = '\0';
    const size_t len = path ? strlen(path) : 0;
    if (len == 0 || len >= sizeof out->path) {
        out->error = len ? ENAMETOOLONG : ENOENT;
        return false;
    }
    memcpy(out->path, path, len + 1);
    // A directory in the way would only refuse the rename at the very end,
    // after every byte was written (and, for outputs of several files, after
    // others were already renamed into place). A device, FIFO or socket is
    // never replaced: the rename would swap a system's /dev/null for a file.
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        out->error = S_ISDIR(st.st_mode) ? EISDIR : FILE_OUT_NOT_REGULAR;
        return false;
    }
    // "<dir>/.<name>.XXXXXX": hidden, and never taken for the target.
    const char* slash = strrchr(path, '/');
    // The directory part keeps its slash: "out/a.bin" gives length 4 and the template
    // "out/.a.bin.XXXXXX"; a bare "a.bin" gives 0 and ".a.bin.XXXXXX". Staying in the target's
    // directory matters because rename cannot cross filesystems.
    const size_t dir_len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const int n = snprintf(out->tmp, sizeof out->tmp, "%.*s.%s.XXXXXX", static_cast<int>(dir_len), path,
                           path + dir_len);
    // A path ending in a slash leaves no file name after the directory, so it is reported as a
    // directory.
    if (n < 0 || n >= static_cast<int>(sizeof out->tmp) || path[dir_len] == '\0') {
        out->error = path[dir_len] == '\0' ? EISDIR : ENAMETOOLONG;
        out->tmp[0] = '\0';
        return false;
    }
    out->fd = mkostemp(out->tmp, O_CLOEXEC);
    if (out->fd < 0) {
        out->error = errno;
        // Nothing was created, so the name is cleared to keep file_out_abort from unlinking it.
        out->tmp[0] = '\0';
        return false;
    }
    return true;
}

bool file_out_write(FileOut* out, const void* data, size_t size) {
    if (out->fd < 0 || out->error) return false;
    if (!budget_allows(size)) {
        fail(out, ENOSPC);
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(out->fd, p, size);
        // An interrupted write is retried, and a short one continues from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a full disk; looping on it might never end.
        if (n <= 0) {
            fail(out, n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool file_out_close(FileOut* out, bool sync) {
    // Already closed: a staged file still has its temporary name and reports its earlier result,
    // which lets commit follow close. Without a name there was never a file to close.
    if (out->fd < 0) {
        if (!out->tmp[0]) fail(out, EBADF);
        return out->error == 0;
    }
    // fchmod ignores the umask, so it is applied by hand: mode 0666 with umask 022 gives 0644.
    // Until here the file has the owner-only permissions mkostemp gave it.
    if (!out->error && fchmod(out->fd, static_cast<mode_t>(out->mode) & ~current_umask()) != 0) fail(out, errno);
    if (!out->error && sync && fsync(out->fd) != 0) fail(out, errno);
    // A full disk shows up at the close as often as at a write.
    if (close(out->fd) != 0) fail(out, errno);
    // Cleared even when close failed, because the descriptor must not be closed a second time; its
    // number may already belong to another file.
    out->fd = -1;
    return out->error == 0;
}

bool file_out_commit(FileOut* out, bool sync) {
    if (file_out_close(out, sync) && rename(out->tmp, out->path) != 0) fail(out, errno);
    if (out->error) {
        file_out_abort(out);
        return false;
    }
    // The temporary name no longer exists after the rename, so a later abort must find nothing to
    // unlink.
    out->tmp[0] = '\0';
    return true;
}

void file_out_abort(FileOut* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
    if (out->tmp[0]) unlink(out->tmp);
    out->tmp[0] = '\0';
}

bool file_write_whole(const char* path, const void* data, size_t size, int mode, int* error) {
    FileOut out;
    bool ok = file_out_begin(&out, path, mode);
    ok = ok && file_out_write(&out, data, size);
    ok = ok && file_out_commit(&out, false);
    if (!ok) file_out_abort(&out);
    if (error) *error = ok ? 0 : out.error;
    return ok;
}

FileInResult file_in_open(const char* path, int* fd, size_t* size, int* error) {
    *fd = -1;
    *size = 0;
    if (error) *error = 0;
    const int f = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f < 0) {
        if (error) *error = errno;
        // A path component that is not a directory also means the file cannot exist, hence ENOTDIR
        // counts as missing.
        return errno == ENOENT || errno == ENOTDIR ? FILE_IN_MISSING : FILE_IN_UNREADABLE;
    }
    struct stat st;
    if (fstat(f, &st) != 0) {
        if (error) *error = errno;
        close(f);
        return FILE_IN_UNREADABLE;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        close(f);
        return FILE_IN_NOT_REGULAR;
    }
    // Regular files never block; the flag only mattered for the open.
    const int flags = fcntl(f, F_GETFL);
    if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    *fd = f;
    *size = static_cast<size_t>(st.st_size);
    return FILE_IN_OK;
}

FileInResult file_in_read(const char* path, size_t max_size, uint8_t** data, size_t* size, int* error) {
    *data = nullptr;
    *size = 0;
    int fd = -1;
    size_t want = 0;
    const FileInResult opened = file_in_open(path, &fd, &want, error);
    if (opened != FILE_IN_OK) return opened;
    if (want > max_size) {
        close(fd);
        return FILE_IN_TOO_LARGE;
    }
    // The extra byte holds the terminating zero and keeps an empty file from asking malloc for 0
    // bytes, whose null result would look like lack of memory.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(want + 1));
    if (!bytes) {
        close(fd);
        return FILE_IN_NO_MEMORY;
    }
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd, bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && error) *error = errno;
        // End of file before `want` bytes means the file shrank. `error` then stays 0, and
        // file_in_reason falls back to "cannot be read".
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got < want) {
        free(bytes);
        return FILE_IN_UNREADABLE;
    }
    bytes[want] = 0;
    *data = bytes;
    *size = want;
    return FILE_IN_OK;
}

const char* file_out_reason(int error) {
    if (error == FILE_OUT_NOT_REGULAR) return "not a regular file";
    return strerror(error ? error : EIO);
}

const char* file_in_reason(FileInResult result, int error) {
    switch (result) {
        case FILE_IN_OK: return "ok";
        case FILE_IN_MISSING: return "no such file";
        case FILE_IN_NOT_REGULAR: return "not a regular file";
        case FILE_IN_TOO_LARGE: return "too large";
        case FILE_IN_NO_MEMORY: return "out of memory";
        case FILE_IN_UNREADABLE: break;
    }
    return error ? strerror(error) : "cannot be read";
}
