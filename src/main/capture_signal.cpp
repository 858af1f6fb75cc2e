#include "main/capture_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Any thread may take the signal (the encoder's, the GL driver's): the count
// must be visible to the main thread, and a lock-free atomic is also safe to
// store from a handler.
static_assert(std::atomic<std::sig_atomic_t>::is_always_lock_free, "signal count needs a lock-free atomic");

const int CAUGHT[] = {SIGINT, SIGTERM};
const int CAUGHT_COUNT = static_cast<int>(sizeof CAUGHT / sizeof CAUGHT[0]);

struct SignalState {
    bool catching;
    bool installed[CAUGHT_COUNT];
    struct sigaction previous[CAUGHT_COUNT];
};
SignalState g_sig;

std::atomic<std::sig_atomic_t> g_received{0};
std::atomic<std::sig_atomic_t> g_last{0};

void on_signal(int sig) {
    g_last.store(sig, std::memory_order_relaxed);
    g_received.fetch_add(1, std::memory_order_release);
}

}  // namespace

void capture_signals_catch(void) {
    SignalState& s = g_sig;
    g_received.store(0);
    g_last.store(0);
    if (s.catching) return;
    for (int i = 0; i < CAUGHT_COUNT; ++i) {
        s.installed[i] = false;
        if (sigaction(CAUGHT[i], nullptr, &s.previous[i]) != 0) continue;
        // Whoever started us asked not to be interrupted by this one.
        if (!(s.previous[i].sa_flags & SA_SIGINFO) && s.previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        // Restarted calls: a signal must not turn a file write or an X11
        // read on some thread into a failure.
        sa.sa_flags = SA_RESTART;
        s.installed[i] = sigaction(CAUGHT[i], &sa, nullptr) == 0;
    }
    s.catching = true;
}

void capture_signals_release(void) {
    SignalState& s = g_sig;
    if (!s.catching) return;
    for (int i = 0; i < CAUGHT_COUNT; ++i) {
        if (s.installed[i]) sigaction(CAUGHT[i], &s.previous[i], nullptr);
        s.installed[i] = false;
    }
    s.catching = false;
}

int capture_signals_received(void) { return g_received.load(std::memory_order_acquire); }

void capture_signals_die(void) {
    int sig = g_last.load(std::memory_order_relaxed);
    if (sig == 0) sig = SIGTERM;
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
