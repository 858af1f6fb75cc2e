// Interrupt (Ctrl-C) and termination requests: POSIX signals, or the
// console's control events on Windows (Ctrl-C and Ctrl-Break arrive as
// SIGINT, closing the console, logging off and shutting down as SIGTERM).
#pragma once

// Called with SIGINT or SIGTERM from wherever the system delivers it (a
// signal handler on any thread, the console's own thread on Windows): it may
// only store to lock-free atomics.
typedef void (*PlatformSignalFn)(int sig);

// Installs `fn` for both requests, except a signal the process was started
// with ignored (nohup, a shell's background job). Harmless when installed.
void platform_signals_catch(PlatformSignalFn fn);
// Puts back what platform_signals_catch found. Harmless when not installed.
void platform_signals_release(void);
// Ends the process as that request would have without a handler (by the
// signal itself on POSIX), after flushing the standard streams.
[[noreturn]] void platform_signals_die(int sig);
