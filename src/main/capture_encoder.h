// The capture's encoder: frames read back on the main thread go through a
// small ring of slots to one encoder thread, which converts them to
// BT.709 limited-range YUV 4:2:0, encodes them with the matching stretch of
// the music and muxes both into a private temporary file; finishing renames
// it into place, so a failed capture never leaves a partial file.
//
// One capture at a time, driven from the main thread: open, then per frame
// acquire (waits while every slot is in use) and submit, then finish or
// discard.
#pragma once

#include <cstdint>

#include "main/capture.h"

struct CaptureMusic;

enum { CAPTURE_QUEUE_SLOTS = 3 };

struct CaptureEncoderConfig {
    const char* path;  // the final file
    CaptureContainer container;
    int width, height;         // the frames as read back; encoded cropped to even sizes
    int fps_num, fps_den;      // video frame rate
    int crf;                   // quality, 0..51
    const CaptureMusic* music;  // null or empty: a video without sound
    int64_t music_start;       // first sample frame of the music in the video
};

// The largest frames the capture encodes: H.264's largest level takes about
// 35.6 million pixels a frame, and the encoders' buffers for more would take
// gigabytes before refusing. Width and height are checked as the encoder
// gets them (rounded down to even).
enum { CAPTURE_MAX_SIDE = 8192, CAPTURE_MAX_PIXELS = 8192 * 4320 };
bool capture_encoder_size_ok(int width, int height);

// The encoder names the container needs; when one is missing from the
// installed libraries, false with its name in *missing.
bool capture_encoder_available(CaptureContainer container, const char** missing);

// Creates the temporary file, opens the codecs, writes the header and starts
// the encoder thread. Prints one line on stderr and returns false on failure
// (nothing is left on disk then).
bool capture_encoder_open(const CaptureEncoderConfig& cfg);

// The next slot: width x height RGBA bytes, the bottom row first (as GL reads
// them). Waits while the encoder holds every slot. Null when nothing is open.
uint8_t* capture_encoder_acquire(void);
// Hands the acquired slot to the encoder as the next video frame.
void capture_encoder_submit(void);
// True once the encoder has failed (reported on stderr); later frames are dropped.
bool capture_encoder_failed(void);

struct CaptureEncoderResult {
    int frames;       // video frames in the file
    double seconds;   // video duration
    int64_t bytes;    // file size
};

enum CaptureFinish {
    CAPTURE_FINISHED = 0,  // the file is in place
    CAPTURE_FAILED,        // file removed, line on stderr
    CAPTURE_GIVEN_UP,      // give_up said so: file removed, the encoder left running
};

// Encodes what is queued, flushes the codecs, writes the trailer and renames
// the file into place. `give_up` (may be null) is asked every few
// milliseconds until the rename; once it answers true the temporary file is
// removed and the call returns at once without waiting for the encoder
// thread, so the caller must end the process then (nothing of the encoder
// is released or reusable).
CaptureFinish capture_encoder_finish(CaptureEncoderResult* result, bool (*give_up)(void));

// Stops the thread and removes the temporary file; harmless when not open
// (and after a capture given up, where it only removes nothing).
void capture_encoder_discard(void);
