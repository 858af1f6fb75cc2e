// The files a development run loaded from disk and their modification times:
// the main script and every module it required (a change reloads the
// scripts) and every file the scripts read through the host (a change is
// offered to the scripts first). One file-status read per file per check.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "platform/platform_file.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

const int WATCH_CAP = 128;
const int WATCH_PATH_CAP = 512;

struct Watched {
    char path[WATCH_PATH_CAP];
    int64_t mtime;  // when last loaded or offered; 0 when it could not be read
    WatchKind kind;
};

struct WatchState {
    bool on;  // development mode with a script state
    int count;
    Watched files[WATCH_CAP];
};
WatchState g_watch;

int64_t mtime_of(const char* path) {
    PlatformStat st;
    return platform_stat(path, &st, nullptr) ? st.mtime_ns : 0;
}

}  // namespace

void watch_start(bool on) {
    g_watch.on = on;
    g_watch.count = 0;
}

void watch_add(const char* path, WatchKind kind) {
    if (!g_watch.on || !path || !path[0] || strlen(path) >= WATCH_PATH_CAP) return;
    for (int i = 0; i < g_watch.count; ++i) {
        if (strcmp(g_watch.files[i].path, path) == 0) {
            g_watch.files[i].mtime = mtime_of(path);
            return;
        }
    }
    if (g_watch.count >= WATCH_CAP) return;  // clamped: further files are not watched
    Watched& w = g_watch.files[g_watch.count++];
    snprintf(w.path, sizeof w.path, "%s", path);
    w.mtime = mtime_of(path);
    w.kind = kind;
}

int watch_count(void) { return g_watch.count; }

const char* watch_path(int i) {
    return (i >= 0 && i < g_watch.count) ? g_watch.files[i].path : "";
}

WatchKind watch_kind(int i) {
    return (i >= 0 && i < g_watch.count) ? g_watch.files[i].kind : WATCH_SCRIPT;
}

// A file changed when its time can be read and differs from the recorded one
// (touching counts; a file that is gone for a moment while an editor saves
// does not).
bool watch_changed(int i) {
    if (i < 0 || i >= g_watch.count) return false;
    const int64_t now = mtime_of(g_watch.files[i].path);
    return now != 0 && now != g_watch.files[i].mtime;
}

void watch_settle(int i) {
    if (i >= 0 && i < g_watch.count) g_watch.files[i].mtime = mtime_of(g_watch.files[i].path);
}

void watch_settle_all(void) {
    for (int i = 0; i < g_watch.count; ++i) watch_settle(i);
}

void scripting_watch_file(const char* path) { watch_add(path, WATCH_FILE); }

// package.loaders entry in development mode, in front of LuaJIT's own file
// searcher: the same search (package.searchpath over package.path), but the
// file is put on the watch list before it is loaded, so a module that fails
// to load is still watched.
int scripting_watch_searcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, -3, "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) {
        // Not found: LuaJIT's searcher after this one lists the places tried.
        lua_pushliteral(L, "");
        return 1;
    }
    const char* path = lua_tostring(L, -2);
    watch_add(path, WATCH_SCRIPT);
    if (luaL_loadfile(L, path) != 0) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, path,
                          lua_tostring(L, -1));
    }
    return 1;
}
