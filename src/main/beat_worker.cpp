// One worker at a time; the main thread reads its result only after seeing
// the done flag (release/acquire), so the grid itself needs no lock.
#include "main/beat_worker.h"

#include <atomic>

#include "audio/beat_detect.h"
#include "platform/platform_process.h"

namespace {

struct WorkerState {
    bool running;  // started and not yet joined (main thread only)
    PlatformThread thread;
    const int16_t* samples;
    int frames, channels, rate;
    BeatGrid result;          // written by the worker before `done`
    std::atomic<bool> done;
};

WorkerState g_worker;

void worker_main(void* arg) {
    WorkerState* w = static_cast<WorkerState*>(arg);
    beat_detect(w->samples, w->frames, w->channels, w->rate, &w->result);
    w->done.store(true, std::memory_order_release);
}

}  // namespace

bool beat_worker_start(const int16_t* samples, int frames, int channels, int rate) {
    if (g_worker.running || !samples || frames <= 0 || channels <= 0 || rate <= 0) return false;
    g_worker.samples = samples;
    g_worker.frames = frames, g_worker.channels = channels, g_worker.rate = rate;
    g_worker.result = BeatGrid{BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};
    g_worker.done.store(false, std::memory_order_relaxed);
    if (platform_thread_start(&g_worker.thread, worker_main, &g_worker) != 0) return false;
    g_worker.running = true;
    return true;
}

bool beat_worker_poll(BeatGrid* out) {
    if (!g_worker.running || !g_worker.done.load(std::memory_order_acquire)) return false;
    platform_thread_join(&g_worker.thread);
    g_worker.running = false;
    if (out) *out = g_worker.result;
    return true;
}

void beat_worker_stop(void) {
    if (!g_worker.running) return;
    platform_thread_join(&g_worker.thread);
    g_worker.running = false;
}
