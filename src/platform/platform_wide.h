// Windows only: the host's UTF-8 paths as the wide strings the system calls
// take, and the system's errors as errno codes.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstdlib>

enum { PLATFORM_WIDE_CAP = 32768 };  // the longest path Windows takes

// False when `utf8` is not valid UTF-8 or does not fit in `cap` wide chars.
inline bool platform_widen(const char* utf8, wchar_t* out, int cap) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, cap);
    return n > 0;
}

inline bool platform_narrow(const wchar_t* wide, char* out, int cap) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, cap, nullptr, nullptr);
    return n > 0;
}

inline int platform_errno_from(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        default: return EIO;
    }
}

// A heap buffer for one widened path: 64 KiB is too much for a worker's stack.
struct PlatformWide {
    wchar_t* text = nullptr;
    explicit PlatformWide(const char* utf8) {
        text = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * PLATFORM_WIDE_CAP));
        if (text && (!utf8 || !platform_widen(utf8, text, PLATFORM_WIDE_CAP))) {
            free(text);
            text = nullptr;
        }
    }
    ~PlatformWide() { free(text); }
    PlatformWide(const PlatformWide&) = delete;
    PlatformWide& operator=(const PlatformWide&) = delete;
};

#endif
