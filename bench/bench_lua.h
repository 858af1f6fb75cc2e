// Lua chunks run in the player's script state by the GL benchmarks. A script
// error prints its message and counts as a failed step, so that a benchmark
// never reports a figure from a chunk that did not run.
#pragma once

#include <cstdio>
#include <lua.hpp>

#include "scripting/scripting_internal.h"

namespace bench_lua {

// Runs the chunk; false (the error printed) on a script error or without a
// script state.
inline bool run(const char* chunk) {
    lua_State* L = scripting_state();
    if (!L) return false;
    if (luaL_dostring(L, chunk) != 0) {
        fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The number the chunk returns (it ends with a return), or `failed` on an
// error.
inline double number(const char* chunk, double failed) {
    lua_State* L = scripting_state();
    const int top = L ? lua_gettop(L) : 0;
    if (!run(chunk)) return failed;
    const double v = lua_tonumber(L, -1);
    lua_settop(L, top);
    return v;
}

}  // namespace bench_lua
