// Whole-stream OGG decoding with stb_vorbis, playback through one SDL2 audio
// device opened at the stream's own rate, channel count and 16-bit format, so
// the callback only copies.
#include "audio/audio.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_decode.h"
#include "platform/platform_process.h"
#include "audio/audio_internal.h"

namespace {

// Frames per device callback. Small, because the clock interpolates across
// one callback's frames and holds when a callback is late.
const int DEVICE_PERIOD_FRAMES = 512;

struct AudioState {
    int16_t* samples;
    int frames;
    int channels;
    int rate;
    // Shared with the device thread.
    std::atomic<int> cursor;
    std::atomic<bool> playing;
    // Bumped by the main thread on every play, pause and seek, so that the
    // device thread's clock anchor from before a jump is never used after it.
    std::atomic<uint32_t> epoch;
    // The device thread's clock anchor: the cursor before its last copy, the
    // frames that callback copied and when it ran. A sequence number (odd
    // while being written) keeps the four together without a lock.
    std::atomic<uint32_t> anchor_seq;
    std::atomic<uint32_t> anchor_epoch;
    std::atomic<int> anchor_cursor;
    std::atomic<int> anchor_frames;
    std::atomic<int64_t> anchor_ns;
    // Wall time the device thread has spent in the callback (the benchmark's figure).
    std::atomic<int64_t> callback_ns;

    // Main thread only.
    bool device_open;
    bool device_running;
    bool sdl_started;
    SDL_AudioDeviceID device;
    int device_period;
    int device_channels;
    // The last smooth time handed out, and under which epoch.
    uint32_t last_epoch;
    double last_time;
};

AudioState g;

int64_t now_ns(void) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void publish_anchor(uint32_t epoch, int cursor, int frames) {
    const uint32_t seq = g.anchor_seq.load(std::memory_order_relaxed);
    g.anchor_seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    g.anchor_epoch.store(epoch, std::memory_order_relaxed);
    g.anchor_cursor.store(cursor, std::memory_order_relaxed);
    g.anchor_frames.store(frames, std::memory_order_relaxed);
    g.anchor_ns.store(now_ns(), std::memory_order_relaxed);
    g.anchor_seq.store(seq + 2, std::memory_order_release);
}

struct Anchor {
    uint32_t epoch;
    int cursor;
    int frames;
    int64_t ns;
};

bool read_anchor(Anchor* a) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t s1 = g.anchor_seq.load(std::memory_order_acquire);
        if (s1 & 1u) continue;
        a->epoch = g.anchor_epoch.load(std::memory_order_relaxed);
        a->cursor = g.anchor_cursor.load(std::memory_order_relaxed);
        a->frames = g.anchor_frames.load(std::memory_order_relaxed);
        a->ns = g.anchor_ns.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g.anchor_seq.load(std::memory_order_relaxed) == s1) return s1 != 0;
    }
    return false;
}

