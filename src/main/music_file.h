// Where a development run finds its music.
#pragma once

#include <string>

enum { MUSIC_MAX_CANDIDATES = 3 };

// In order: "scene.ogg" in the current directory; the demo's own name with
// the extension .ogg; "scene.ogg" in the demo's directory. Duplicates are
// left out. Returns the count written to out.
int music_candidates(const std::string& demo_path, std::string out[MUSIC_MAX_CANDIDATES]);
// The first candidate that is a regular file, or "" when none is.
std::string music_find(const std::string& demo_path);
// The line (with its newline) that says no candidate is there, naming every
// one in order: "No music found (looked for 'scene.ogg' and 'show.ogg'):
// playing without music".
std::string music_missing_line(const std::string& demo_path);
// The release run's line when the executable carries no music.
extern const char* const music_none_embedded_line;
// Prints one warning on stderr, with both lengths, when the music ends
// before the demo's last frame (frames at `fps` from frame_start); true then.
bool music_warn_if_short(double music_seconds, int frame_start, int frame_end, float fps);
