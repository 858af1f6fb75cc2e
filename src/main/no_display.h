// A player started where there is no display to open a window on.
#pragma once

#include <string>
#include <vector>

// True when a display is there (always on Windows; under Wayland when it is
// named). Otherwise (no display named, or an X display that cannot be
// opened) prints one line on stderr saying there is none and why, and the
// command that runs this one
// (`program` with `words`) under a virtual X server, in the words
// tools/play.sh uses, and returns false.
bool app_display_ready(const char* program, const std::vector<std::string>& words);
