/*
 * Looks up, opens, reads, writes and syncs files, once over POSIX calls and once over Win32 and
 * the C runtime, with _WIN32 choosing the half that is compiled. Status queries by path or
 * descriptor all end in a PlatformStat that is reset first, so a failed query leaves it reading as
 * missing. platform_open_regular yields a plain descriptor that the other calls take and that
 * platform_close must release. Failures come back as errno codes, through an error pointer, as the
 * return value or in errno itself, depending on the call.
 */
#include "platform/platform_file.h"

#include <cerrno>
#include <cstdio>

#ifndef _WIN32
// ---- POSIX ------------------------------------------------------------------
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

// Kinds other than file, directory and link all become PLATFORM_OTHER. The link case can only
// arise from lstat, because stat and fstat report on the target.
void fill(const struct stat& s, PlatformStat* st) {
    st->kind = S_ISREG(s.st_mode)   ? PLATFORM_REGULAR
               : S_ISDIR(s.st_mode) ? PLATFORM_DIRECTORY
               : S_ISLNK(s.st_mode) ? PLATFORM_LINK
                                    : PLATFORM_OTHER;
    st->size = static_cast<int64_t>(s.st_size);
    // Widened to 64 bits before multiplying, so the product does not overflow a narrower time_t.
    // For example, 2 s and 5 ns give 2000000005.
    st->mtime_ns = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
}

// Shared tail of the three POSIX status calls, which pass the system call's result as `rc` and its
// buffer by reference. When `rc` is nonzero the buffer was never filled in, so `s` may be read
// only after the check.
bool status(int rc, const struct stat& s, PlatformStat* st, int* error) {
    *st = PlatformStat{};
    if (rc != 0) {
        if (error) *error = errno;
        return false;
    }
    fill(s, st);
    return true;
}

// The process's umask without changing it: umask() can only be read by
// setting it, which would race with other threads creating files.
mode_t current_umask(void) {
    // -1 means not read yet. Threads that arrive together may each read the file, but they store
    // the same kind of plain integer and nothing else depends on it, so relaxed ordering is
    // enough.
    static std::atomic<int> cached{-1};
    const int known = cached.load(std::memory_order_relaxed);
    if (known >= 0) return static_cast<mode_t>(known);
    // Used when /proc cannot be opened or has no Umask line.
    mode_t mask = 022;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            unsigned value = 0;
            // The blank in the format matches any run of white space, including the tab the kernel
            // writes, and %o reads octal: "Umask: 0022" gives 022.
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

}  // namespace

bool platform_stat(const char* path, PlatformStat* st, int* error) {
    struct stat s;
    return status(stat(path, &s), s, st, error);
}

bool platform_lstat(const char* path, PlatformStat* st, int* error) {
    struct stat s;
    return status(lstat(path, &s), s, st, error);
}

bool platform_fstat(int fd, PlatformStat* st) {
    struct stat s;
    return status(fstat(fd, &s), s, st, nullptr);
}

PlatformOpen platform_open_regular(const char* path, int* fd, int64_t* size, int* error) {
    *fd = -1;
    *size = 0;
    // With O_NONBLOCK, opening a FIFO for reading returns at once even without a writer. O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int f = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f < 0) {
        if (error) *error = errno;
        // ENOTDIR counts as missing too: in "a/b", `a` exists but is a file, so there can be no
        // `b`.
        return errno == ENOENT || errno == ENOTDIR ? PLATFORM_OPEN_MISSING : PLATFORM_OPEN_FAILED;
    }
    struct stat st;
    // Asks the descriptor, not the path, so the kind and size belong to the file actually opened
    // even if the path has been replaced since.
    if (fstat(f, &st) != 0) {
        // Saved before close, which may overwrite errno.
        if (error) *error = errno;
        close(f);
        return PLATFORM_OPEN_FAILED;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        close(f);
        return PLATFORM_OPEN_NOT_REGULAR;
    }
    // Regular files never block; the flag only mattered for the open.
    const int flags = fcntl(f, F_GETFL);
    if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    *fd = f;
    *size = static_cast<int64_t>(st.st_size);
    return PLATFORM_OPEN_OK;
}

FILE* platform_fopen(const char* path, const char* mode) { return fopen(path, mode); }

// Loops because one read may return fewer bytes than asked: for 10 bytes, a read of 4 is followed
// by a request for the other 6 at data + 4. An error after some progress still returns -1, and the
// partial count is lost.
int64_t platform_read(int fd, void* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(data) + got, size - got);
        // Interrupted before any byte moved, so the same request is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

