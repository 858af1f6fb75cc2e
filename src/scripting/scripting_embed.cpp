// The embedded script and shader table: lookup by exact name, and writing the
// rows back to disk (--dumplua, and the one-off extraction to a temp dir).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"
#include "platform/platform_file.h"
#include "scripting/embedded_table.h"
#include "scripting/scripting.h"

namespace {
const int PATH_CAP = 512;
char g_extract_dir[PATH_CAP];
}  // namespace

const unsigned char* scripting_embedded_lookup(const char* path, size_t* len) {
    if (len) *len = 0;
    if (!path) return nullptr;
    for (int i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& row = embedded_files[i];
        if (row.first && strcmp(row.name, path) == 0) {
            if (len) *len = static_cast<size_t>(row.end - row.first);
            return row.first;
        }
    }
    return nullptr;
}

int scripting_dump_embedded(const char* dir, int* failed) {
    int written = 0;
    int ignored = 0;
    if (!failed) failed = &ignored;
    for (int i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& row = embedded_files[i];
        if (!row.first) continue;
        char path[PATH_CAP];
        // A cut path would name another file: such a row is not written.
        if (snprintf(path, sizeof path, "%s/%s", dir, row.name) >= static_cast<int>(sizeof path)) {
            fprintf(stderr, "  Failed to write %s/%s (path too long)\n", dir, row.name);
            ++*failed;
            continue;
        }
        // Only the last directory level is created ("scripts", "shaders").
        char parent[PATH_CAP];
        snprintf(parent, sizeof parent, "%s", path);
        char* cut = strrchr(parent, '/');
        if (!cut) cut = strrchr(parent, '\\');
        if (cut) {
            *cut = '\0';
            platform_mkdir(parent);
        }
        const size_t len = static_cast<size_t>(row.end - row.first);
        int error = 0;
        if (!file_write_whole(path, row.first, len, 0644, &error)) {
            fprintf(stderr, "  Failed to write %s: %s\n", path, file_out_reason(error));
            ++*failed;
            continue;
        }
        printf("  %s (%d bytes)\n", row.name, static_cast<int>(len));
        ++written;
    }
    return written;
}

// A private directory of its own (mkdtemp, mode 0700): a fixed name in a
// shared directory could be planted in advance or shared by two players.
const char* scripting_extract_embedded_temp(void) {
    if (g_extract_dir[0]) return g_extract_dir;
    const char* tmp = getenv("TEMP");
    if (!tmp) tmp = getenv("TMPDIR");
    if (!tmp) tmp = "/tmp";
    char base[PATH_CAP];
    const int n = snprintf(base, sizeof base, "%s/nivra_scripts_XXXXXX", tmp);
    if (n >= static_cast<int>(sizeof base) - static_cast<int>(sizeof "/scripts") || !platform_temp_dir(base)) {
        fprintf(stderr, "Cannot create a private directory for the embedded scripts in %s\n", tmp);
        return g_extract_dir;  // empty
    }
    scripting_dump_embedded(base, nullptr);
    // The length check above leaves room for "/scripts"; a cut path is none.
    if (snprintf(g_extract_dir, sizeof g_extract_dir, "%s/scripts", base) >= static_cast<int>(sizeof g_extract_dir)) {
        g_extract_dir[0] = '\0';
    }
    return g_extract_dir;
}
