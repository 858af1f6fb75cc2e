// The files a development run loaded from disk and their modification times:
// the main script and every module it required (a change reloads the
// scripts) and every file the scripts read through the host (a change is
// offered to the scripts first). One file-status read per file per check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "base/file_io.h"

#include "platform/platform_file.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"

namespace {

// A time that no file has: its status could not be read. (The epoch, 0, is a
// time like any other: archivers and reproducible builds leave it.)
const int64_t NO_TIME = INT64_MIN;

struct Watched {
    char path[FILE_PATH_CAP];
    int64_t mtime;  // when last loaded or offered; NO_TIME when it could not be read
    WatchKind kind;
};

struct WatchState {
    bool on;  // development mode with a script state
    int count;
    bool full_said;  // the line about a full list is printed once per list
    Watched files[WATCH_CAP];
};
WatchState g_watch;

int64_t mtime_of(const char* path) {
    PlatformStat st;
    return platform_stat(path, &st, nullptr) ? st.mtime_ns : NO_TIME;
}

}  // namespace

void scripting_watch_start(bool on) {
    g_watch.on = on;
    g_watch.count = 0;
    g_watch.full_said = false;
}

void scripting_watch_add(const char* path, WatchKind kind) {
    if (!g_watch.on || !path || !path[0]) return;
    if (strlen(path) >= FILE_PATH_CAP) {
        printf("[lua] Not watched (path longer than %d bytes): %.80s...\n", FILE_PATH_CAP - 1, path);
        return;
    }
    for (int i = 0; i < g_watch.count; ++i) {
        if (strcmp(g_watch.files[i].path, path) == 0) {
            g_watch.files[i].mtime = mtime_of(path);
            return;
        }
    }
    if (g_watch.count >= WATCH_CAP) {
        // Clamped: said once, so that edits of later files doing nothing is no mystery.
        if (!g_watch.full_said)
            printf("[lua] Watch list full (%d files): %s and later files are not watched for changes\n", WATCH_CAP,
                   path);
        g_watch.full_said = true;
        return;
    }
    Watched& w = g_watch.files[g_watch.count++];
    snprintf(w.path, sizeof w.path, "%s", path);
    w.mtime = mtime_of(path);
    w.kind = kind;
}

int scripting_watch_count(void) { return g_watch.count; }

const char* scripting_watch_path(int i) { return (i >= 0 && i < g_watch.count) ? g_watch.files[i].path : ""; }

WatchKind scripting_watch_kind(int i) { return (i >= 0 && i < g_watch.count) ? g_watch.files[i].kind : WATCH_SCRIPT; }

// A file changed when its time can be read and differs from the recorded one
// (touching counts; a file that is gone for a moment while an editor saves
// does not).
bool scripting_watch_changed(int i) {
    if (i < 0 || i >= g_watch.count) return false;
    const int64_t now = mtime_of(g_watch.files[i].path);
    return now != NO_TIME && now != g_watch.files[i].mtime;
}

void scripting_watch_settle(int i) {
    if (i >= 0 && i < g_watch.count) g_watch.files[i].mtime = mtime_of(g_watch.files[i].path);
}

void scripting_watch_settle_all(void) {
    for (int i = 0; i < g_watch.count; ++i) scripting_watch_settle(i);
}

void scripting_watch_file(const char* path) { scripting_watch_add(path, WATCH_FILE); }

int scripting_load_file(lua_State* L, const char* path, bool* missing) {
    uint8_t* data = nullptr;
    size_t size = 0;
    int error = 0;
    const FileInResult r = file_in_read(path, SCRIPT_MAX_BYTES, &data, &size, &error);
    if (missing) *missing = r == FILE_IN_MISSING;
    if (r != FILE_IN_OK) {
        lua_pushfstring(L, "cannot read '%s': %s", path, file_in_reason(r, error));
        return LUA_ERRFILE;
    }
    std::string chunk = std::string("@") + path;
    const int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, chunk.c_str());
    free(data);
    return status;
}

// package.loaders entry in development mode, in front of LuaJIT's own file
// searcher: the same search over package.path, but every candidate is
// opened without blocking (LuaJIT's own opens a FIFO and waits for a writer
// for ever) and the file is put on the watch list before it is loaded, so a
// module that fails to load is still watched.
int scripting_watch_searcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const char* templates = lua_tostring(L, -1);
    std::string file = name;
    for (char& c : file)
        if (c == '.') c = '/';
    for (const char* t = templates ? templates : ""; *t;) {
        const char* end = strchr(t, ';');
        if (!end) end = t + strlen(t);
        std::string path;
        for (const char* c = t; c < end; ++c) {
            if (*c == '?') {
                path += file;
            } else {
                path += *c;
            }
        }
        t = *end ? end + 1 : end;
        if (path.empty()) continue;
        bool missing = false;
        const int status = scripting_load_file(L, path.c_str(), &missing);
        if (missing) {
            lua_pop(L, 1);
            continue;
        }
        scripting_watch_add(path.c_str(), WATCH_SCRIPT);
        if (status != 0)
            return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, path.c_str(),
                              lua_tostring(L, -1));
        return 1;
    }
    // Not found: LuaJIT's searcher after this one lists the places tried.
    lua_pushliteral(L, "");
    return 1;
}
