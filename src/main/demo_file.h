// The development run's demo file, checked before any window opens: a run
// without one would only show black frames.
#pragma once

#include <string>

struct LaunchOptions;

// Whether this run reads its demo and music from disk: in development mode,
// and in a player that carries no demo of its own (the development player
// with --release). Otherwise they are the embedded ones.
bool app_demo_from_disk(const LaunchOptions& opt);

// A demo path given to a run that plays the embedded demo: prints one line
// saying the path is not played and naming the command that plays it (the
// development player beside `program`). Nothing otherwise.
void app_note_ignored_demo_path(const LaunchOptions& opt, const char* program);

// True when `path` opens for reading. Otherwise prints one line on stderr
// naming the path, why it cannot be opened and where the built-in demo is
// (with the command that plays it: `program` with the options in
// `lua_prefix`, such as "--lua scripts "), and returns false.
bool app_demo_file_ready(const std::string& path, const char* program, const std::string& lua_prefix = "");
