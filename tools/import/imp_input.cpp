/*
 * Reads input files whole under a size cap, checks JSON nesting and music streams, and writes the
 * results. Both imp_read_input and the glTF reader's callbacks go through read_bounded, so the
 * same limit and refusals apply; the first prints its failure, the second appends it to the
 * reader's error string. Outputs take two passes, staging first and committing after.
 */
#include "imp_input.h"

#include <cstdlib>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>  // stb_vorbis_open_memory (implementation in libstb)

#include "base/file_io.h"
#include "platform/platform_file.h"
#include "imp.h"

namespace {

// `out` changes only on success, `why` only on failure. The buffer from file_in_read is copied,
// then released with free.
bool read_bounded(const std::string& path, std::vector<uint8_t>* out, std::string* why) {
    uint8_t* data = nullptr;
    size_t size = 0;
    int error = 0;
    const FileInResult r = file_in_read(path.c_str(), IMP_MAX_INPUT_BYTES, &data, &size, &error);
    if (r != FILE_IN_OK) {
        *why = file_in_reason(r, error);
        return false;
    }
    out->assign(data, data + size);
    free(data);
    return true;
}

// Works for either host byte order and for an unaligned `p`. Each byte is widened first, since
// p[3] << 24 as an int could reach the sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool fs_exists(const std::string& path, void*) {
    PlatformStat st;
    return platform_stat(path.c_str(), &st, nullptr);  // not opened: a FIFO would block
}

std::string fs_expand(const std::string& path, void*) { return path; }

bool fs_read(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
    std::string why;
    if (read_bounded(path, out, &why)) return true;
    if (err) *err += "cannot read '" + path + "': " + why + "\n";
    return false;
}

bool fs_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "the importer writes no files through the glTF reader\n";
    return false;
}

}  // namespace

bool imp_read_input(const std::string& path, const char* what, std::vector<uint8_t>* out) {
    std::string why;
    if (read_bounded(path, out, &why)) return true;
    imp_error("cannot read %s '%s': %s", what, path.c_str(), why.c_str());
    return false;
}

// One pass, no recursion: only brackets outside strings count.
int imp_json_depth(const uint8_t* text, size_t size, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first bracket past the limit: with a limit of 512, the 513th open level
            // returns 513 at once.
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, so the count cannot go negative and
            // hide later nesting.
            --depth;
        }
    }
    return deepest;
}

void imp_gltf_json_span(const uint8_t* bytes, size_t size, const uint8_t** json, size_t* json_size) {
    *json = bytes;
    *json_size = size;
    // The JSON follows a 12-byte file header and an 8-byte chunk header, with its length at offset
    // 12. Testing the size first keeps size - 20 from wrapping.
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) return;
    const size_t chunk = le32(bytes + 12);
    // In a 100-byte file a chunk of 80 bytes fits; with 81 the whole input stands. The result
    // points into `bytes`, not to a copy.
    if (chunk <= size - 20) {
        *json = bytes + 20;
        *json_size = chunk;
    }
}

bool imp_json_depth_ok(const std::string& path, const uint8_t* text, size_t size) {
    if (imp_json_depth(text, size, IMP_MAX_JSON_DEPTH) <= IMP_MAX_JSON_DEPTH) return true;
    imp_error("'%s': JSON nested more than %d levels deep", path.c_str(), int(IMP_MAX_JSON_DEPTH));
    return false;
}

tinygltf::FsCallbacks imp_gltf_fs(void) {
    tinygltf::FsCallbacks fs;
    fs.FileExists = fs_exists;
    fs.ExpandFilePath = fs_expand;
    fs.ReadWholeFile = fs_read;
    fs.WriteWholeFile = fs_write;
    fs.user_data = nullptr;
    return fs;
}

bool imp_music_ok(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 4 || size > size_t(INT32_MAX) || std::memcmp(bytes, "OggS", 4) != 0) return false;
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_memory(bytes, int(size), &error, nullptr);
    if (!v) return false;
    const stb_vorbis_info info = stb_vorbis_get_info(v);
    // A first packet must decode too: headers alone are not music.
    float** pcm = nullptr;
    int channels = 0;
    const bool ok = info.channels > 0 && info.sample_rate > 0 &&
                    stb_vorbis_get_frame_float(v, &channels, &pcm) > 0;
    stb_vorbis_close(v);
    return ok;
}

bool imp_write_outputs(const std::string& demo_path, const std::vector<uint8_t>& demo,
                       const std::string& music_path, const std::vector<uint8_t>* music) {
    struct Target {
        const std::string* path;
        const std::vector<uint8_t>* bytes;
        FileOut out;
        bool staged;
    } targets[2] = {{&demo_path, &demo, {}, false}, {&music_path, music, {}, false}};
    // Without music the second entry's `bytes` is null, and a count of 1 keeps both loops off it.
    const int count = music ? 2 : 1;
    bool ok = true;
    // Both staged whole (synced) before either replaces its target.
    for (int i = 0; i < count; ++i) {
        Target& t = targets[i];
        // The chain stops at the first failing step. The loop still goes on, so a failure of the
        // second target is reported too.
        t.staged = file_out_begin(&t.out, t.path->c_str(), 0666) &&
                   file_out_write(&t.out, t.bytes->data(), t.bytes->size()) && file_out_close(&t.out, true);
        if (!t.staged) {
            imp_error("cannot write '%s': %s", t.path->c_str(), file_out_reason(t.out.error));
            ok = false;
        }
    }
    for (int i = 0; i < count; ++i) {
        Target& t = targets[i];
        // Once `ok` is false no further target is committed, while the abort below runs for each
        // target in use.
        if (ok && !file_out_commit(&t.out, true)) {
            imp_error("cannot write '%s': %s", t.path->c_str(), file_out_reason(t.out.error));
            ok = false;
        }
        file_out_abort(&t.out);
    }
    return ok;
}
