// A single-producer, single-consumer ring of frame slots. The main thread
// counts frames acquired and submitted, the writer counts frames written; the
// two counters are atomics the other side waits on, so no lock is taken.
#include "main/frame_writer.h"


#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "platform/platform_memory.h"
#include "screenshot/screenshot.h"

namespace {

const size_t DEFAULT_BUDGET = size_t(1) << 30;

struct Slot {
    unsigned char* frame;  // null: the end of the dump
    char path[FRAME_WRITER_PATH_CAP];
    bool path_ok;
};

struct WriterState {
    bool running;
    int width, height;
    size_t frame_bytes;
    std::vector<Slot> slots;
    int acquired;                // main thread only
    std::atomic<int> submitted;  // written by the main thread
    std::atomic<int> written;    // written by the writer thread
    int failed;                  // writer thread until joined
    int saved;                   // writer thread until joined
    std::atomic<bool> stopped;   // set by the writer at its first failure
    int peak_held;               // main thread only
    std::thread thread;
};
WriterState g_writer;

void writer_main(void) {
    WriterState& s = g_writer;
    const int slot_count = static_cast<int>(s.slots.size());
    for (int j = 0;; ++j) {
        int seen = s.submitted.load(std::memory_order_acquire);
        while (seen <= j) {
            s.submitted.wait(seen, std::memory_order_acquire);
            seen = s.submitted.load(std::memory_order_acquire);
        }
        Slot& slot = s.slots[static_cast<size_t>(j % slot_count)];
        if (!slot.frame) break;
        // After the first failure the rest are dropped unwritten: a full disk
        // would only fail them one by one.
        if (!s.stopped.load(std::memory_order_relaxed)) {
            int error = 0;
            const bool ok = slot.path_ok && screenshot_write_bmp(slot.path, slot.frame, s.width, s.height, &error);
            if (!ok) {
                fprintf(stderr, "Failed to write %s: %s\n", slot.path,
                        slot.path_ok ? file_out_reason(error) : "path too long");
                ++s.failed;
                s.stopped.store(true, std::memory_order_release);
            } else {
                ++s.saved;
            }
        }
        free(slot.frame);
        slot.frame = nullptr;
        s.written.store(j + 1, std::memory_order_release);
        s.written.notify_one();
    }
}

// Waits until fewer than `limit` frames are on their way to the disk.
void wait_below(int limit) {
    WriterState& s = g_writer;
    int done = s.written.load(std::memory_order_acquire);
    while (s.acquired - done >= limit) {
        s.written.wait(done, std::memory_order_acquire);
        done = s.written.load(std::memory_order_acquire);
    }
}

void publish(unsigned char* frame, const char* path) {
    WriterState& s = g_writer;
    const int j = s.submitted.load(std::memory_order_relaxed);
    Slot& slot = s.slots[static_cast<size_t>(j) % s.slots.size()];
    slot.frame = frame;
    const int n = snprintf(slot.path, sizeof slot.path, "%s", path ? path : "");
    slot.path_ok = path && n >= 0 && n < static_cast<int>(sizeof slot.path);
    s.submitted.store(j + 1, std::memory_order_release);
    s.submitted.notify_one();
}

}  // namespace

size_t frame_writer_default_budget(void) {
    const uint64_t physical = platform_physical_memory();
    if (physical == 0) return DEFAULT_BUDGET;
    // A quarter of the pages.
    const uint64_t page = platform_page_size();
    const uint64_t quarter = physical / page / 4 * page;
    return quarter < DEFAULT_BUDGET ? static_cast<size_t>(quarter) : DEFAULT_BUDGET;
}

bool frame_writer_start(int width, int height, size_t budget_bytes) {
    WriterState& s = g_writer;
    if (s.running || width <= 0 || height <= 0) return false;
    s.width = width;
    s.height = height;
    s.frame_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // One slot more than the frames the budget allows: the end marker never
    // waits for a frame's memory.
    const size_t frames = std::max<size_t>(1, budget_bytes / s.frame_bytes);
    s.slots.assign(std::min<size_t>(frames, 1u << 16) + 1, Slot{});
    s.acquired = 0;
    s.submitted.store(0);
    s.written.store(0);
    s.failed = 0;
    s.saved = 0;
    s.stopped.store(false);
    s.peak_held = 0;
    s.running = true;
    s.thread = std::thread(writer_main);
    return true;
}

unsigned char* frame_writer_acquire(void) {
    WriterState& s = g_writer;
    if (!s.running) return nullptr;
    wait_below(static_cast<int>(s.slots.size()) - 1);
    unsigned char* frame = static_cast<unsigned char*>(malloc(s.frame_bytes));
    if (!frame) return nullptr;
    ++s.acquired;
    s.peak_held = std::max(s.peak_held, s.acquired - s.written.load(std::memory_order_acquire));
    return frame;
}

void frame_writer_submit(unsigned char* frame, const char* path) {
    if (!g_writer.running || !frame) return;
    publish(frame, path);
}

bool frame_writer_stopped(void) { return g_writer.running && g_writer.stopped.load(std::memory_order_acquire); }

FrameWriterStats frame_writer_finish(void) {
    WriterState& s = g_writer;
    FrameWriterStats stats = {0, 0, 0};
    if (!s.running) return stats;
    publish(nullptr, nullptr);
    s.thread.join();
    stats.written = s.saved;
    stats.failed = s.failed;
    stats.peak_held = s.peak_held;
    s.slots.clear();
    s.slots.shrink_to_fit();
    s.running = false;
    return stats;
}
