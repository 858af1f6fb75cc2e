#include "main/no_display.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32) && !defined(__APPLE__)
#include <X11/Xlib.h>  // XOpenDisplay: whether the named display is there
#endif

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
    std::string why;
    if (x11 && x11[0]) {
        // The window goes through X: a display named but not there (a server
        // that ended, a stale variable) is no display either.
        // The connection stays open until the process ends: a server started
        // without -noreset (xvfb-run's default) resets when its last client
        // leaves, and would refuse the window's connection during the reset.
        static Display* held = nullptr;
        if (!held) held = XOpenDisplay(nullptr);
        if (held) return true;
        why = std::string("cannot open the display ") + x11;
    } else if (wayland && wayland[0]) {
        return true;
    } else {
        why = "DISPLAY and WAYLAND_DISPLAY are unset";
    }
    std::string command = shell_word(program);
    for (const std::string& w : words) {
        command += ' ';
        command += shell_word(w);
    }
    fprintf(stderr,
            "%s: there is no display (%s). Without a screen, run it under a virtual X server "
            "(xvfb-run, from tools/install-deps.sh): xvfb-run -a %s\n",
            program, why.c_str(), command.c_str());
    return false;
#endif
}
