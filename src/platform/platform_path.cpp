/*
 * Splits paths, makes temporary files and directories, renames, removes and checks paths, and
 * answers a few questions about the running process. The POSIX half is mostly thin wrappers that
 * turn a failed call into its errno. The Windows half widens each path first and maps Win32 errors
 * to errno codes, and it builds its own temporary names: is_template checks the pattern,
 * fill_template writes a candidate, and creation itself tells whether the name was free.
 */
#include "platform/platform_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Remembers the position just past each separator, so the last one wins: "a/b.txt" gives 2, "/x"
// gives 1 and "b.txt" gives 0. The separator is included, so a file name can be appended directly
// to that prefix.
size_t platform_dir_length(const char* path) {
    size_t len = 0;
    for (size_t i = 0; path[i]; ++i) {
#ifdef _WIN32
        if (path[i] == '\\') len = i + 1;
#endif
        if (path[i] == '/') len = i + 1;
    }
    return len;
}

#ifndef _WIN32
// ---- POSIX ------------------------------------------------------------------
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// mkostemp is used for its flag argument: O_CLOEXEC is set as the file is created, leaving no
// moment when another thread's fork and exec could inherit the descriptor.
int platform_temp_file(char* templ) { return mkostemp(templ, O_CLOEXEC); }
bool platform_temp_dir(char* templ) { return mkdtemp(templ) != nullptr; }
int platform_rename_replace(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }
int platform_remove(const char* path) { return unlink(path) == 0 ? 0 : errno; }
int platform_mkdir(const char* path) { return mkdir(path, 0755) == 0 ? 0 : errno; }

int platform_check_writable(const char* path, bool directory) {
    // Creating an entry in a directory needs search permission as well as write permission, hence
    // X_OK.
    return access(path, directory ? W_OK | X_OK : W_OK) == 0 ? 0 : errno;
}

bool platform_executable_path(char* out, size_t cap) {
    if (cap < 2) return false;
    const ssize_t n = readlink("/proc/self/exe", out, cap - 1);
    // readlink cuts a long result silently and adds no terminator, so a completely filled buffer
    // is treated as cut off. With `cap` 16 it may store 15 bytes; 14 is the longest result
    // accepted, and the terminator then goes at out[n].
    if (n <= 0 || static_cast<size_t>(n) >= cap - 1) return false;
    out[n] = '\0';
    return true;
}

bool platform_current_dir(char* out, size_t cap) { return getcwd(out, cap) != nullptr; }
long platform_process_id(void) { return static_cast<long>(getpid()); }
bool platform_stdout_is_terminal(void) { return isatty(STDOUT_FILENO) == 1; }

#else
// ---- Windows ----------------------------------------------------------------
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/platform_wide.h"

namespace {

// True when `templ` ends in the six X's that fill_template replaces.
bool is_template(const char* templ) {
    const size_t len = strlen(templ);
    // The length test must come first, or `len - 6` would wrap for a short string.
    return len >= 6 && strcmp(templ + len - 6, "XXXXXX") == 0;
}

// Replaces the last six characters of `templ` with a fresh pattern, `attempt`
// mixed in.
void fill_template(char* templ, unsigned attempt) {
    // Needs at least six characters, which callers establish with is_template.
    const size_t len = strlen(templ);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The counter varies over time, the process id between processes and `attempt` between
    // retries. The arithmetic is unsigned, so overflow simply wraps.
    unsigned long long v = static_cast<unsigned long long>(now.QuadPart) * 6364136223846793005ULL +
                           GetCurrentProcessId() * 1442695040888963407ULL + attempt * 2654435761ULL;
    for (size_t i = len - 6; i < len; ++i) {
        // Writes `v` in base 36, lowest digit first: 37 gives 'b', then 'b', then four times 'a'.
        templ[i] = digits[v % 36];
        v /= 36;
    }
}

}  // namespace

