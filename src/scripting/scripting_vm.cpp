// The one LuaJIT state: development start from a script directory, release
// start from the embedded table, hot reload of the scripts and shaders,
// shutdown.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "platform/platform_file.h"
#include "platform/platform_memory.h"
#include "nivra_api/api_gl.h"
#include "scripting/embedded_table.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

const int PATH_CAP = 512;

const int MESSAGE_CAP = 1024;

struct VmState {
    lua_State* L;
    char main_script_path[PATH_CAP];  // empty in release mode: no hot reload
    // A reload failed and the previous state runs on: the next change of any
    // watched file tries the whole reload again.
    bool reload_pending;
};
VmState g_vm;

bool file_exists(const char* path) {
    PlatformStat st;
    return platform_stat(path, &st, nullptr);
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
    if (!platform_executable_path(path, sizeof path)) return false;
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
    // Any length: a long script directory must not be cut.
    lua_pushfstring(L, "%s/?.lua;%s", dir, old ? old : "");
    lua_remove(L, -2);
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    lua_pushstring(L, dir);
    lua_setglobal(L, "NIVRA_SCRIPT_DIR");
}

// Copies the message on top of the stack into `msg` (when given) and pops it.
void take_message(lua_State* L, char* msg, size_t cap) {
    const char* text = lua_tostring(L, -1);
    if (msg) copy_text(msg, cap, text ? text : "(non-string error)");
    lua_pop(L, 1);
}

// Pushes package and its searcher list ("loaders" in LuaJIT, "searchers"
// elsewhere); true when the list is a table. The caller pops both.
bool push_searchers(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, -1, "searchers");
    }
    return lua_istable(L, -1);
}

// Development mode's module searcher goes in front of LuaJIT's file searcher,
// so every module loaded from disk is watched.
void install_watch_searcher(lua_State* L) {
    if (push_searchers(L)) {
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = n; i >= 2; --i) {
            lua_rawgeti(L, -1, i);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushcfunction(L, scripting_watch_searcher);
        lua_rawseti(L, -2, n >= 1 ? 2 : 1);
    }
    lua_pop(L, 2);
}

// A new development state: standard libraries, module path, watching searcher.
lua_State* new_dev_state(const char* script_dir) {
    lua_State* L = luaL_newstate();
    if (!L) return nullptr;
    luaL_openlibs(L);
    setup_package_path(L, script_dir);
    install_watch_searcher(L);
    return L;
}

bool load_script(char* msg, size_t cap) {
    lua_State* L = g_vm.L;
    const char* path = g_vm.main_script_path;
    scripting_watch_add(path, WATCH_SCRIPT);
    if (scripting_load_file(L, path, nullptr) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        fprintf(stderr, "[lua] Failed to load %s: %s\n", path, text ? text : "(non-string error)");
        take_message(L, msg, cap);
        return false;
    }
    // Whatever the chunk returned is of no use to the host.
    lua_settop(L, 0);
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

// Every way the host enters the scripts goes through here (or the few calls
// below): the wrappers' cache forgets what the host may have changed since
// the scripts last ran.
lua_State* scripting_state(void) {
    gl_state_forget_host_changes();
    return g_vm.L;
}

// scripting_call_void, keeping the error message in `msg` (when given).
static bool call_lua_void_msg(const char* name, char* msg, size_t cap) {
    lua_State* L = scripting_state();
    if (!L) return false;
    lua_getglobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_pcall(L, 0, 0, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        fprintf(stderr, "[lua] %s() error: %s\n", name, text ? text : "(non-string error)");
        take_message(L, msg, cap);
        return false;
    }
    return true;
}

bool scripting_call_void(const char* name) { return call_lua_void_msg(name, nullptr, 0); }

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
    // A new state may run in a new GL context: nothing the wrappers cached holds.
    nivra_gl_state_forget();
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
    g_vm.reload_pending = false;
    scripting_watch_start(true);
    g_vm.L = new_dev_state(script_dir);
    if (!g_vm.L) {
        fprintf(stderr, "[lua] Failed to create state\n");
        scripting_watch_start(false);
        return false;
    }
    if (!load_script(nullptr, 0)) {
        close_state();
        scripting_watch_start(false);
        return false;
    }
    return true;
}

