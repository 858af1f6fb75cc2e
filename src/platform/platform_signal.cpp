#include "platform/platform_signal.h"

#include <csignal>
#include <cstdio>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

namespace {

const int CAUGHT[] = {SIGINT, SIGTERM};
const int CAUGHT_COUNT = static_cast<int>(sizeof CAUGHT / sizeof CAUGHT[0]);

struct SignalState {
    bool catching;
    bool installed[CAUGHT_COUNT];
    struct sigaction previous[CAUGHT_COUNT];
};
SignalState g_sig;

}  // namespace

void platform_signals_catch(PlatformSignalFn fn) {
    SignalState& s = g_sig;
    if (s.catching) return;
    for (int i = 0; i < CAUGHT_COUNT; ++i) {
        s.installed[i] = false;
        if (sigaction(CAUGHT[i], nullptr, &s.previous[i]) != 0) continue;
        // Whoever started us asked not to be interrupted by this one.
        if (!(s.previous[i].sa_flags & SA_SIGINFO) && s.previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = fn;
        sigemptyset(&sa.sa_mask);
        // Restarted calls: a signal must not turn a file write or an X11
        // read on some thread into a failure.
        sa.sa_flags = SA_RESTART;
        s.installed[i] = sigaction(CAUGHT[i], &sa, nullptr) == 0;
    }
    s.catching = true;
}

void platform_signals_release(void) {
    SignalState& s = g_sig;
    if (!s.catching) return;
    for (int i = 0; i < CAUGHT_COUNT; ++i) {
        if (s.installed[i]) sigaction(CAUGHT[i], &s.previous[i], nullptr);
        s.installed[i] = false;
    }
    s.catching = false;
}

void platform_signals_die(int sig) {
    fflush(stdout);
    fflush(stderr);
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    // Delivery may wait until raise returns; should it not come, the shell's
    // convention for a process ended by a signal.
    _exit(128 + sig);
}

#else
#include <windows.h>

#include <atomic>

namespace {

std::atomic<PlatformSignalFn> g_fn{nullptr};
bool g_catching;

BOOL WINAPI on_control(DWORD event) {
    const PlatformSignalFn fn = g_fn.load();
    if (!fn) return FALSE;
    fn(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

void platform_signals_catch(PlatformSignalFn fn) {
    if (g_catching) return;
    g_fn.store(fn);
    g_catching = SetConsoleCtrlHandler(on_control, TRUE) != 0;
}

void platform_signals_release(void) {
    if (!g_catching) return;
    SetConsoleCtrlHandler(on_control, FALSE);
    g_fn.store(nullptr);
    g_catching = false;
}

void platform_signals_die(int sig) {
    fflush(stdout);
    fflush(stderr);
    // What the console gives a process that Ctrl-C ends.
    ExitProcess(sig == SIGINT ? 0xC000013Au : 128u + static_cast<unsigned>(sig));
}

#endif
