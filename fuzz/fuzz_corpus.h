// What the fuzz targets share for seeding: a corpus directory given on the
// command line is seeded only when it holds nothing yet, so a corpus grown by
// earlier runs is never overwritten.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <string>

inline bool fuzz_dir_is_empty(const char* path) {
    DIR* d = opendir(path);
    if (!d) return false;
    int entries = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++entries;
    closedir(d);
    return entries == 0;
}

// False when the file cannot be written whole.
inline bool fuzz_write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// JSON text nested `depth` levels deep (`open` repeated, a 0, `close`
// repeated): the seeds that take the importer's readers to their nesting
// limit and far past it.
inline std::string fuzz_nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "0";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}
