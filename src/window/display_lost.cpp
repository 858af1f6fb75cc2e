/*
 * Registers one Xlib I/O error handler, which asks the stored handler for an exit status and ends
 * the process without returning to Xlib. Later registrations only swap the stored handler; on
 * Windows and macOS registration does nothing.
 */
#include "window/display_lost.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32) && !defined(__APPLE__)
#include <X11/Xlib.h>

namespace {

struct LostState {
    bool installed;
    WindowDisplayLost handler;
};
LostState g_lost;

// Xlib ends the process itself should this return: it never does.
int on_io_error(Display*) {
    fflush(stdout);
    fputs("[window] the display went away: stopping\n", stderr);
    const int status = g_lost.handler ? g_lost.handler() : 1;
    // _Exit does not flush stdio, so output printed by the handler would otherwise be lost.
    fflush(stdout);
    fflush(stderr);
    std::_Exit(status);
}

}  // namespace

void window_on_display_lost(WindowDisplayLost handler) {
    g_lost.handler = handler;
    if (g_lost.installed) return;
    XSetIOErrorHandler(on_io_error);
    g_lost.installed = true;
}

#else

void window_on_display_lost(WindowDisplayLost) {}

#endif
