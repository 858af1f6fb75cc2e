// The one preprocessing step of the shader sources: a line
//   #include "name"
// is replaced by the text of the file <include dir>/name, read by the
// caller's reader (the host's reads the embedded copy first, then the disk,
// as every script and shader is read). The included
// text keeps its own line numbers as source string k (the k-th include of the
// stage, from 1), the lines after it theirs as source string 0, so that a
// compile log names the right file and line. Includes do not nest.
// The step sees comments as the preprocessor does (an include inside /* */
// is text, a comment may follow the name) and follows the conditionals
// whose outcome is plain: lines under `#if 0`, or after the `#else` or
// `#elif` of `#if 1`, are skipped, and an include there is not resolved.
// Every other condition is left to the compiler, both branches resolved.
#pragma once

#include <cstddef>

enum {
    SHADER_INCLUDE_MAX = 8,          // per stage
    SHADER_INCLUDE_NAME_MAX = 64,    // bytes of a name
    SHADER_INCLUDE_FILE_MAX = 1 << 20,  // bytes of an included file
};

// The directory the names are looked up in; "shaders" until set. A null or
// empty directory sets "shaders"; one longer than a path can be makes every
// include fail, naming it.
void shader_set_include_dir(const char* dir);
const char* shader_include_dir(void);

// The zero-terminated text of the file at `path`, to be released with
// free(), or null with the reason in *why ("no such file", "not a regular
// file", ...; left alone: "no such file").
typedef char* (*ShaderIncludeReader)(const char* path, const char** why);

// The source with every include spliced in, zero-terminated, to be released
// with free(); null when an include is malformed, nested or cannot be read,
// with a line in the compiler's own form ("0:<line>(1): error: ...") naming
// the file in `error`.
char* shader_resolve_includes(const char* source, ShaderIncludeReader read, char* error,
                              size_t error_cap);
