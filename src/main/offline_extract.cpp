// --dumplua: everything the executable carries, written to the current
// directory, with the scripts that start the development player on it.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>

#include "main/embedded_assets.h"
#include "main/offline.h"
#include "scripting/scripting.h"

namespace {

#ifdef _WIN32
const char* const DEV_EXE = "nivra_dev.exe";
#else
const char* const DEV_EXE = "nivra_dev";
#endif

// Replaces `path` with `len` bytes; `mode` applies to a new file and, on
// POSIX, to an existing one too (an executable must stay executable).
bool write_file(const char* path, const void* data, size_t len, int mode) {
#ifdef _WIN32
    (void)mode;
    FILE* f = fopen(path, "wb");
#else
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    fchmod(fd, static_cast<mode_t>(mode));
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return false;
    }
#endif
    if (!f) return false;
    bool ok = len == 0 || fwrite(data, 1, len, f) == len;
    if (fclose(f) != 0) ok = false;
    return ok;
}

bool write_blob(const char* name, EmbeddedBlob blob, int mode) {
    if (!write_file(name, blob.data, blob.size, mode)) return false;
    printf("  %s (%d bytes)\n", name, static_cast<int>(blob.size));
    return true;
}

bool write_text(const char* name, const char* text, int mode) {
    if (!write_file(name, text, strlen(text), mode)) return false;
    printf("  %s\n", name);
    return true;
}

// The batch file, line by line as Windows wants it.
const char* const RUN_DEV_BAT =
    "@echo off\r\n"
    "if exist nivra_dev.exe (\r\n"
    "  nivra_dev.exe %*\r\n"
    ") else (\r\n"
    "  nivra.exe --lua . %*\r\n"
    ")\r\n";

// The same job for a POSIX shell: the development executable when it was
// extracted, else this player in development mode on the extracted files.
const char* const RUN_DEV_SH =
    "#!/bin/sh\n"
    "if [ -e ./nivra_dev ]; then\n"
    "  exec ./nivra_dev \"$@\"\n"
    "else\n"
    "  exec ./nivra --lua . \"$@\"\n"
    "fi\n";

}  // namespace

int offline_extract(void) {
    printf("Dumping embedded data to current directory...\n");
    int count = scripting_dump_embedded(".");
    if (write_blob("scene.demo", embedded_demo(), 0644)) ++count;
    if (write_blob("scene.ogg", embedded_music(), 0644)) ++count;
    const EmbeddedBlob dev = embedded_devrel();
    if (dev.size > 0 && write_blob(DEV_EXE, dev, 0755)) ++count;
    if (write_text("run_dev.bat", RUN_DEV_BAT, 0644)) ++count;
#ifndef _WIN32
    if (write_text("run_dev.sh", RUN_DEV_SH, 0755)) ++count;
#endif
    printf("Extracted %d files.\n", count);
#ifdef _WIN32
    printf("Run: nivra.exe --lua .  (or build nivra_devrel for a smaller asset-less exe)\n");
#else
    printf("Run: ./nivra --lua .  (or build nivra_devrel for a smaller asset-less exe)\n");
#endif
    return 0;
}
