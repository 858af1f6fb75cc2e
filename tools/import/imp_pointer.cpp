// What tinygltf does not read from a file's own JSON: animation channels
// aimed by JSON pointer, and the extension lists.
#include <nlohmann/json.hpp>

#include <cstring>
#include <string_view>

#include "imp_gltf.h"

using nlohmann::json;

namespace {

// The JSON text of a .glb (its first chunk) or a .gltf (the whole file).
bool json_text(const uint8_t* bytes, size_t size, const char** text, size_t* len) {
    // The 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk. The
    // fields are copied out with memcpy because the buffer need not be aligned for a uint32_t.
    if (size >= 4 && std::memcmp(bytes, "glTF", 4) == 0) {
        if (size < 20) return false;
        uint32_t chunk = 0, type = 0;
        std::memcpy(&chunk, bytes + 12, 4);
        std::memcpy(&type, bytes + 16, 4);
        // Comparing against size - 20 cannot wrap, as size is at least 20 here, while chunk + 20
        // could. A 100-byte file allows a chunk of up to 80 bytes.
        if (type != 0x4E4F534Au || chunk > size - 20) return false;
        *text = reinterpret_cast<const char*>(bytes + 20);
        *len = chunk;
        // The text is not copied or null-terminated: it points into bytes and lives only as long
        // as they do.
        return true;
    }
    *text = reinterpret_cast<const char*>(bytes);
    *len = size;
    return true;
}

// Returns null for a missing key and also when o is not an object, so lookups can be chained
// through malformed JSON. The result points into o.
const json* member(const json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

}  // namespace

// Channels come out in file order. Unreadable input gives an empty list, not an error.
std::vector<ImpPointerChannel> imp_pointer_channels(const uint8_t* bytes, size_t size) {
    std::vector<ImpPointerChannel> out;
    const char* text = nullptr;
    size_t len = 0;
    const char kExt[] = "KHR_animation_pointer";
    if (!json_text(bytes, size, &text, &len)) return out;
    // Most files never use the extension: skip the second parse for them.
    std::string_view view(text, len);
    if (view.find(kExt) == std::string_view::npos) return out;
    // With exceptions off, a syntax error yields a discarded value, which is not an object, so
    // member() returns null and the list stays empty.
    json doc = json::parse(text, text + len, nullptr, false);
    const json* anims = member(doc, "animations");
    if (!anims || !anims->is_array()) return out;
    for (size_t ai = 0; ai < anims->size(); ++ai) {
        const json* channels = member((*anims)[ai], "channels");
        if (!channels || !channels->is_array()) continue;
        for (const json& c : *channels) {
            const json* sampler = member(c, "sampler");
            const json* target = member(c, "target");
            const json* ext = target ? member(*target, "extensions") : nullptr;
            const json* ptr_ext = ext ? member(*ext, kExt) : nullptr;
            const json* ptr = ptr_ext ? member(*ptr_ext, "pointer") : nullptr;
            // Ordinary channels, which have no pointer, drop out here along with malformed ones.
            if (!sampler || !sampler->is_number_integer() || !ptr || !ptr->is_string()) continue;
            ImpPointerChannel pc;
            pc.animation = int(ai);
            int64_t s = sampler->get<int64_t>();
            // Read as 64 bits so that a large index is caught before narrowing: 3000000000 becomes
            // -1. The channel is still reported.
            pc.sampler = s < 0 || s > 0x7FFFFFFF ? -1 : int(s);
            pc.pointer = ptr->get<std::string>();
            out.push_back(std::move(pc));
        }
    }
    return out;
}

// Both lists are cleared before any early return, so entries from an earlier call do not survive a
// failed read.
void imp_extension_lists(const uint8_t* bytes, size_t size, std::vector<std::string>* required,
                         std::vector<std::string>* used) {
    required->clear();
    used->clear();
    const char* text = nullptr;
    size_t len = 0;
    if (!json_text(bytes, size, &text, &len)) return;
    std::string_view view(text, len);
    // This word is part of both keys searched below. It also matches plain "extensions" objects,
    // which costs only an unneeded parse.
    if (view.find("extensions") == std::string_view::npos) return;
    json doc = json::parse(text, text + len, nullptr, false);
    for (auto [key, list] : {std::make_pair("extensionsRequired", required), std::make_pair("extensionsUsed", used)}) {
        const json* names = member(doc, key);
        if (!names || !names->is_array()) continue;
        for (const json& n : *names)
            if (n.is_string()) list->push_back(n.get<std::string>());
    }
}
