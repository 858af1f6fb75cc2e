// glTF extensions: which ones the importer reads, which it reads only in part
// (the material step says what is lost), and what a file that requires any
// other is told. Checked on the file's JSON before tinygltf reads it, since a
// compressed file's accessors would otherwise fail with a misleading message.
#include <cstring>
#include <string>
#include <vector>

#include "imp.h"

namespace {

// Extensions the conversion reads (some with a note where they lose something).
const char* const kHandled[] = {
    "KHR_lights_punctual",           "KHR_animation_pointer",      "KHR_texture_transform",
    "KHR_mesh_quantization",         "KHR_materials_emissive_strength", "KHR_materials_pbrSpecularGlossiness",
    "KHR_materials_unlit",
};

// What to do instead, for the required extensions an exporter can avoid.
struct Advice {
    const char* name;
    const char* advice;
};
const Advice kAdvice[] = {
    {"KHR_draco_mesh_compression", "export without mesh compression"},
    {"EXT_meshopt_compression", "export without mesh compression"},
    {"KHR_texture_basisu", "export textures as PNG or JPEG"},
    {"EXT_texture_webp", "export textures as PNG or JPEG"},
    {"EXT_texture_avif", "export textures as PNG or JPEG"},
    {"KHR_meshopt_compression", "export without mesh compression"},
};

bool handled(const std::string& name) {
    for (const char* h : kHandled)
        if (name == h) return true;
    return false;
}

}  // namespace

bool imp_check_extensions(const uint8_t* bytes, size_t size, const std::string& path) {
    std::vector<std::string> required, used;
    imp_extension_lists(bytes, size, &required, &used);
    for (const std::string& r : required) {
        if (handled(r)) continue;
        const char* advice = "export without it";
        for (const Advice& a : kAdvice)
            if (r == a.name) advice = a.advice;
        imp_error("%s is not supported: %s ('%s' requires it)", r.c_str(), advice, path.c_str());
        return false;
    }
    std::vector<std::string> ignored;
    for (const std::string& u : used)
        if (!handled(u)) ignored.push_back(u);
    if (!ignored.empty())
        imp_note("'%s' uses %s, which %s not imported (left out)", path.c_str(), imp_fold_names(ignored).c_str(),
                 ignored.size() == 1 ? "is" : "are");
    return true;
}
