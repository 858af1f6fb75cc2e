// Files in and out, for everything the programs read from or write to a
// user's disk.
//
// Out: a file is written whole or not at all. The bytes go to a private
// temporary file beside the target (mkstemp), through its descriptor only;
// every write and the close are checked; then the temporary file is renamed
// over the target. A symbolic link at the target is itself replaced, so the
// file it points to is never touched; any failure removes the temporary file
// and leaves the previous target as it was.
//
// In: a file is opened without blocking (a FIFO would wait for a writer
// forever) and must be a regular file; no more than the size it had when it
// was opened is read (a device such as /dev/zero never ends).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    FILE_PATH_CAP = 4096,
    // FileOut.error when the target is a device, FIFO or socket (never
    // replaced); outside errno's range.
    FILE_OUT_NOT_REGULAR = 100000,
};

// ---- out --------------------------------------------------------------------

struct FileOut {
    int fd = -1;                 // the temporary file; -1 when none is open
    int error = 0;               // the first errno met, 0 while all is well
    int mode = 0;                // permissions the file gets (less the umask)
    char tmp[FILE_PATH_CAP] = {};  // the temporary file's name; empty when none
    char path[FILE_PATH_CAP] = {}; // the target
};

// Creates the temporary file for `path`. False (errno-style code in
// out->error, nothing left on disk) when the name does not fit, the directory
// takes no new file, or a directory, device, FIFO or socket is at `path`.
bool file_out_begin(FileOut* out, const char* path, int mode);
// Appends bytes; a failure is kept in out->error and makes every later call
// fail too.
bool file_out_write(FileOut* out, const void* data, size_t size);
// Closes the temporary file (after fsync when `sync`) and gives it its mode,
// without renaming it yet: for outputs of several files that are all staged
// before any replaces its target. False on any failure so far or now (then
// call file_out_abort).
bool file_out_close(FileOut* out, bool sync);
// Closes the temporary file when still open (as file_out_close) and renames
// it over the target. False (temporary file removed, target
// untouched, out->error set) on any failure so far or now.
bool file_out_commit(FileOut* out, bool sync);
// Removes the temporary file; the target stays as it was. Safe to call twice.
void file_out_abort(FileOut* out);

// The three steps for bytes already in memory. `error`, when given, receives
// the errno-style code of a failure.
bool file_write_whole(const char* path, const void* data, size_t size, int mode, int* error);

// A short reason for FileOut.error: strerror, or "not a regular file".
const char* file_out_reason(int error);

// For tests: every write after the next `allowed` bytes fails as on a full
// disk (ENOSPC); a negative value restores normal writes.
void file_out_limit_bytes(long long allowed);

// ---- in ---------------------------------------------------------------------

enum FileInResult {
    FILE_IN_OK = 0,
    FILE_IN_MISSING,      // no such file
    FILE_IN_NOT_REGULAR,  // a directory, FIFO, device or socket
    FILE_IN_UNREADABLE,   // exists but cannot be opened or read (errno kept)
    FILE_IN_TOO_LARGE,    // larger than the caller's limit
    FILE_IN_NO_MEMORY,
};

// Opens `path` for reading without blocking. On FILE_IN_OK, *fd is open
// (blocking again for the reads) and *size is the file's size.
FileInResult file_in_open(const char* path, int* fd, size_t* size, int* error);

// Reads a regular file whole into malloc'ed memory (*data, free() it; one
// zero byte follows the data, not counted in *size). Files larger than
// `max_size` are refused. A file that shrinks while read is FILE_IN_UNREADABLE.
FileInResult file_in_read(const char* path, size_t max_size, uint8_t** data, size_t* size, int* error);

// A short reason for a result, for one-line messages.
const char* file_in_reason(FileInResult result, int error);
