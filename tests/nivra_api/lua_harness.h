// Runs Lua snippets in a fresh LuaJIT state that sees the repository's
// scripts, the way the pipeline calls the host API: through ffi.C.
#pragma once

#include <string>

// Runs `code` (after `local ffi = require("ffi"); local D =
// require("ffi_decls"); local C = D.C`) and returns its single result
// converted with tostring(), or "error: <message>".
std::string lua_eval(const std::string& code);
