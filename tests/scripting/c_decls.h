// C prototypes read from source text: the host's exported declarations and
// the declarations the scripts and tests hand to the FFI, reduced to a form
// two declarations of the same function share whatever their spacing,
// parameter names or spelling of the same type.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct CDecl {
    std::string name;
    std::string ret;                  // canonical return type
    std::vector<std::string> params;  // canonical parameter types, in order
    std::string where;                // "file:line"

    std::string text() const;  // "ret name(p1, p2)"
};

// Canonical spelling of one C type: parameter name dropped, one space
// between words, '*' attached, `struct` and calling-convention macros
// dropped, and the aliases that are the same type to the FFI on the
// platforms the player is built for (int32_t is int, uint32_t and unsigned
// int are unsigned, the host's PlayState is the scripts' NivraPlayState,
// the GL typedefs are their C types, pid_t is int, __useconds_t unsigned).
std::string c_canonical_type(const std::string& decl, bool has_name);

// The host's exported functions in `text` (C++ source with comments):
// every declaration or definition that starts with one of `marks` (by
// default NIVRA_API and __attribute__((visibility("default")))).
std::vector<CDecl> c_host_decls(const std::string& text, const std::string& file,
                                const std::vector<std::string>& marks = {});

// "(*name)(" and "(GLAPIENTRY * name)(" made "name(" in place, every other
// character where it was (so positions and lines still hold).
void c_unwrap_function_pointers(std::string* text);

// Prototypes anywhere in `text` (FFI declaration text: a script, or the
// string literals of a C++ file as c_string_literals gives them) of the
// functions `wanted` names (by default every nivra_ function); a prototype
// ends with ';' or with the quote of the string it is in. `lines[i]` is
// the source line of text[i] (empty: counted in `text`).
std::vector<CDecl> c_ffi_decls(const std::string& text, const std::vector<int>& lines, const std::string& file,
                               const std::function<bool(const std::string&)>& wanted = nullptr);

// The contents of every string literal of C++ source `text` (escapes
// decoded, raw strings as written), concatenated in order with a newline
// between literals, and the source line of each character.
std::string c_string_literals(const std::string& text, std::vector<int>* lines);

// Fields of `struct <name> { ... }` in `text` as canonical "type field"
// strings, in order; empty when there is no such struct.
std::vector<std::string> c_struct_fields(const std::string& text, const std::string& name);

// Differences of `decls` from `host` (by name): one line each, naming the
// function, both declarations and where they are; a function the host does
// not export is a difference too. `owner` names the declaring side.
std::vector<std::string> c_compare(const std::map<std::string, CDecl>& host, const std::vector<CDecl>& decls,
                                   const std::string& owner = "the host");
