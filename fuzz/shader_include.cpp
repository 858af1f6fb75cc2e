// Shader sources are edited by hand: any bytes as the stage and as the
// included file must splice or fail with a message, never read outside
// either text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shader/shader_include.h"

namespace {

std::string g_included;

char* copy(const std::string& s) {
    char* out = static_cast<char*>(malloc(s.size() + 1));
    if (!out) return nullptr;
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

// "a.glsl" holds the second half of the input, "dir.glsl" is not a regular
// file; every other name is missing.
char* read(const char* path, const char** why) {
    const size_t n = strlen(path);
    if (n >= 6 && strcmp(path + n - 6, "a.glsl") == 0) return copy(g_included);
    if (n >= 8 && strcmp(path + n - 8, "dir.glsl") == 0) *why = "not a regular file";
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string source = all.substr(0, cut);
    g_included = cut == std::string::npos ? std::string("float x;\n") : all.substr(cut + 1);
    char error[256];
    char* text = shader_resolve_includes(source.c_str(), read, error, sizeof error);
    if (text) {
        volatile size_t n = strlen(text);
        (void)n;
    } else {
        volatile size_t n = strnlen(error, sizeof error);
        (void)n;
    }
    free(text);
    return 0;
}
