// The development run's demo file, checked before any window opens: a run
// without one would only show black frames.
#pragma once

#include <string>

// True when `path` opens for reading. Otherwise prints one line on stderr
// naming the path, why it cannot be opened and where the built-in demo is
// (with the command that plays it, started as `program`), and returns false.
bool app_demo_file_ready(const std::string& path, const char* program);
