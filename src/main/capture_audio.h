// The capture's sound track: the music from a start sample on, resampled to
// the audio encoder's rate and format and encoded in step with the video.
// Used by the encoder thread only.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct CaptureMusic;

// Writes one encoded packet of `codec` to `stream`; false on a write error.
typedef bool (*CapturePacketSink)(AVCodecContext* codec, AVStream* stream, AVPacket* packet);

// Adds the audio stream to `format` (AAC for mp4, Opus otherwise) and opens
// its encoder and resampler. False with a line on stderr on failure.
bool capture_audio_open(AVFormatContext* format, bool use_aac, const CaptureMusic* music,
                        int64_t start_sample, CapturePacketSink sink);

// Encodes the music up to `seconds` of the video; with `last`, pads the
// final frame and drains the encoder. False on an encoder or write error.
bool capture_audio_until(double seconds, bool last);

void capture_audio_close(void);
