// The importer's inputs and outputs on disk: every file it reads (glTF,
// buffers, images, environments, timeline, music) is opened without blocking,
// must be a regular file and is read no further than its size on disk; JSON
// nested deeper than IMP_MAX_JSON_DEPTH is refused before any parser sees it
// (the parsers recurse); the music must be an OGG/Vorbis stream; the demo and
// the music are staged whole beside their targets and renamed into place only
// when both are ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

enum {
    IMP_MAX_JSON_DEPTH = 512,
};
// No input is larger: tinygltf counts bytes in 32 bits.
const size_t IMP_MAX_INPUT_BYTES = size_t(2047) << 20;

// Reads a whole input file. False with one line naming `what` and the path.
bool imp_read_input(const std::string& path, const char* what, std::vector<uint8_t>* out);

// The deepest nesting of arrays and objects in JSON text (strings skipped),
// counting no further than limit + 1.
int imp_json_depth(const uint8_t* text, size_t size, int limit);
// The JSON text of a .gltf, or the JSON chunk of a .glb; the whole input when
// a .glb's header is cut short (the glTF reader then says what is wrong).
void imp_gltf_json_span(const uint8_t* bytes, size_t size, const uint8_t** json, size_t* json_size);
// False with one line naming the file when the JSON is nested too deeply.
bool imp_json_depth_ok(const std::string& path, const uint8_t* text, size_t size);

// File access for tinygltf's external buffers and images, through
// imp_read_input.
tinygltf::FsCallbacks imp_gltf_fs(void);

// True when the bytes are an OGG/Vorbis stream with at least one sample.
bool imp_music_ok(const uint8_t* bytes, size_t size);

// Writes the demo bytes to `demo_path` and, when `music` is given, its bytes
// to `music_path`: both whole, or neither changed. One line per failure.
bool imp_write_outputs(const std::string& demo_path, const std::vector<uint8_t>& demo,
                       const std::string& music_path, const std::vector<uint8_t>* music);
