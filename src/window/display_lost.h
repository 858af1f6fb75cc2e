// The display going away under a running player (the X server ended or the
// connection broke). The window system's default ends the process from
// inside its own call with exit(), which runs static destructors while worker
// threads still run and aborts ("terminate called without an active
// exception"), leaving whatever was half written. Instead, one line and an
// orderly end.
#pragma once

// Asked on the main thread, from inside the window-system call that found
// the display gone, for the exit status; it may finish files but must not
// touch the window or GL. The process then ends with that status at once
// (no static destructors, no return into the window system).
typedef int (*WindowDisplayLost)(void);

// Installs the handler (null: none, the status is 1). Call after window_init;
// a later call replaces the handler. Without X11 (Windows) nothing happens.
void window_on_display_lost(WindowDisplayLost handler);
