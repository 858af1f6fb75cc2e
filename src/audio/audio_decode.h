// Music files to samples: the whole OGG Vorbis stream decoded into one
// interleaved signed 16-bit buffer, within a bound on its size. Each failure
// prints one line naming the file (missing, unreadable, not decodable, too
// long), ending with "playing without music".
#pragma once

#include <cstddef>
#include <cstdint>

// 1 GiB of samples: about 100 minutes of 48 kHz stereo. Longer music (or a
// stream that claims to be) is refused before it can exhaust memory.
const size_t AUDIO_MAX_DECODED_BYTES = size_t(1) << 30;

struct AudioPcm {
    int16_t* samples;  // frames x channels, interleaved; malloc'd, free() it
    int frames;
    int channels;
    int rate;  // Hz
};

// The file at `path` (a regular file, opened without blocking). `who` starts
// the failure line ("audio_load").
bool audio_decode_file(const char* path, const char* who, AudioPcm* out);
// A stream in memory; `name` is what the failure line calls it.
bool audio_decode_memory(const void* bytes, size_t length, const char* who, const char* name, AudioPcm* out);
// The decoding alone, no lines: false when the bytes are not a Vorbis stream
// or hold no samples; *too_long set when the samples would pass `max_bytes`.
bool audio_decode_bounded(const uint8_t* bytes, size_t length, size_t max_bytes, AudioPcm* out, bool* too_long);
