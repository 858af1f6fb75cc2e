// The numbers of a glTF file's JSON, checked before the glTF reader sees
// them: it casts integers to int without a word (2^32 becomes 0, 2^31 a
// negative count) and floats to int without a range (undefined), and keeps
// values no single-precision float holds. Extras are the exporter's own
// business and are not looked at.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>

#include "imp.h"

namespace {

using nlohmann::json;

// Keys whose numbers are indices, counts, sizes or enumerations.
bool integer_key(const std::string& key) {
    static const char* const k[] = {
        "index",  "count",      "texCoord", "bufferView", "buffer",  "byteOffset", "byteLength",
        "byteStride", "componentType", "mode", "source", "sampler", "input", "output",
        "node",   "mesh",       "skin",     "camera",     "material", "indices",   "skeleton",
        "light",  "scene",      "magFilter", "minFilter", "wrapS",   "wrapT",      "inverseBindMatrices",
        "target",
    };
    for (const char* s : k)
        if (key == s) return true;
    return false;
}

// Arrays and maps whose members are indices.
bool integer_parent(const std::string& key) {
    return key == "children" || key == "nodes" || key == "joints" || key == "attributes" || key == "targets";
}

struct Scan {
    std::string where, why;
};

bool check(const json& v, const std::string& at, const std::string& key, bool integers, Scan* s) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == "extras") continue;
            // "targets" of a mesh primitive is an array of attribute maps.
            const bool inner = integer_parent(it.key()) || (integers && key == "targets");
            if (!check(it.value(), at + (at.empty() ? "" : ".") + it.key(), it.key(), inner, s)) return false;
        }
        return true;
    }
    if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            if (!check(v[i], at + "[" + std::to_string(i) + "]", key, integers, s)) return false;
        return true;
    }
    if (!v.is_number()) return true;
    const bool want_int = integers || integer_key(key);
    char text[64];
    if (v.is_number_unsigned()) {
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(v.get<uint64_t>()));
    } else if (v.is_number_integer()) {
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(v.get<int64_t>()));
    } else {
        std::snprintf(text, sizeof(text), "%g", v.get<double>());
    }
    if (want_int) {
        if (!v.is_number_integer()) {  // unsigned counts as integer too
            s->why = std::string(text) + " is not an integer";
        } else if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(INT32_MAX)
                                          : v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX) {
            s->why = std::string(text) + " does not fit a 32-bit integer";
        } else {
            return true;
        }
        s->where = at;
        return false;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || !imp_float_ok(d)) {
        s->where = at;
        s->why = std::string(text) + " is beyond a float";
        return false;
    }
    return true;
}

}  // namespace

bool imp_gltf_values_ok(const std::string& path, const uint8_t* text, size_t size) {
    json doc = json::parse(text, text + size, nullptr, false);
    if (doc.is_discarded()) return true;  // the glTF reader says what is wrong
    Scan s;
    if (check(doc, "", "", false, &s)) return true;
    imp_error("'%s': %s: %s", path.c_str(), s.where.c_str(), s.why.c_str());
    return false;
}
