/*
 * Lets a test write a `main.lua` through `TempDir`, start the host on its path and then read the
 * script's globals back with `host_eval`.
 */
#include "script_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

#include "scripting/scripting_internal.h"
#include "support/temp_dir.h"
#include "support/host_lua.h"

TempDir::TempDir(const std::string& tag) : path_(test_make_temp_dir(tag)) {}

TempDir::~TempDir() { test_remove_temp_dir(path_); }

std::string TempDir::write(const std::string& rel, const std::string& text) const {
    const std::string full = path_ + "/" + rel;
    // The joined path has at least the slash added above, so the search succeeds:
    // `b/scripts/main.lua` creates `b/scripts`. The path is returned even when nothing could be
    // written.
    const size_t slash = full.rfind('/');
    const std::string cmd = "mkdir -p '" + full.substr(0, slash) + "'";
    if (system(cmd.c_str()) != 0) return full;
    FILE* f = fopen(full.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return full;
}

std::string lua_prelude(void) {
    // Put in front, the repository's modules are found before others of the same name.
    return "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n";
}

std::string host_eval(const std::string& expr) { return host_lua_eval(expr, "=probe"); }

int host_stack_top(void) {
    lua_State* L = scripting_state();
    return L ? lua_gettop(L) : -1;
}
