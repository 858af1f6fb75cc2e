// Whole-stream OGG Vorbis decoding for the capture's sound track.
#include "main/capture_music.h"

#include <climits>
#include <cstdlib>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>  // stb_vorbis_decode_filename, stb_vorbis_decode_memory (libstb)

namespace {

// Takes over the decoder's malloc'ed buffer: on success it belongs to *out, otherwise it is freed
// here and *out stays empty.
bool keep(int frames, int channels, int rate, short* samples, CaptureMusic* out) {
    *out = CaptureMusic{};
    // The decoder reports failure as a negative frame count, and samples may still be null then,
    // which free accepts.
    if (frames <= 0 || channels <= 0 || rate <= 0 || !samples) {
        free(samples);
        return false;
    }
    out->samples = samples;
    out->frames = frames;
    out->channels = channels;
    out->rate = rate;
    return true;
}

}  // namespace

bool capture_music_decode_file(const char* path, CaptureMusic* out) {
    int channels = 0, rate = 0;
    short* samples = nullptr;
    const int frames = stb_vorbis_decode_filename(path, &channels, &rate, &samples);
    return keep(frames, channels, rate, samples, out);
}

bool capture_music_decode_memory(const void* bytes, size_t length, CaptureMusic* out) {
    *out = CaptureMusic{};
    // The decoder takes its length as an int, so a size above INT_MAX is refused before the cast
    // below could change it. *out is already empty at this point.
    if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX)) return false;
    int channels = 0, rate = 0;
    short* samples = nullptr;
    const int frames = stb_vorbis_decode_memory(static_cast<const unsigned char*>(bytes),
                                                static_cast<int>(length), &channels, &rate, &samples);
    return keep(frames, channels, rate, samples, out);
}

void capture_music_free(CaptureMusic* music) {
    free(music->samples);
    *music = CaptureMusic{};
}
