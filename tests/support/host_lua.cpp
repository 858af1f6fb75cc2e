/*
 * Compiles and runs Lua text and returns results or errors as strings, either in the shared host
 * state, whose stack is left as it was found, or in a private state closed after one chunk.
 */
#include "support/host_lua.h"

#include <lua.hpp>

#include "scripting/scripting_internal.h"

std::string host_lua_eval(const std::string& expr, const char* chunk_name) {
    lua_State* L = scripting_state();
    if (!L) return "no state";
    // The tostring call turns nil and booleans into strings too, which lua_tostring alone would
    // not.
    const std::string chunk = "return tostring(" + expr + ")";
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunk_name) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    return out;
}

std::string host_lua_run(const std::string& chunk, const char* chunk_name) {
    lua_State* L = scripting_state();
    if (!L) return "no state";
    // No results are requested, so only a failure leaves a value to pop.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunk_name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::string err = lua_tostring(L, -1);
        lua_pop(L, 1);
        return err;
    }
    return "";
}

std::string fresh_lua_eval(const std::string& chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string all = "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n" + chunk;
    std::string out;
    if (luaL_loadbuffer(L, all.data(), all.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    // The text is already copied into out, because closing the state frees Lua's own string.
    lua_close(L);
    return out;
}
