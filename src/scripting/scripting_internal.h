// Shared between the files of the script host; not part of its interface.
#pragma once

#include <cstddef>

struct lua_State;

// The one script state, or null (before start, after a failed start or reload,
// after shutdown).
lua_State* scripting_state(void);

// Calls the global `name` with no arguments and no results in protected mode.
// Absent (nil) -> false; an error prints "[lua] name() error: msg" -> false.
bool scripting_call_void(const char* name);

// Module searcher of release mode, appended after the standard searchers.
int scripting_embedded_searcher(lua_State* L);

// Development-mode watch list (scripting_watch.cpp). A script's change
// reloads the script state; a file's change is offered to on_file_changed.
// It holds WATCH_CAP files (modules, shaders, includes, files the scripts
// read); reaching the limit prints one line naming the first file left out.
enum WatchKind { WATCH_SCRIPT, WATCH_FILE };
enum { WATCH_CAP = 256 };
// Empties the list; `on` false (release mode, no state) ignores every add.
void scripting_watch_start(bool on);
// Records `path` with its current time (again, when already listed).
void scripting_watch_add(const char* path, WatchKind kind);
int scripting_watch_count(void);
const char* scripting_watch_path(int i);
WatchKind scripting_watch_kind(int i);
// Whether file i's time differs from the recorded one (one status read).
bool scripting_watch_changed(int i);
// Records the current time of file i, or of every file.
void scripting_watch_settle(int i);
void scripting_watch_settle_all(void);
// No script is larger.
const size_t SCRIPT_MAX_BYTES = size_t(64) << 20;
// luaL_loadfile for a file on disk, opened without blocking: anything but a
// regular file (a FIFO, a directory, a device) pushes "cannot read 'path':
// reason" and returns LUA_ERRFILE. *missing, when given, says whether there
// was no such file.
int scripting_load_file(lua_State* L, const char* path, bool* missing);
// The module searcher of development mode that watches what it loads.
int scripting_watch_searcher(lua_State* L);