// Every main-thread jump of the cursor or the playing flag starts a new epoch.
void begin_epoch(void) {
    g.epoch.store(g.epoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void sdl_callback(void*, Uint8* stream, int len) {
    const int64_t t0 = now_ns();
    const int frame_bytes = g.channels * static_cast<int>(sizeof(int16_t));
    const int frames = frame_bytes > 0 ? len / frame_bytes : 0;
    audio_mix(reinterpret_cast<int16_t*>(stream), frames);
    const int tail = len - frames * frame_bytes;
    if (tail > 0) memset(stream + frames * frame_bytes, 0, static_cast<size_t>(tail));
    g.callback_ns.fetch_add(now_ns() - t0, std::memory_order_relaxed);
}

// ALSA prints its own lines for every device it cannot open while SDL looks
// for one; the one line of audio_install says what matters. SDL loads the
// library at run time, so it is reached the same way: loading it first makes
// SDL share this instance, handler included.
void alsa_quiet_handler(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa(void) {
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = platform_library_open("libasound.so.2");
    if (!lib) return;  // kept loaded: the handler must stay installed
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    auto set = reinterpret_cast<SetHandler>(platform_library_symbol(lib, "snd_lib_error_set_handler"));
    if (set) set(alsa_quiet_handler);
}

bool open_device(bool start) {
    SDL_ClearError();
    if (g.channels > 255) {
        SDL_SetError("%d channels are more than a device takes", g.channels);
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        silence_alsa();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        g.sdl_started = true;
    }
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    memset(&want, 0, sizeof want);
    memset(&have, 0, sizeof have);
    want.freq = g.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(g.channels);
    want.samples = DEVICE_PERIOD_FRAMES;
    want.callback = sdl_callback;
    // No allowed changes: SDL converts to the hardware's format when it must,
    // so the callback always sees the stream's own layout.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) return false;
    g.device = dev;
    g.device_period = have.samples;
    g.device_channels = have.channels;
    g.device_open = true;
    g.device_running = start;
    if (start) SDL_PauseAudioDevice(dev, 0);
    return true;
}

void forget_samples(void) {
    free(g.samples);
    g.samples = nullptr;
    g.frames = 0;
    g.channels = 0;
    g.rate = 0;
    g.cursor.store(0, std::memory_order_relaxed);
    g.playing.store(false, std::memory_order_relaxed);
}

bool finish_load(int16_t* samples, int frames, int channels, int rate, double* seconds) {
    if (!audio_install(samples, frames, channels, rate, true)) return false;
    if (seconds) *seconds = static_cast<double>(static_cast<float>(frames) / static_cast<float>(rate));
    return true;
}

}  // namespace

bool audio_install(int16_t* samples, int frames, int channels, int rate, bool start_device) {
    audio_shutdown();
    g.samples = samples;
    g.frames = frames;
    g.channels = channels;
    g.rate = rate;
    g.cursor.store(0, std::memory_order_relaxed);
    g.playing.store(false, std::memory_order_relaxed);
    begin_epoch();
    printf("Audio: %d samples, %d Hz, %d ch, %.2f sec\n", frames, rate, channels,
           static_cast<double>(static_cast<float>(frames) / static_cast<float>(rate)));
    if (!open_device(start_device)) {
        const char* why = SDL_GetError();
        fprintf(stderr,
                "audio: failed to init device (%s): playing without sound on the wall clock; "
                "set SDL_AUDIODRIVER (dummy, pulseaudio, alsa) to choose a driver\n",
                why && why[0] ? why : "no reason given");
        forget_samples();
        if (g.sdl_started) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            g.sdl_started = false;
        }
        return false;
    }
    return true;
}

void audio_mix(int16_t* out, int frames_wanted) {
    if (frames_wanted <= 0) return;
    const uint32_t epoch = g.epoch.load(std::memory_order_acquire);
    const size_t ch = static_cast<size_t>(g.channels > 0 ? g.channels : 0);
    if (!g.playing.load(std::memory_order_relaxed) || !g.samples) {
        memset(out, 0, static_cast<size_t>(frames_wanted) * ch * sizeof(int16_t));
        return;
    }
    int cursor = g.cursor.load(std::memory_order_relaxed);
    const int remaining = g.frames - cursor;
    const int n = frames_wanted < remaining ? frames_wanted : remaining;
    bool own_cursor = true;
    if (n > 0) {
        memcpy(out, g.samples + static_cast<size_t>(cursor) * ch,
               static_cast<size_t>(n) * ch * sizeof(int16_t));
        // A seek on the main thread while this copy ran wins over our advance.
        own_cursor = g.cursor.compare_exchange_strong(cursor, cursor + n, std::memory_order_relaxed);
        cursor += n;
    }
    if (frames_wanted > remaining) {
        const int copied = n > 0 ? n : 0;
        memset(out + static_cast<size_t>(copied) * ch, 0,
               static_cast<size_t>(frames_wanted - copied) * ch * sizeof(int16_t));
        if (remaining <= 0 && g.epoch.load(std::memory_order_acquire) == epoch) {
            g.playing.store(false, std::memory_order_relaxed);
        }
    }
    if (n > 0 && own_cursor) publish_anchor(epoch, cursor - n, n);
}

int audio_device_period(void) { return g.device_open ? g.device_period : 0; }
int audio_device_channels(void) { return g.device_open ? g.device_channels : 0; }
bool audio_playing_flag(void) { return g.playing.load(std::memory_order_relaxed); }
float audio_cursor_seconds(void) {
    if (g.rate <= 0) return 0.0f;
    return static_cast<float>(g.cursor.load(std::memory_order_relaxed)) / static_cast<float>(g.rate);
}
double audio_callback_seconds(void) { return g.callback_ns.load(std::memory_order_relaxed) * 1e-9; }

bool audio_load(const char* path, double* seconds) {
    if (seconds) *seconds = 0.0;
    AudioPcm pcm;
    if (!audio_decode_file(path, "audio_load", &pcm)) return false;
    return finish_load(pcm.samples, pcm.frames, pcm.channels, pcm.rate, seconds);
}

bool audio_load_from_memory(const void* bytes, size_t length, double* seconds) {
    if (seconds) *seconds = 0.0;
    AudioPcm pcm;
    if (!audio_decode_memory(bytes, length, "audio_load_from_memory", "embedded music", &pcm)) return false;
    return finish_load(pcm.samples, pcm.frames, pcm.channels, pcm.rate, seconds);
}

void audio_play(void) {
    g.cursor.store(0, std::memory_order_relaxed);
    g.playing.store(true, std::memory_order_relaxed);
    begin_epoch();
}

void audio_pause(void) {
    g.playing.store(false, std::memory_order_relaxed);
    begin_epoch();
}

void audio_seek_and_play(float seconds) {
    if (!g.device_open || !g.samples) return;
    const float p = static_cast<float>(g.rate) * seconds;
    // Negative, NaN, or at or past the end: from the beginning.
    const int pos = (p >= 0.0f && p < static_cast<float>(g.frames)) ? static_cast<int>(p) : 0;
    g.cursor.store(pos < g.frames ? pos : 0, std::memory_order_relaxed);
    g.playing.store(true, std::memory_order_relaxed);
    begin_epoch();
}

float audio_get_time(void) {
    if (!g.device_open || g.rate <= 0) return 0.0f;
    const int cursor = g.cursor.load(std::memory_order_relaxed);
    const uint32_t epoch = g.epoch.load(std::memory_order_relaxed);
    const double rate = static_cast<double>(g.rate);
    double t = cursor / rate;
    Anchor a;
    if (!g.device_running || !audio_is_playing()) {
        g.last_epoch = epoch;
        g.last_time = t;
        return static_cast<float>(cursor) / static_cast<float>(g.rate);
    }
    // The frames the last callback copied sound over the following period:
    // walk through them with the wall clock, and hold at their end when the
    // next callback is late. Until the first callback after a play or seek,
    // the music has not moved yet.
    if (read_anchor(&a) && a.epoch == epoch && a.cursor + a.frames == cursor) {
        double ahead = static_cast<double>(now_ns() - a.ns) * 1e-9;
        const double max_ahead = a.frames / rate;
        if (ahead < 0.0) ahead = 0.0;
        if (ahead > max_ahead) ahead = max_ahead;
        t = a.cursor / rate + ahead;
    }
    if (epoch == g.last_epoch && t < g.last_time) t = g.last_time;
    g.last_epoch = epoch;
    g.last_time = t;
    return static_cast<float>(t);
}

bool audio_is_playing(void) {
    return g.samples && g.playing.load(std::memory_order_relaxed) &&
           g.cursor.load(std::memory_order_relaxed) < g.frames;
}

bool audio_get_pcm(const int16_t** samples, int* frames, int* channels, int* rate) {
    if (!g.samples || g.frames <= 0) return false;
    if (samples) *samples = g.samples;
    if (frames) *frames = g.frames;
    if (channels) *channels = g.channels;
    if (rate) *rate = g.rate;
    return true;
}

void audio_shutdown(void) {
    if (g.device_open) {
        // Joins the callback thread: nothing reads the samples after this.
        SDL_CloseAudioDevice(g.device);
        g.device = 0;
        g.device_open = false;
        g.device_running = false;
        g.device_period = 0;
        g.device_channels = 0;
    }
    forget_samples();
    if (g.sdl_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g.sdl_started = false;
    }
}
