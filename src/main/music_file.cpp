// A user who runs the development player on a demo elsewhere still hears the
// music that sits next to it.
#include "main/music_file.h"

#include <cstdio>

#include "platform/platform_file.h"

namespace {

const char* const MUSIC_DEFAULT = "scene.ogg";

// Keeps the first of equal paths, so the order of calls is the order of preference. There is no
// bounds check: out must have room for one entry per call, and music_candidates makes at most
// three.
void add_unique(std::string out[], int* count, const std::string& path) {
    for (int i = 0; i < *count; ++i) {
        if (out[i] == path) return;
    }
    out[(*count)++] = path;
}

bool is_regular_file(const std::string& path) {
    PlatformStat st;
    return platform_stat(path.c_str(), &st, nullptr) && st.kind == PLATFORM_REGULAR;
}

}  // namespace

// "demos/show.demo" gives scene.ogg, demos/show.ogg and demos/scene.ogg; plain "scene.demo" gives
// the same path three times and so a count of 1.
int music_candidates(const std::string& demo_path, std::string out[MUSIC_MAX_CANDIDATES]) {
    int count = 0;
    add_unique(out, &count, MUSIC_DEFAULT);
    const size_t slash = demo_path.find_last_of("/\\");
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = demo_path.substr(0, name_at);
    std::string name = demo_path.substr(name_at);
    // An empty path or one ending in a separator has no name to derive from, which leaves only the
    // default.
    if (name.empty()) return count;
    // The last extension goes; a leading dot names a hidden file, not an extension.
    const size_t dot = name.find_last_of('.');
    // "show.v2.demo" becomes "show.v2", while ".demo" stays whole and leads to ".demo.ogg".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    add_unique(out, &count, dir + name + ".ogg");
    add_unique(out, &count, dir + MUSIC_DEFAULT);
    return count;
}

std::string music_find(const std::string& demo_path) {
    std::string candidates[MUSIC_MAX_CANDIDATES];
    const int n = music_candidates(demo_path, candidates);
    for (int i = 0; i < n; ++i) {
        if (is_regular_file(candidates[i])) return candidates[i];
    }
    return "";
}

const char* const music_none_embedded_line = "No music is built into this player: playing without music\n";

std::string music_missing_line(const std::string& demo_path) {
    std::string candidates[MUSIC_MAX_CANDIDATES];
    const int n = music_candidates(demo_path, candidates);
    std::string line = "No music found (looked for ";
    for (int i = 0; i < n; ++i) {
        // Two names are joined by "and" alone, three as 'a', 'b' and 'c'.
        if (i > 0) line += i == n - 1 ? " and " : ", ";
        line += "'" + candidates[i] + "'";
    }
    return line + "): playing without music\n";
}

bool music_warn_if_short(double music_seconds, int frame_start, int frame_end, float fps) {
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(fps > 0.0f) || frame_end <= frame_start) return false;
    // Seconds counted from frame_start: frames 0 to 3600 at 60 fps give 60 s, so music of 58.5 s
    // warns and music of exactly 60 s does not. Converting before subtracting avoids integer
    // overflow.
    const double last = (static_cast<double>(frame_end) - frame_start) / fps;
    if (music_seconds >= last) return false;
    fprintf(stderr, "Warning: the music lasts %.2f s, the demo's last frame comes at %.2f s\n", music_seconds, last);
    return true;
}
