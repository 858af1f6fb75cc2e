#include "lua_harness.h"

#include <lua.hpp>

std::string lua_eval(const std::string& code) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string chunk = "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
                              "local ffi = require('ffi')\n"
                              "local D = require('ffi_decls')\n"
                              "local C = D.C\n"
                              // Host functions the pipeline never calls, so the
                              // shared declarations leave them out.
                              "ffi.cdef[[float nivra_scene_fps(int si);"
                              " int nivra_scene_frame_start(int si);"
                              " int nivra_scene_frame_end(int si);]]\n"
                              "return tostring((function() " + code + " end)())";
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 ||
        lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    lua_close(L);
    return out;
}
