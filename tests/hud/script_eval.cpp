/*
 * Wraps a snippet in a Lua chunk, runs it in a throwaway state and hands back one string, with
 * load and run-time errors returned as text rather than raised.
 */
#include "hud/script_eval.h"

#include <lua.hpp>

std::string script_eval(const std::string& code) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The newline before end keeps a snippet that finishes in a -- comment from swallowing the
    // closing text.
    const std::string chunk = "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
                              "local ffi = require('ffi')\n"
                              "local C = require('ffi_decls').C\n"
                              "local hud = require('hud')\n"
                              "local input = require('input')\n"
                              "return tostring((function() " + code + "\nend)())";
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    lua_close(L);
    return out;
}
