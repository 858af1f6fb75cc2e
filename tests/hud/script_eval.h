// Runs Lua snippets in a fresh LuaJIT state that sees the repository's
// scripts, with `hud` and `input` loaded as the frame driver loads them.
#pragma once

#include <string>

// Runs `code` and returns its single result through tostring(), or
// "error: <message>".
std::string script_eval(const std::string& code);
