#include "main/no_display.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A word as a POSIX shell reads it back.
std::string shell_word(const std::string& w) {
    bool plain = !w.empty();
    for (char c : w) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == '/' || c == '=' || c == '@' || c == ':' ||
                        c == ',' || c == '+';
        if (!ok) plain = false;
    }
    if (plain) return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

bool app_display_ready(const char* program, const std::vector<std::string>& words) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)program;
    (void)words;
    return true;
#else
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((x11 && x11[0]) || (wayland && wayland[0])) return true;
    std::string command = shell_word(program);
    for (const std::string& w : words) {
        command += ' ';
        command += shell_word(w);
    }
    fprintf(stderr,
            "%s: there is no display (DISPLAY and WAYLAND_DISPLAY are unset). Without a screen, run it "
            "under a virtual X server (xvfb-run, from tools/install-deps.sh): xvfb-run -a %s\n",
            program, command.c_str());
    return false;
#endif
}
