// Files and paths, the one place the host reaches the operating system for
// them. Paths are UTF-8 everywhere in the host; the Windows side widens them
// at the call. Descriptors are the C runtime's ints on both systems. Errors
// are errno codes (Windows errors are mapped onto the nearest one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum PlatformKind {
    PLATFORM_MISSING = 0,
    PLATFORM_REGULAR,
    PLATFORM_DIRECTORY,
    PLATFORM_LINK,   // only from platform_lstat
    PLATFORM_OTHER,  // device, FIFO, socket
};

struct PlatformStat {
    int kind;          // PlatformKind
    int64_t size;      // bytes, for a regular file
    int64_t mtime_ns;  // modification time, nanoseconds since 1970 (0 when unknown)
};

// Status of `path` (links followed; platform_lstat reports a link itself).
// False with *error set (when given) and st->kind PLATFORM_MISSING when the
// path cannot be looked at.
bool platform_stat(const char* path, PlatformStat* st, int* error);
bool platform_lstat(const char* path, PlatformStat* st, int* error);
// Of an open descriptor: false with errno set.
bool platform_fstat(int fd, PlatformStat* st);

enum PlatformOpen {
    PLATFORM_OPEN_OK = 0,
    PLATFORM_OPEN_MISSING,      // no such file or directory
    PLATFORM_OPEN_NOT_REGULAR,  // a directory, FIFO, device or socket
    PLATFORM_OPEN_FAILED,       // *error says why
};

// Opens a regular file for reading without ever blocking in the open (a
// FIFO would wait for a writer forever); other kinds are refused. On
// PLATFORM_OPEN_OK *fd reads normally and *size is the file's size.
PlatformOpen platform_open_regular(const char* path, int* fd, int64_t* size, int* error);

// fopen for a UTF-8 path (on Windows the C library's own fopen would read it
// in the local code page).
FILE* platform_fopen(const char* path, const char* mode);

// Whole reads and writes: retried when interrupted; the count done, or -1
// with errno set. A read returns less than asked only at the end.
int64_t platform_read(int fd, void* data, size_t size);
int64_t platform_write(int fd, const void* data, size_t size);
// At an offset, leaving the file position alone.
int64_t platform_pread(int fd, void* data, size_t size, int64_t offset);
int64_t platform_pwrite(int fd, const void* data, size_t size, int64_t offset);
// 0, or an errno code.
int platform_close(int fd);
int platform_sync(int fd);
// Gives the file `mode` less the process's umask (POSIX permissions; a no-op
// on Windows, whose files carry no such bits).
int platform_set_mode(int fd, int mode);

// A new private file from `templ`, whose last six characters are "XXXXXX"
// and are replaced (mkstemp): the descriptor, or -1 with errno set.
int platform_temp_file(char* templ);
// A new private directory from `templ` as above (mkdtemp): false with errno.
bool platform_temp_dir(char* templ);
// Renames `from` over `to`, replacing it in one step: 0 or an errno code.
int platform_rename_replace(const char* from, const char* to);
// Removes a file: 0 or an errno code.
int platform_remove(const char* path);
// Creates one directory level (0755 on POSIX): 0, or an errno code (EEXIST
// when something is already there).
int platform_mkdir(const char* path);
// 0 when the process may write the file (or, for a directory, create files
// in it); else an errno code.
int platform_check_writable(const char* path, bool directory);

// The length of the directory part of `path`, through its last separator
// ('/', and on Windows also '\\'); 0 when there is none.
size_t platform_dir_length(const char* path);

// The running executable's own path, the working directory: false when the
// answer does not fit in `cap` bytes or cannot be had.
bool platform_executable_path(char* out, size_t cap);
bool platform_current_dir(char* out, size_t cap);
long platform_process_id(void);
// True when standard output is a terminal (not a pipe or file).
bool platform_stdout_is_terminal(void);
