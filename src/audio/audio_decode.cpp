/*
 * Turns a whole OGG Vorbis stream into one malloc'd block of interleaved 16-bit samples, held
 * under a byte limit. A file is first read into memory, then takes the same path as an in-memory
 * stream: a bounded decoder does the work and prints nothing, and the wrapper around it turns a
 * failure into one line on stderr. No state is kept between calls. On success the caller owns the
 * samples and releases them with free.
 */
#include "audio/audio_decode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>  // stb_vorbis_open_memory and friends (libstb)

#include "base/file_io.h"

namespace {

// The decoder counts bytes in an int.
const size_t MAX_STREAM_BYTES = size_t(INT_MAX);

const char* const NO_MUSIC = "playing without music";

}  // namespace

// On any failure out stays zeroed. too_long becomes true only when max_bytes or the int frame
// count is exceeded, so the caller can tell that from a broken stream.
bool audio_decode_bounded(const uint8_t* bytes, size_t length, size_t max_bytes, AudioPcm* out, bool* too_long) {
    *out = AudioPcm{};
    *too_long = false;
    if (!bytes || length == 0 || length > MAX_STREAM_BYTES) return false;
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_memory(bytes, static_cast<int>(length), &error, nullptr);
    if (!v) return false;
    const stb_vorbis_info info = stb_vorbis_get_info(v);
    const size_t channels = static_cast<size_t>(info.channels > 0 ? info.channels : 0);
    // Callers divide by the rate and keep it in an int, so zero and anything above INT_MAX are
    // refused here.
    if (channels == 0 || info.sample_rate == 0 || info.sample_rate > INT_MAX) {
        stb_vorbis_close(v);
        return false;
    }
    const size_t frame_bytes = channels * sizeof(int16_t);
    // Whole frames that fit: stereo takes 4 bytes a frame, so 1 MiB allows 262144. The INT_MAX cap
    // keeps the final cast of the frame count in range.
    const size_t max_frames = std::min<size_t>(max_bytes / frame_bytes, static_cast<size_t>(INT_MAX));
    // Zero when the length is unknown. A claim over the limit is refused before anything is
    // allocated.
    const size_t hinted = stb_vorbis_stream_length_in_samples(v);
    if (hinted > max_frames) {
        *too_long = true;
        stb_vorbis_close(v);
        return false;
    }
    // Decoded a chunk at a time into a buffer sized by the stream's own
    // claim, grown only when real samples arrive beyond it.
    const size_t CHUNK = 4096;
    size_t cap = hinted > 0 ? hinted : CHUNK;
    size_t frames = 0;
    int16_t* samples = static_cast<int16_t*>(malloc(cap * frame_bytes));
    int16_t* chunk = static_cast<int16_t*>(malloc(CHUNK * frame_bytes));
    bool ok = samples && chunk;
    while (ok) {
        // The size passed in counts shorts over all channels (8192 for stereo), but the result
        // counts frames per channel; zero ends the loop.
        const int got = stb_vorbis_get_samples_short_interleaved(v, static_cast<int>(channels), chunk,
                                                                 static_cast<int>(CHUNK * channels));
        if (got <= 0) break;
        const size_t n = static_cast<size_t>(got);
        if (frames + n > max_frames) {
            *too_long = true;
            ok = false;
            break;
        }
        if (frames + n > cap) {
            // Doubling keeps the copying low: a full cap of 4096 plus 100 new frames grows to
            // 8192. Clamping to max_frames still leaves room, since the check above has already
            // bounded frames + n.
            const size_t grown = std::min(max_frames, std::max(frames + n, cap * 2));
            int16_t* more = static_cast<int16_t*>(realloc(samples, grown * frame_bytes));
            if (!more) {
                ok = false;
                break;
            }
            // Replaced only after realloc succeeds; on failure the old block is still held and is
            // freed below.
            samples = more;
            cap = grown;
        }
        memcpy(samples + frames * channels, chunk, n * frame_bytes);
        frames += n;
    }
    free(chunk);
    stb_vorbis_close(v);
    // A stream that opens but yields no samples counts as a failure, so success means at least one
    // frame.
    if (!ok || frames == 0) {
        free(samples);
        return false;
    }
    out->samples = samples;
    out->frames = static_cast<int>(frames);
    out->channels = static_cast<int>(channels);
    out->rate = static_cast<int>(info.sample_rate);
    return true;
}

bool audio_decode_memory(const void* bytes, size_t length, const char* who, const char* name, AudioPcm* out) {
    bool too_long = false;
    if (audio_decode_bounded(static_cast<const uint8_t*>(bytes), length, AUDIO_MAX_DECODED_BYTES, out, &too_long)) {
        return true;
    }
    if (too_long) {
        fprintf(stderr, "%s: '%s' decodes to more than %zu MiB of samples: %s\n", who, name,
                AUDIO_MAX_DECODED_BYTES >> 20, NO_MUSIC);
    } else {
        fprintf(stderr, "%s: failed to decode '%s': %s\n", who, name, NO_MUSIC);
    }
    return false;
}

bool audio_decode_file(const char* path, const char* who, AudioPcm* out) {
    *out = AudioPcm{};
    // The messages below print path with %s, which needs a non-null string.
    if (!path) path = "";
    uint8_t* bytes = nullptr;
    size_t size = 0;
    int error = 0;
    // Compressed music never takes more bytes than its samples: a file above
    // the samples' bound is refused unread.
    const FileInResult r = file_in_read(path, AUDIO_MAX_DECODED_BYTES, &bytes, &size, &error);
    if (r == FILE_IN_MISSING) {
        fprintf(stderr, "%s: no music file '%s': %s\n", who, path, NO_MUSIC);
        return false;
    }
    if (r != FILE_IN_OK) {
        fprintf(stderr, "%s: cannot read '%s': %s: %s\n", who, path, file_in_reason(r, error), NO_MUSIC);
        return false;
    }
    const bool ok = audio_decode_memory(bytes, size, who, path, out);
    // The decoder reads straight from these bytes, so they are released only once decoding is
    // over, whether it succeeded or not.
    free(bytes);
    return ok;
}
