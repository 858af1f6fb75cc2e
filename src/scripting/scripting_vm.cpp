// The one LuaJIT state: development start from a script directory, release
// start from the embedded table, hot reload of the main script, shutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "scripting/embedded_table.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

const int PATH_CAP = 512;

struct VmState {
    lua_State* L;
    char main_script_path[PATH_CAP];  // empty in release mode: no hot reload
    int64_t main_script_mtime;        // of the last successful load
};
VmState g_vm;

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int64_t file_mtime(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Copies with truncation; always terminated.
void copy_text(char* dst, size_t cap, const char* src) {
    const size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Directory of the running executable (no trailing slash); false when it
// cannot be had.
bool executable_dir(char* out, size_t cap) {
    char path[PATH_CAP];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || n >= PATH_CAP - 1) return false;
    path[n] = '\0';
    char* cut = strrchr(path, '\\');
    if (!cut) cut = strrchr(path, '/');
    if (!cut) return false;
    *cut = '\0';
    copy_text(out, cap, path);
    return true;
}

void setup_package_path(lua_State* L, const char* dir) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const char* old = lua_tostring(L, -1);
    char path[1024];
    snprintf(path, sizeof path, "%s/?.lua;%s", dir, old ? old : "");
    lua_pop(L, 1);
    lua_pushstring(L, path);
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    lua_pushstring(L, dir);
    lua_setglobal(L, "NIVRA_SCRIPT_DIR");
}

bool load_script(void) {
    lua_State* L = g_vm.L;
    const char* path = g_vm.main_script_path;
    if (luaL_loadfile(L, path) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "[lua] Failed to load %s: %s\n", path, msg ? msg : "(non-string error)");
        lua_pop(L, 1);
        return false;
    }
    // Whatever the chunk returned is of no use to the host.
    lua_settop(L, 0);
    g_vm.main_script_mtime = file_mtime(path);
    printf("[lua] Loaded %s\n", path);
    return true;
}

void close_state(void) {
    if (g_vm.L) lua_close(g_vm.L);
    g_vm.L = nullptr;
}

// Release-mode chunk loading from a table row.
const EmbeddedFile* find_row(const char* name) {
    for (int i = 0; i < embedded_file_count; ++i) {
        if (strcmp(embedded_files[i].name, name) == 0) return &embedded_files[i];
    }
    return nullptr;
}

}  // namespace

lua_State* scripting_state(void) { return g_vm.L; }

bool call_lua_void(const char* name) {
    lua_State* L = g_vm.L;
    if (!L) return false;
    lua_getglobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_pcall(L, 0, 0, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "[lua] %s() error: %s\n", name, msg ? msg : "(non-string error)");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int scripting_embedded_searcher(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushstring(L, "\n\t(embed: nil module name)");
        return 1;
    }
    char module[200];
    copy_text(module, sizeof module, lua_tostring(L, 1));
    for (char* p = module; *p; ++p) {
        if (*p == '.') *p = '/';
    }
    char row_name[256];
    snprintf(row_name, sizeof row_name, "scripts/%s.lua", module);
    const EmbeddedFile* row = find_row(row_name);
    if (!row || !row->first) {
        lua_pushfstring(L, "\n\tno embedded '%s'", row_name);
        return 1;
    }
    char chunk_name[260];
    snprintf(chunk_name, sizeof chunk_name, "@%s", row_name);
    const size_t len = static_cast<size_t>(row->end - row->first);
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(row->first), len, chunk_name) != 0) {
        return lua_error(L);
    }
    return 1;
}

bool scripting_init_vm(const char* dir) {
    if (!dir) dir = "";
    char script_dir[PATH_CAP];
    char candidate[PATH_CAP + 32];
    copy_text(script_dir, sizeof script_dir, dir);

    char main_path[PATH_CAP] = "";
    snprintf(candidate, sizeof candidate, "%s/main.lua", dir);
    if (file_exists(candidate)) {
        copy_text(main_path, sizeof main_path, candidate);
    } else {
        snprintf(candidate, sizeof candidate, "%s/scripts/main.lua", dir);
        if (file_exists(candidate)) {
            copy_text(main_path, sizeof main_path, candidate);
            snprintf(script_dir, sizeof script_dir, "%s/scripts", dir);
        } else {
            char exe_dir[PATH_CAP];
            char beside[PATH_CAP * 2 + 32];
            if (executable_dir(exe_dir, sizeof exe_dir)) {
                snprintf(beside, sizeof beside, "%s/../%s/main.lua", exe_dir, dir);
                if (file_exists(beside)) {
                    copy_text(main_path, sizeof main_path, beside);
                    snprintf(beside, sizeof beside, "%s/../%s", exe_dir, dir);
                    copy_text(script_dir, sizeof script_dir, beside);
                }
            }
        }
    }
    if (main_path[0] == '\0') {
        printf("[lua] No %s/main.lua found \xE2\x80\x94 scripting disabled.\n", dir);
        return false;
    }

    close_state();
    copy_text(g_vm.main_script_path, sizeof g_vm.main_script_path, main_path);
    g_vm.L = luaL_newstate();
    if (!g_vm.L) {
        fprintf(stderr, "[lua] Failed to create state\n");
        return false;
    }
    luaL_openlibs(g_vm.L);
    setup_package_path(g_vm.L, script_dir);
    if (!load_script()) {
        close_state();
        return false;
    }
    return true;
}

bool scripting_init_vm_embedded(void) {
    const EmbeddedFile* row = find_row("scripts/main.lua");
    if (!row || !row->first) {
        fprintf(stderr, "[lua] embedded scripts/main.lua not found\n");
        return false;
    }
    close_state();
    lua_State* L = luaL_newstate();
    if (!L) {
        fprintf(stderr, "[lua] Failed to create state\n");
        return false;
    }
    g_vm.L = L;
    luaL_openlibs(L);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, -1, "searchers");
    }
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, scripting_embedded_searcher);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    }
    lua_pop(L, 2);

    const size_t len = static_cast<size_t>(row->end - row->first);
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(row->first), len, "@main.lua") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "[lua] embedded main.lua: %s\n", msg ? msg : "(non-string error)");
        close_state();
        return false;
    }
    g_vm.main_script_path[0] = '\0';
    return true;
}

void scripting_check_reload(void) {
    if (!g_vm.L || g_vm.main_script_path[0] == '\0') return;
    const int64_t mtime = file_mtime(g_vm.main_script_path);
    if (mtime == 0 || mtime == g_vm.main_script_mtime) return;

    printf("[lua] Script changed \xE2\x80\x94 reloading\n");
    call_lua_void("on_unload");
    close_state();

    g_vm.L = luaL_newstate();
    if (!g_vm.L) {
        fprintf(stderr, "[lua] Reload failed\n");
        return;
    }
    luaL_openlibs(g_vm.L);
    char dir[PATH_CAP];
    copy_text(dir, sizeof dir, g_vm.main_script_path);
    char* cut = strrchr(dir, '/');
    if (!cut) cut = strrchr(dir, '\\');
    if (cut) {
        *cut = '\0';
    } else {
        copy_text(dir, sizeof dir, ".");
    }
    setup_package_path(g_vm.L, dir);
    // A failed load keeps the old time stamp, so the next check retries (and
    // reports the error again) until the file is fixed.
    if (load_script()) call_lua_void("on_load");
}

void scripting_shutdown(void) {
    if (!g_vm.L) return;
    call_lua_void("on_unload");
    close_state();
}
