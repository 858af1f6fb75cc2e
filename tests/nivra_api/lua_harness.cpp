#include "lua_harness.h"

#include "support/host_lua.h"

std::string lua_eval(const std::string& code) {
    return fresh_lua_eval("local ffi = require('ffi')\n"
                          "local D = require('ffi_decls')\n"
                          "local C = D.C\n"
                          // Host functions the pipeline never calls, so the
                          // shared declarations leave them out.
                          "ffi.cdef[[float nivra_scene_fps(int si);"
                          " int nivra_scene_frame_start(int si);"
                          " int nivra_scene_frame_end(int si);]]\n"
                          "return tostring((function() " + code + " end)())");
}
