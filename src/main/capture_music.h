// The capture's own copy of the music: the whole OGG Vorbis stream decoded to
// interleaved signed 16-bit samples, independent of the playback device.
#pragma once

#include <cstddef>
#include <cstdint>

struct CaptureMusic {
    int16_t* samples;  // frames x channels, interleaved; malloc'd by stb_vorbis
    int frames;        // sample frames (samples per channel)
    int channels;
    int rate;          // Hz
};

// Decodes a file or an in-memory stream. False (and an empty record) when the
// stream cannot be decoded or holds no samples.
bool capture_music_decode_file(const char* path, CaptureMusic* out);
bool capture_music_decode_memory(const void* bytes, size_t length, CaptureMusic* out);

void capture_music_free(CaptureMusic* music);
