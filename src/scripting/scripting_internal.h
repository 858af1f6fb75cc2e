// Shared between the files of the script host; not part of its interface.
#pragma once

struct lua_State;

// The one script state, or null (before start, after a failed start or reload,
// after shutdown).
lua_State* scripting_state(void);

// Calls the global `name` with no arguments and no results in protected mode.
// Absent (nil) -> false; an error prints "[lua] name() error: msg" -> false.
bool call_lua_void(const char* name);

// Module searcher of release mode, appended after the standard searchers.
int scripting_embedded_searcher(lua_State* L);