int platform_temp_file(char* templ) {
    // Checked once: the first attempt overwrites the X's.
    const bool fillable = is_template(templ);
    for (unsigned attempt = 0; fillable && attempt < 100; ++attempt) {
        fill_template(templ, attempt);
        PlatformWide wide(templ);
        if (!wide.text) break;
        // Deletable while open, as on POSIX: a capture given up removes its
        // file while the encoder thread may still write to it.
        const HANDLE h = CreateFileW(wide.text, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // CREATE_NEW fails if the name exists, so checking and creating are one step and two
            // processes cannot both get the same file. A taken name just leads to the next
            // attempt.
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            errno = platform_errno_from(code);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            // The descriptor never took the handle over, so the handle is closed and the new file
            // removed. errno is set last so that neither call can disturb it, and the -1 in `fd`
            // is returned below.
            CloseHandle(h);
            DeleteFileW(wide.text);
            errno = EMFILE;
        }
        return fd;
    }
    // Reached when the template lacks its six X's, when the path cannot be widened or when all 100
    // names were taken.
    errno = EINVAL;
    return -1;
}

bool platform_temp_dir(char* templ) {
    const bool fillable = is_template(templ);
    for (unsigned attempt = 0; fillable && attempt < 100; ++attempt) {
        fill_template(templ, attempt);
        PlatformWide wide(templ);
        if (!wide.text) break;
        // Fails if the name already exists, so success means this call made the directory.
        if (CreateDirectoryW(wide.text, nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = platform_errno_from(GetLastError());
            return false;
        }
    }
    errno = EINVAL;
    return false;
}

int platform_rename_replace(const char* from, const char* to) {
    PlatformWide a(from), b(to);
    if (!a.text || !b.text) return ENOENT;
    // Without MOVEFILE_REPLACE_EXISTING an existing target would make the move fail, unlike POSIX
    // rename. MOVEFILE_WRITE_THROUGH holds the return until the move has reached the disk.
    return MoveFileExW(a.text, b.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : platform_errno_from(GetLastError());
}

int platform_remove(const char* path) {
    PlatformWide wide(path);
    if (!wide.text) return ENOENT;
    return DeleteFileW(wide.text) ? 0 : platform_errno_from(GetLastError());
}

int platform_mkdir(const char* path) {
    PlatformWide wide(path);
    if (!wide.text) return ENOENT;
    return CreateDirectoryW(wide.text, nullptr) ? 0 : platform_errno_from(GetLastError());
}

// Decides from the attributes alone, without opening the file; a path that does not exist returns
// the mapped error.
int platform_check_writable(const char* path, bool directory) {
    PlatformWide wide(path);
    if (!wide.text) return ENOENT;
    const DWORD attr = GetFileAttributesW(wide.text);
    if (attr == INVALID_FILE_ATTRIBUTES) return platform_errno_from(GetLastError());
    // A directory's read-only flag does not stop new files in it.
    return !directory && (attr & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
}

bool platform_executable_path(char* out, size_t cap) {
    // Widening an empty string only serves to obtain the wide buffer, which the system call then
    // fills.
    PlatformWide wide("");
    if (!wide.text) return false;
    const DWORD n = GetModuleFileNameW(nullptr, wide.text, PLATFORM_WIDE_CAP);
    // A truncated name is reported as the full buffer size, so reaching the capacity counts as
    // failure.
    if (n == 0 || n >= PLATFORM_WIDE_CAP) return false;
    return platform_narrow(wide.text, out, static_cast<int>(cap));
}

bool platform_current_dir(char* out, size_t cap) {
    PlatformWide wide("");
    if (!wide.text) return false;
    const DWORD n = GetCurrentDirectoryW(PLATFORM_WIDE_CAP, wide.text);
    // When the buffer is too small this call returns the size it needs, which is also at or above
    // the capacity.
    if (n == 0 || n >= PLATFORM_WIDE_CAP) return false;
    return platform_narrow(wide.text, out, static_cast<int>(cap));
}

long platform_process_id(void) { return static_cast<long>(GetCurrentProcessId()); }
bool platform_stdout_is_terminal(void) { return _isatty(_fileno(stdout)) != 0; }

#endif
