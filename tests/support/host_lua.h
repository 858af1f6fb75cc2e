// Lua run in the host's script state (the one the scripting module holds),
// for the tests that drive the real scripts. Without a state both return
// "no state".
#pragma once

#include <string>

// tostring() of the expression, or "error: <message>".
std::string host_lua_eval(const std::string& expr, const char* chunk_name = "=test");
// Runs the chunk: "" on success, else the error text.
std::string host_lua_run(const std::string& chunk, const char* chunk_name = "=test");

// Runs the chunk in a fresh LuaJIT state whose package.path starts with the
// repository's scripts, and returns its single result (a string), or
// "error: <message>".
std::string fresh_lua_eval(const std::string& chunk);
