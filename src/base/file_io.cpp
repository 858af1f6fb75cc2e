/*
 * Replaces files by way of a temporary file and reads regular files whole, on top of the platform
 * calls. An output goes through begin, its writes, an optional close, then commit or abort;
 * FileOut carries the descriptor, the temporary name and the first error from step to step. Once
 * an error is set, writes are refused and commit turns into an abort. Reading checks the size
 * against the caller's limit before it allocates. The only state shared between outputs is the
 * test byte budget.
 */
#include "base/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_file.h"

namespace {

// Bytes still allowed; negative means no limit, which skips the loop in budget_allows.
std::atomic<long long> g_bytes_allowed{-1};

// Takes `n` bytes from the test budget; false when it is spent.
bool budget_allows(size_t n) {
    long long left = g_bytes_allowed.load(std::memory_order_relaxed);
    while (left >= 0) {
        const long long want = static_cast<long long>(n);
        // A write that does not fit spends the whole budget, so smaller ones after it fail too:
        // with 10 allowed, a write of 6 leaves 4, and the next 6 is refused and leaves 0.
        if (want > left) {
            g_bytes_allowed.store(0, std::memory_order_relaxed);
            return false;
        }
        // A failed exchange reloads `left`, so the next pass tests the current budget.
        if (g_bytes_allowed.compare_exchange_weak(left, left - want, std::memory_order_relaxed)) return true;
    }
    return true;
}

// Keeps the first error, since later ones are often its consequences; a code of 0 becomes EIO so
// that a failure can't look like success.
void fail(FileOut* out, int error) {
    if (out->error == 0) out->error = error ? error : EIO;
}

// `code` from a platform call: 0 for success.
void fail_if(FileOut* out, int code) {
    if (code != 0) fail(out, code);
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
    PlatformStat st;
    // lstat looks at a link itself, not at what it points to, so a link passes here whatever its
    // target is.
    if (platform_lstat(path, &st, nullptr) && st.kind != PLATFORM_REGULAR && st.kind != PLATFORM_LINK) {
        out->error = st.kind == PLATFORM_DIRECTORY ? EISDIR : FILE_OUT_NOT_REGULAR;
        return false;
    }
    // "<dir>/.<name>.XXXXXX": hidden, and never taken for the target.
    const size_t dir_len = platform_dir_length(path);
    const int n = snprintf(out->tmp, sizeof out->tmp, "%.*s.%s.XXXXXX", static_cast<int>(dir_len), path,
                           path + dir_len);
    // An empty name after the directory part means the path ends in a separator. For "a/b.txt" the
    // pattern is "a/.b.txt.XXXXXX".
    if (n < 0 || n >= static_cast<int>(sizeof out->tmp) || path[dir_len] == '\0') {
        out->error = path[dir_len] == '\0' ? EISDIR : ENAMETOOLONG;
        out->tmp[0] = '\0';
        return false;
    }
    out->fd = platform_temp_file(out->tmp);
    if (out->fd < 0) {
        out->error = errno;
        // With no file created, the name is cleared so that a later abort has nothing to remove.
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
    const int64_t n = platform_write(out->fd, data, size);
    // A short write without an error code is reported as a full disk.
    if (n < 0 || static_cast<size_t>(n) < size) {
        fail(out, n < 0 ? errno : ENOSPC);
        return false;
    }
    return true;
}

bool file_out_close(FileOut* out, bool sync) {
    // Already closed: the earlier outcome is returned, which lets commit follow a separate close.
    // No temporary name either means that nothing was begun, hence EBADF.
    if (out->fd < 0) {
        if (!out->tmp[0]) fail(out, EBADF);
        return out->error == 0;
    }
    // The mode is set through the descriptor, before the sync and while it is still open.
    if (!out->error) fail_if(out, platform_set_mode(out->fd, out->mode));
    if (!out->error && sync) fail_if(out, platform_sync(out->fd));
    // A full disk shows up at the close as often as at a write.
    fail_if(out, platform_close(out->fd));
    out->fd = -1;
    return out->error == 0;
}

bool file_out_commit(FileOut* out, bool sync) {
    if (file_out_close(out, sync)) fail_if(out, platform_rename_replace(out->tmp, out->path));
    if (out->error) {
        file_out_abort(out);
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it makes a later abort do
    // nothing.
    out->tmp[0] = '\0';
    return true;
}

void file_out_abort(FileOut* out) {
    if (out->fd >= 0) platform_close(out->fd);
    out->fd = -1;
    if (out->tmp[0]) platform_remove(out->tmp);
    out->tmp[0] = '\0';
}

bool file_write_whole(const char* path, const void* data, size_t size, int mode, int* error) {
    FileOut out;
    bool ok = file_out_begin(&out, path, mode);
    ok = ok && file_out_write(&out, data, size);
    ok = ok && file_out_commit(&out, false);
    // Harmless after a failed begin or commit, as both leave no descriptor and no name; out.error
    // survives it for the caller.
    if (!ok) file_out_abort(&out);
    if (error) *error = ok ? 0 : out.error;
    return ok;
}

FileInResult file_in_open(const char* path, int* fd, size_t* size, int* error) {
    *fd = -1;
    *size = 0;
    if (error) *error = 0;
    int64_t bytes = 0;
    switch (platform_open_regular(path, fd, &bytes, error)) {
        case PLATFORM_OPEN_OK: break;
        case PLATFORM_OPEN_MISSING: return FILE_IN_MISSING;
        case PLATFORM_OPEN_NOT_REGULAR: return FILE_IN_NOT_REGULAR;
        case PLATFORM_OPEN_FAILED: return FILE_IN_UNREADABLE;
    }
    *size = static_cast<size_t>(bytes);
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
        platform_close(fd);
        return FILE_IN_TOO_LARGE;
    }
    // The extra byte holds the closing zero and keeps the request above zero for an empty file.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(want + 1));
    if (!bytes) {
        platform_close(fd);
        return FILE_IN_NO_MEMORY;
    }
    const int64_t got = platform_read(fd, bytes, want);
    // Saved before the close, which may change errno.
    if (got < 0 && error) *error = errno;
    platform_close(fd);
    if (got < 0 || static_cast<size_t>(got) < want) {
        free(bytes);
        return FILE_IN_UNREADABLE;
    }
    bytes[want] = 0;
    *data = bytes;
    *size = want;
    return FILE_IN_OK;
}

const char* file_out_reason(int error) {
    // This code is not an errno, so strerror would have no text for it.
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
