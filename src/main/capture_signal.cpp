#include "main/capture_signal.h"

#include <atomic>
#include <csignal>

#include "platform/platform_signal.h"

namespace {

// Any thread may take the signal (the encoder's, the GL driver's, Windows'
// console thread): the count must be visible to the main thread, and a
// lock-free atomic is also safe to store from a handler.
static_assert(std::atomic<std::sig_atomic_t>::is_always_lock_free, "signal count needs a lock-free atomic");

std::atomic<std::sig_atomic_t> g_received{0};
std::atomic<std::sig_atomic_t> g_last{0};

void on_signal(int sig) {
    g_last.store(sig, std::memory_order_relaxed);
    g_received.fetch_add(1, std::memory_order_release);
}

}  // namespace

void capture_signals_catch(void) {
    g_received.store(0);
    g_last.store(0);
    platform_signals_catch(on_signal);
}

void capture_signals_release(void) { platform_signals_release(); }

int capture_signals_received(void) { return g_received.load(std::memory_order_acquire); }

void capture_signals_die(void) {
    const int sig = g_last.load(std::memory_order_relaxed);
    platform_signals_die(sig == 0 ? SIGTERM : sig);
}
