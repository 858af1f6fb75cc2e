// The frame dump's writer: rendered frames are handed to one writer thread
// that saves them as BMP files and frees them, so rendering runs ahead of the
// disk while the frames held at once stay within a memory budget.
//
// One dump at a time, driven from the main thread: start, then per frame
// acquire (blocks while the budget is full) and submit, then finish.
#pragma once

#include <cstddef>

enum { FRAME_WRITER_PATH_CAP = 512 };

struct FrameWriterStats {
    int written;    // files saved
    int failed;     // files that could not be written (reported on stderr); the
                    // writer stops at the first, dropping the frames after it
    int peak_held;  // most frames held in memory at once
};

// 1 GiB, or a quarter of physical memory when that is smaller.
size_t frame_writer_default_budget(void);

// Starts the writer thread for frames of width x height RGB bytes (top row
// first). At least one frame is held whatever the budget. False when a dump
// is already running or the sizes are not positive.
bool frame_writer_start(int width, int height, size_t budget_bytes);

// A buffer for the next frame, waiting while the budget is full; null when
// the allocation fails or no dump is running.
unsigned char* frame_writer_acquire(void);

// Hands an acquired frame to the writer, which saves it to `path` (truncated
// to FRAME_WRITER_PATH_CAP - 1 bytes counts as a failure) and frees it.
void frame_writer_submit(unsigned char* frame, const char* path);

// True once a write has failed: the dump should stop rendering.
bool frame_writer_stopped(void);

// Waits until every submitted frame is written, stops the thread.
FrameWriterStats frame_writer_finish(void);
