// --dumplua: everything the executable carries, written to the current
// directory, with the scripts that start the development player on it.
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "main/embedded_assets.h"
#include "main/offline.h"
#include "platform/platform_win.h"
#include "scripting/scripting.h"

namespace {

// One file whole, or a line on stderr saying why not.
bool write_file(const char* path, const void* data, size_t len, int mode) {
    int error = 0;
    if (file_write_whole(path, data, len, mode, &error)) return true;
    fprintf(stderr, "  Failed to write %s: %s\n", path, file_out_reason(error));
    return false;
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

int offline_extract(const char* program) {
    printf("Dumping embedded data to current directory...\n");
    int failed = 0;
    int count = scripting_dump_embedded(".", &failed);
    const auto tally = [&](bool written) { ++(written ? count : failed); };
    tally(write_blob("scene.demo", embedded_demo(), 0644));
    tally(write_blob("scene.ogg", embedded_music(), 0644));
    const EmbeddedBlob dev = embedded_devrel();
    if (dev.size > 0) tally(write_blob(platform_dev_exe_name(), dev, 0755));
    tally(write_text("run_dev.bat", RUN_DEV_BAT, 0644));
    if (platform_wants_shell_launcher()) tally(write_text("run_dev.sh", RUN_DEV_SH, 0755));
    if (failed > 0) {
        // Every failure was named above; the files written are whole.
        fprintf(stderr, "Extracted %d files; %d could not be written.\n", count, failed);
        return 1;
    }
    printf("Extracted %d files.\n", count);
    // A command that works here: the launch script when the development
    // executable came out (it runs that), else this player on the files.
    if (dev.size > 0 && platform_wants_shell_launcher()) {
        printf("Run: ./run_dev.sh  (starts ./%s, the development player)\n", platform_dev_exe_name());
    } else if (dev.size > 0) {
        printf("Run: run_dev.bat  (starts %s, the development player)\n", platform_dev_exe_name());
    } else {
        printf("Run: %s --lua .\n", program);
    }
    return 0;
}