bool scripting_init_vm_embedded(void) {
    nivra_gl_state_forget();
    const EmbeddedFile* row = find_row("scripts/main.lua");
    if (!row || !row->first) {
        fprintf(stderr, "[lua] embedded scripts/main.lua not found\n");
        return false;
    }
    close_state();
    scripting_watch_start(false);
    lua_State* L = luaL_newstate();
    if (!L) {
        fprintf(stderr, "[lua] Failed to create state\n");
        return false;
    }
    g_vm.L = L;
    luaL_openlibs(L);

    if (push_searchers(L)) {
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

namespace {

// Offers a changed file to the scripts' on_file_changed(path): true when
// they took it in (a shader compiled again in place), false when the global
// is missing, answers false or fails, so the scripts reload as a whole.
bool offer_file(const char* path) {
    lua_State* L = scripting_state();
    lua_getglobal(L, "on_file_changed");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, path);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        fprintf(stderr, "[lua] on_file_changed: %s\n", text ? text : "(non-string error)");
        lua_pop(L, 1);
        return false;
    }
    const bool taken = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return taken;
}

// Loads the scripts into a new state while the old one keeps running. On
// success the old state unloads (releasing its GL objects) and goes; on a
// failure the new one does, and the old one carries on with the error line
// in the global nivra_script_error for its overlay.
void reload_scripts(void) {
    printf("[lua] Script changed \xE2\x80\x94 reloading\n");
    char dir[PATH_CAP];
    copy_text(dir, sizeof dir, g_vm.main_script_path);
    char* cut = strrchr(dir, '/');
    if (!cut) cut = strrchr(dir, '\\');
    if (cut) {
        *cut = '\0';
    } else {
        copy_text(dir, sizeof dir, ".");
    }
    lua_State* old = g_vm.L;
    lua_State* L = new_dev_state(dir);
    if (!L) {
        fprintf(stderr, "[lua] Reload failed\n");
        return;
    }
    char msg[MESSAGE_CAP] = "";
    g_vm.L = L;
    nivra_gl_state_forget();
    bool ok = load_script(msg, sizeof msg);
    if (ok) {
        lua_getglobal(L, "on_load");
        const bool has_on_load = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (has_on_load) ok = call_lua_void_msg("on_load", msg, sizeof msg);
    }
    lua_State* gone = ok ? old : L;
    g_vm.L = gone;
    scripting_call_void("on_unload");
    lua_close(gone);
    // Two script states and two sets of GL resources lived side by side for
    // a moment; give the freed set back to the system instead of keeping it
    // in the heap, where every reload would show as resident memory.
    platform_heap_trim();
    g_vm.L = ok ? L : old;
    g_vm.reload_pending = !ok;
    if (!ok) {
        lua_pushstring(g_vm.L, msg);
        lua_setglobal(g_vm.L, "nivra_script_error");
    }
}

}  // namespace

void scripting_check_reload(void) {
    if (!g_vm.L || g_vm.main_script_path[0] == '\0') return;
    bool script_changed = false, file_changed = false;
    const int n = scripting_watch_count();
    for (int i = 0; i < n; ++i) {
        if (!scripting_watch_changed(i)) continue;
        if (scripting_watch_kind(i) == WATCH_SCRIPT)
            script_changed = true;
        else file_changed = true;
    }
    if (!script_changed && !file_changed) return;

    // Shaders first go to the running scripts, which compile them in place.
    if (!script_changed && !g_vm.reload_pending) {
        bool all_taken = true;
        for (int i = 0; i < n && all_taken; ++i) {
            if (!scripting_watch_changed(i)) continue;
            printf("[lua] %s changed\n", scripting_watch_path(i));
            all_taken = offer_file(scripting_watch_path(i));
            if (all_taken) scripting_watch_settle(i);
        }
        if (all_taken) return;
    }
    reload_scripts();
    // What was just tried is settled: a failed edit is tried again at its
    // next change, not every half second.
    scripting_watch_settle_all();
}

void scripting_shutdown(void) {
    scripting_watch_start(false);
    if (!g_vm.L) return;
    scripting_call_void("on_unload");
    close_state();
}
