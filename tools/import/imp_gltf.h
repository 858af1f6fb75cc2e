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

// An animation channel that targets a property by JSON pointer
// (KHR_animation_pointer), as Blender writes an animated camera lens. This
// tinygltf drops such channels (it insists on a target node), so they are
// read from the file's JSON text.
struct ImpPointerChannel {
    int animation = -1;
    int sampler = -1;
    std::string pointer;  // for example "/cameras/0/perspective/yfov"
};

// The pointer channels of a glTF file (.gltf text or .glb bytes), in file
// order; none when the file has no such extension. Channels that are not
// well-formed objects are left out (the loader has already checked the file).
std::vector<ImpPointerChannel> imp_pointer_channels(const uint8_t* bytes, size_t size);

// The file's "extensionsRequired" and "extensionsUsed" (strings only; none
// when the JSON cannot be read, which the loader then reports).
void imp_extension_lists(const uint8_t* bytes, size_t size, std::vector<std::string>* required,
                         std::vector<std::string>* used);

// A node's or item's display name: its name, or "<kind> #index".
std::string imp_name(const std::string& name, const char* kind, int index);
// The same with its kind in front: "<kind> 'name'", or "<kind> #index".
std::string imp_label(const std::string& name, const char* kind, int index);

// A list of names for a message: "a, b and c", at most `shown` of them,
// then "and N more".
std::string imp_fold_names(const std::vector<std::string>& names, size_t shown = 5);
