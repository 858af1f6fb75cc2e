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

// False with one line naming the file and the JSON member (for example
// "accessors[0].count") when a number of the file's JSON does not fit what it
// stands for: an index, count or size beyond 32 bits or not whole, any other
// value beyond a float. Extras are not looked at.
bool imp_gltf_values_ok(const std::string& path, const uint8_t* json, size_t size);

// What one import may allocate in all, in bytes (4 GiB): every accessor
// read counts (its floats, checked before they are allocated), and each
// scene's per-frame node samples while the scene is converted.
// imp_budget_reset starts an import.
const uint64_t IMP_MAX_IMPORT_BYTES = uint64_t(4) << 30;
void imp_budget_reset(void);
// Counts `bytes` against the import's budget; false with one line naming
// `what` when they would pass it.
bool imp_budget_take(uint64_t bytes, const std::string& what);
// Returns bytes taken earlier and freed since.
void imp_budget_give(uint64_t bytes);

// A node's or item's display name: its name, or "<kind> #index".
std::string imp_name(const std::string& name, const char* kind, int index);
// The same with its kind in front: "<kind> 'name'", or "<kind> #index".
std::string imp_label(const std::string& name, const char* kind, int index);

// A list of names for a message: "a, b and c", at most `shown` of them,
// then "and N more".
std::string imp_fold_names(const std::vector<std::string>& names, size_t shown = 5);
