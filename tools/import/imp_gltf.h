// Reading glTF data: accessors with every bound checked (tinygltf checks the
// JSON, not whether an accessor fits its buffer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

// Accessor `index` as count x comps floats (normalised integers mapped to
// [0, 1] or [-1, 1], other integers as their value), sparse values applied.
// `comps` must match the accessor's type. False with a message naming `what`.
bool imp_read_floats(const tinygltf::Model& m, int index, int comps, std::vector<float>* out,
                     const std::string& what);
// An index accessor (unsigned byte, short or int scalars).
bool imp_read_indices(const tinygltf::Model& m, int index, std::vector<uint32_t>* out,
                      const std::string& what);
// Element count of an accessor, -1 when the index is out of range.
int64_t imp_accessor_count(const tinygltf::Model& m, int index);

// Encoded bytes of image `index` (from its file, data URI or buffer view).
bool imp_image_bytes(const tinygltf::Model& m, int index, std::vector<uint8_t>* out);

// A node's or item's display name: its name, or "<kind> #index".
std::string imp_name(const std::string& name, const char* kind, int index);