int64_t platform_write(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // A write that makes no progress ends the loop instead of spinning; the caller sees a
        // count below `size`.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Unlike platform_read, this makes one successful call at most, so the count may be short before
// the end of the file. A caller needing every byte must loop and advance `offset` itself.
int64_t platform_pread(int fd, void* data, size_t size, int64_t offset) {
    ssize_t n;
    do {
        n = pread(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t platform_pwrite(int fd, const void* data, size_t size, int64_t offset) {
    ssize_t n;
    do {
        n = pwrite(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

// Not retried on EINTR: Linux has already released the descriptor by then, and a second close
// could hit one that another thread just opened.
int platform_close(int fd) { return close(fd) == 0 ? 0 : errno; }
int platform_sync(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int platform_set_mode(int fd, int mode) {
    // fchmod ignores the umask, so it is applied here by hand: 0666 with a umask of 022 becomes
    // 0644.
    return fchmod(fd, static_cast<mode_t>(mode) & ~current_umask()) == 0 ? 0 : errno;
}

#else
// ---- Windows ----------------------------------------------------------------
#include <fcntl.h>
#include <io.h>

#include "platform/platform_wide.h"

namespace {

int64_t filetime_ns(FILETIME t) {
    // 100 ns ticks since 1601.
    const int64_t ticks = (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // Moves the zero point from 1601 to 1970 and then scales ticks to nanoseconds. A time 10000000
    // ticks past the subtracted constant gives 1000000000, one second.
    return (ticks - 116444736000000000LL) * 100;
}

// Common body of platform_stat and platform_lstat, which differ only in `follow`. A path that
// cannot be widened is reported as ENOENT.
bool attributes(const char* path, bool follow, PlatformStat* st, int* error) {
    *st = PlatformStat{};
    PlatformWide wide(path);
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!wide.text || !GetFileAttributesExW(wide.text, GetFileExInfoStandard, &a)) {
        if (error) *error = wide.text ? platform_errno_from(GetLastError()) : ENOENT;
        return false;
    }
    const bool link = (a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The link test comes first because a link to a directory carries both the reparse and the
    // directory attribute.
    st->kind = !follow && link ? PLATFORM_LINK
               : (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLATFORM_DIRECTORY
                                                                 : PLATFORM_REGULAR;
    st->size = (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    st->mtime_ns = filetime_ns(a.ftLastWriteTime);
    return true;
}

// Borrows the handle; the descriptor still owns it, so it must not be closed here. A bad
// descriptor gives INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool platform_stat(const char* path, PlatformStat* st, int* error) { return attributes(path, true, st, error); }
bool platform_lstat(const char* path, PlatformStat* st, int* error) { return attributes(path, false, st, error); }

bool platform_fstat(int fd, PlatformStat* st) {
    *st = PlatformStat{};
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // Pipes and consoles have no file information to query, so they succeed as PLATFORM_OTHER with
    // size and time left at 0.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        st->kind = PLATFORM_OTHER;
        return true;
    }
    if (!GetFileInformationByHandle(h, &info)) {
        errno = platform_errno_from(GetLastError());
        return false;
    }
    st->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLATFORM_DIRECTORY : PLATFORM_REGULAR;
    st->size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    st->mtime_ns = filetime_ns(info.ftLastWriteTime);
    return true;
}

PlatformOpen platform_open_regular(const char* path, int* fd, int64_t* size, int* error) {
    *fd = -1;
    *size = 0;
    PlatformWide wide(path);
    if (!wide.text) return PLATFORM_OPEN_MISSING;
    // Shared for writing and deleting: the authoring tool replaces files
    // while the player has them open.
    const HANDLE h = CreateFileW(wide.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken before the attribute query below, which would replace the thread's last error.
        const DWORD code = GetLastError();
        // A directory is refused by the open itself, as access denied.
        const DWORD attr = GetFileAttributesW(wide.text);
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return PLATFORM_OPEN_NOT_REGULAR;
        if (error) *error = platform_errno_from(code);
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? PLATFORM_OPEN_MISSING
                                                                           : PLATFORM_OPEN_FAILED;
    }
    LARGE_INTEGER bytes;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &bytes)) {
        CloseHandle(h);
        return PLATFORM_OPEN_NOT_REGULAR;
    }
    // On success the descriptor takes over the handle, and closing the descriptor closes both. On
    // failure the handle is still ours, hence the CloseHandle below. _O_BINARY turns off line-end
    // translation, so byte counts match the file's size.
    const int f = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (f < 0) {
        if (error) *error = EMFILE;
        CloseHandle(h);
        return PLATFORM_OPEN_FAILED;
    }
    *fd = f;
    *size = bytes.QuadPart;
    return PLATFORM_OPEN_OK;
}

FILE* platform_fopen(const char* path, const char* mode) {
    PlatformWide wide(path);
    wchar_t wide_mode[16];
    // The mode has to be widened as well, since _wfopen takes both arguments as wide strings.
    if (!wide.text || !platform_widen(mode, wide_mode, 16)) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide.text, wide_mode);
}

int64_t platform_read(int fd, void* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        // _read takes an unsigned count but returns an int, so each request is capped at 1 GiB to
        // keep the result positive. A 2.5 GiB read goes as 1, 1 and 0.5 GiB.
        const size_t want = size - got < (1u << 30) ? size - got : (1u << 30);
        const int n = _read(fd, static_cast<char*>(data) + got, static_cast<unsigned>(want));
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

int64_t platform_write(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // Same 1 GiB cap as in platform_read, for the same int result.
        const size_t want = size - done < (1u << 30) ? size - done : (1u << 30);
        const int n = _write(fd, static_cast<const char*>(data) + done, static_cast<unsigned>(want));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t platform_pread(int fd, void* data, size_t size, int64_t offset) {
    // The OVERLAPPED carries the 64-bit offset in two halves: 5 GiB (5368709120) becomes
    // OffsetHigh 1 and Offset 1073741824.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    // Larger requests are cut to 1 GiB, so the count may be short even in the middle of a file.
    const DWORD want = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
    if (ReadFile(handle_of(fd), data, want, &n, &at)) return n;
    // A read starting at or past the end fails with this code when an offset is given; it becomes
    // 0, as pread reports it.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = platform_errno_from(GetLastError());
    return -1;
}

// A single WriteFile with the offset split as in platform_pread; at most 1 GiB is written, so
// callers must check the count.
int64_t platform_pwrite(int fd, const void* data, size_t size, int64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
    if (WriteFile(handle_of(fd), data, want, &n, &at)) return n;
    errno = platform_errno_from(GetLastError());
    return -1;
}

int platform_close(int fd) { return _close(fd) == 0 ? 0 : errno; }
int platform_sync(int fd) { return _commit(fd) == 0 ? 0 : errno; }
int platform_set_mode(int, int) { return 0; }

#endif
