// A glTF document built in memory (JSON and one binary buffer), written as
// .gltf + .bin or as one .glb. The importer tests and the importer's fuzz
// target (which seeds its corpus with these scenes) share it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

using nlohmann::json;

struct GltfBuilder {
    json doc;
    std::vector<uint8_t> bin;

    GltfBuilder();
    // A float accessor of count elements of `type` ("SCALAR", "VEC3", "MAT4", ...).
    int floats(const std::vector<float>& v, const char* type, bool minmax = false);
    // An unsigned-short accessor (indices or joints when type is "VEC4").
    int ushorts(const std::vector<uint16_t>& v, const char* type);
    int add(const char* array, const json& item);  // appends, returns the index
    // A PNG image in the buffer, w x h RGBA pixels.
    int png(const std::vector<uint8_t>& rgba, int w, int h);
    // Files: .gltf with the buffer in "<stem>.bin" beside it, or one .glb.
    void write_gltf(const std::string& path) const;
    void write_glb(const std::string& path) const;
};
