// Ctrl-C and SIGTERM during a capture: the first one stops rendering and the
// frames so far are finished into a shorter file, as the close button does; a
// second one gives up the file and ends the process by that signal.
//
// The handler only counts: everything else happens on the main thread, which
// polls the count between frames and while the file is being finished.
// Signals ignored when the capture starts (nohup, a shell's background job)
// stay ignored, and outside a capture the dispositions are never touched.
#pragma once

// Installs the handler for SIGINT and SIGTERM, except where the signal is
// ignored, and clears the count. Harmless when already catching.
void capture_signals_catch(void);

// Puts back the dispositions found by capture_signals_catch. Harmless when
// not catching.
void capture_signals_release(void);

// Signals received since capture_signals_catch.
int capture_signals_received(void);

// Ends the process by the last signal received, with its default
// disposition (SIGTERM when none was received). Never returns.
[[noreturn]] void capture_signals_die(void);
