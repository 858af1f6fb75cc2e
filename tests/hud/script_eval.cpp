/*
 * Runs the snippet as the body of a function called on the spot, so it may hold statements before
 * its return.
 */
#include "hud/script_eval.h"

#include "support/host_lua.h"

std::string script_eval(const std::string& code) {
    return fresh_lua_eval("local ffi = require('ffi')\n"
                          "local C = require('ffi_decls').C\n"
                          "local hud = require('hud')\n"
                          "local input = require('input')\n"
                          "return tostring((function() " + code + "\nend)())");
}
