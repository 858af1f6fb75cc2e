// The encoder thread and its ring of frame slots. The main thread counts the
// frames submitted, the encoder the frames consumed; each side waits on the
// other's atomic counter, so no lock is taken. Only the encoder thread
// touches the codecs and the muxer while it runs.
#include "main/capture_encoder.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "base/file_io.h"
#include "main/capture_audio.h"
#include "main/capture_file.h"
#include "main/capture_music.h"
#include "platform/platform_file.h"

namespace {

struct EncoderState {
    bool open;
    CaptureEncoderConfig cfg;
    std::string path;
    FileOut out;  // the private temporary file beside the target; fd -1 when none
    int enc_w, enc_h;  // even sizes
    AVFormatContext* format;
    AVCodecContext* video;
    AVStream* video_stream;
    SwsContext* sws;
    AVFrame* frame;
    AVPacket* packet;
    bool has_audio;
    std::vector<uint8_t> slots[CAPTURE_QUEUE_SLOTS];
    int acquired;                // main thread only
    std::atomic<int> submitted;  // frames handed over; -1 - n once the end is marked
    std::atomic<int> consumed;   // frames the encoder is done with
    std::atomic<bool> failed;
    std::atomic<bool> thread_done;  // set by the encoder thread as its last act
    bool given_up;               // the thread was left running; nothing may be released
    int ended_at;                // frames before the end mark (main thread)
    int frames_encoded;          // encoder thread until joined
    std::thread thread;
};
EncoderState g_enc;

void report_av(const char* what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    fprintf(stderr, "Capture to %s failed: %s: %s\n", g_enc.path.c_str(), what, buf);
}

// Codec ticks become stream ticks here, because the muxer may choose its own time base when the
// header is written. The audio encoder gets this function as its sink, so both streams pass
// through one interleaving muxer.
bool write_packet(AVCodecContext* codec, AVStream* stream, AVPacket* packet) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const int r = av_interleaved_write_frame(g_enc.format, packet);
    if (r < 0) report_av("writing", r);
    return r >= 0;
}

// EAGAIN means the codec wants another frame first and EOF that its flush is complete; both count
// as success, so the same loop serves each frame and the final drain.
bool drain_video(void) {
    EncoderState& e = g_enc;
    for (;;) {
        const int r = avcodec_receive_packet(e.video, e.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            report_av("encoding video", r);
            return false;
        }
        const bool ok = write_packet(e.video, e.video_stream, e.packet);
        av_packet_unref(e.packet);
        if (!ok) return false;
    }
}

// The cast comes first, so the product is a double and cannot overflow an int: 90 frames at
// 30000/1001 give 90 * 1001 / 30000 = 3.003 seconds.
double seconds_of(int frames) {
    return static_cast<double>(frames) * g_enc.cfg.fps_den / g_enc.cfg.fps_num;
}

bool encode_frame(const uint8_t* rgba, int index) {
    EncoderState& e = g_enc;
    // The codec may still hold references to the previous picture's buffers; this gives the frame
    // new ones when it does.
    if (av_frame_make_writable(e.frame) < 0) return false;
    // Bottom row first in memory: start at the top row and step backwards.
    const int stride = e.cfg.width * 4;
    // With 4x4 pixels the stride is 16, so reading starts at byte 48 and goes on to 32, 16 and 0.
    // An odd height loses its bottom row: of 1081 rows, sws_scale reads 1080 from the top and
    // never gets to offset 0.
    const uint8_t* src[1] = {rgba + static_cast<size_t>(e.cfg.height - 1) * stride};
    const int src_stride[1] = {-stride};
    sws_scale(e.sws, src, src_stride, 0, e.enc_h, e.frame->data, e.frame->linesize);
    e.frame->pts = index;
    const int r = avcodec_send_frame(e.video, e.frame);
    if (r < 0) {
        report_av("encoding video", r);
        return false;
    }
    if (!drain_video()) return false;
    // Music follows to the end of this frame, not its start: frame 0 at 50 fps asks for 0.02
    // seconds. Keeping the streams in step limits what the interleaving muxer has to hold back.
    if (!capture_audio_until(seconds_of(index + 1), false)) {
        fprintf(stderr, "Capture to %s failed: encoding the music\n", e.path.c_str());
        return false;
    }
    return true;
}

// Runs after the last frame. The null frame switches the video codec to draining; the music is
// then ended at the exact length of the encoded video, and the trailer comes last because both
// streams must have delivered their final packets.
bool finish_streams(void) {
    EncoderState& e = g_enc;
    const int r = avcodec_send_frame(e.video, nullptr);
    if (r < 0 || !drain_video()) return false;
    if (!capture_audio_until(seconds_of(e.frames_encoded), true)) {
        fprintf(stderr, "Capture to %s failed: encoding the music\n", e.path.c_str());
        return false;
    }
    const int t = av_write_trailer(e.format);
    if (t < 0) report_av("finishing the file", t);
    return t >= 0;
}

// Takes frame j once the submitted count exceeds it, encodes it and reports it consumed, until the
// end mark is reached.
void encoder_main(void) {
    EncoderState& e = g_enc;
    for (int j = 0;; ++j) {
        int seen = e.submitted.load(std::memory_order_acquire);
        while (seen >= 0 && seen <= j) {
            e.submitted.wait(seen, std::memory_order_acquire);
            seen = e.submitted.load(std::memory_order_acquire);
        }
        // An end after five frames is stored as -6, and -1 - (-6) = 5: frames 0 to 4 are still
        // encoded and the loop stops at j = 5.
        if (seen < 0 && j >= -1 - seen) break;  // every frame before the end mark is done
        if (!e.failed.load(std::memory_order_relaxed)) {
            if (encode_frame(e.slots[j % CAPTURE_QUEUE_SLOTS].data(), j)) {
                e.frames_encoded = j + 1;
            } else {
                e.failed.store(true, std::memory_order_relaxed);
            }
        }
        // Counted even after a failure, when the frame is dropped; otherwise the main thread could
        // wait forever in capture_encoder_acquire for a free slot.
        e.consumed.store(j + 1, std::memory_order_release);
        e.consumed.notify_one();
    }
    if (!e.failed.load(std::memory_order_relaxed) && !finish_streams()) {
        e.failed.store(true, std::memory_order_relaxed);
    }
    e.thread_done.store(true, std::memory_order_release);
}

const char* video_encoder_name(CaptureContainer c) { return c == CAPTURE_WEBM ? "libvpx-vp9" : "libx264"; }
const char* audio_encoder_name(CaptureContainer c) { return c == CAPTURE_MP4 ? "aac" : "libopus"; }
const char* muxer_name(CaptureContainer c) {
    return c == CAPTURE_MP4 ? "mp4" : c == CAPTURE_MKV ? "matroska" : "webm";
}

// Returning false leaves partly built objects in g_enc; capture_encoder_open then frees them
// through release_all.
bool open_video(const CaptureEncoderConfig& cfg) {
    EncoderState& e = g_enc;
    const AVCodec* codec = avcodec_find_encoder_by_name(video_encoder_name(cfg.container));
    if (!codec) return false;
    e.video = avcodec_alloc_context3(codec);
    e.video_stream = avformat_new_stream(e.format, nullptr);
    if (!e.video || !e.video_stream) return false;
    AVCodecContext* v = e.video;
    v->width = e.enc_w;
    v->height = e.enc_h;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->framerate = AVRational{cfg.fps_num, cfg.fps_den};
    v->time_base = AVRational{cfg.fps_den, cfg.fps_num};
    v->color_range = AVCOL_RANGE_MPEG;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    // Some containers keep the codec's parameter sets in their header, so the flag must be set
    // before avcodec_open2 produces them.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set_int(&opts, "crf", cfg.crf, 0);
    if (cfg.container == CAPTURE_WEBM) {
        v->bit_rate = 0;  // constant quality
        av_dict_set(&opts, "deadline", "good", 0);
        av_dict_set(&opts, "cpu-used", "5", 0);
        av_dict_set(&opts, "row-mt", "1", 0);
    } else {
        av_dict_set(&opts, "preset", "veryfast", 0);
    }
    const int r = avcodec_open2(v, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) return false;
    if (avcodec_parameters_from_context(e.video_stream->codecpar, v) < 0) return false;
    e.video_stream->time_base = v->time_base;
    e.video_stream->avg_frame_rate = v->framerate;

    e.sws = sws_getContext(e.enc_w, e.enc_h, AV_PIX_FMT_RGBA, e.enc_w, e.enc_h, AV_PIX_FMT_YUV420P,
                           SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!e.sws) return false;
    // Full-range RGB in, BT.709 limited-range YUV out.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 and 0 after the coefficient tables select full range in and limited range out; 1 << 16
    // is 1.0 in 16.16 fixed point, leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(e.sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return false;
    e.frame->format = v->pix_fmt;
    e.frame->width = e.enc_w;
    e.frame->height = e.enc_h;
    e.frame->color_range = v->color_range;
    e.frame->color_primaries = v->color_primaries;
    e.frame->color_trc = v->color_trc;
    e.frame->colorspace = v->colorspace;
    return av_frame_get_buffer(e.frame, 0) >= 0;
}

// Works on a half-opened capture and can be repeated, since the pointers freed here end up null. A
// started encoder thread must have been joined first, as this frees the codecs and slots it uses.
void release_all(bool remove_file) {
    EncoderState& e = g_enc;
    if (e.given_up) return;  // the encoder thread may still use all of it
    capture_audio_close();
    if (e.format) {
        // avformat_free_context does not free a custom pb, so that has to go first, while the
        // format still points to it.
        capture_file_close(e.format);
        avformat_free_context(e.format);
    }
    avcodec_free_context(&e.video);
    sws_freeContext(e.sws);
    av_frame_free(&e.frame);
    av_packet_free(&e.packet);
    if (remove_file) file_out_abort(&e.out);
    for (std::vector<uint8_t>& s : e.slots) std::vector<uint8_t>().swap(s);
    e.open = false;
    e.format = nullptr;
    e.sws = nullptr;
    e.video_stream = nullptr;
    e.path.clear();
    e.out.fd = -1;
    e.out.tmp[0] = '\0';
}

// Marks the end after the frames submitted so far and waits for the thread;
// false, the thread left running, when `give_up` answers true first.
bool stop_thread(bool (*give_up)(void)) {
    EncoderState& e = g_enc;
    // The thread was never started or is already joined, so a repeated call returns at once and
    // marks no second end.
    if (!e.thread.joinable()) return true;
    e.ended_at = e.submitted.load(std::memory_order_relaxed);
    e.submitted.store(-1 - e.ended_at, std::memory_order_release);
    e.submitted.notify_one();
    if (give_up) {
        // Finishing a long file (the moov box moved to the front) takes a
        // while; the question is asked throughout.
        while (!e.thread_done.load(std::memory_order_acquire)) {
            if (give_up()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Without give_up this join does all the waiting, for the queued frames and the trailer too.
    e.thread.join();
    return true;
}

// Reached with the encoder thread not yet joined, so its codecs, buffers and descriptor are left
// alone. given_up then makes capture_encoder_open, capture_encoder_discard and release_all return
// early for the rest of the process.
CaptureFinish give_up_file(void) {
    EncoderState& e = g_enc;
    // The thread may still write to the descriptor: only the name goes.
    if (e.out.tmp[0]) platform_remove(e.out.tmp);
    e.out.tmp[0] = '\0';
    e.given_up = true;
    e.open = false;
    return CAPTURE_GIVEN_UP;
}

}  // namespace

bool capture_encoder_available(CaptureContainer container, const char** missing) {
    for (const char* name : {video_encoder_name(container), audio_encoder_name(container)}) {
        if (!avcodec_find_encoder_by_name(name)) {
            if (missing) *missing = name;
            return false;
        }
    }
    return true;
}

bool capture_encoder_size_ok(int width, int height) {
    // A side of 1 rounds to 0 and is refused, while 8193 rounds to 8192 and passes. Both sides at
    // 8192 fit the side limit but give 67108864 pixels, above the limit of 35389440.
    const long long w = width & ~1, h = height & ~1;
    return w >= 2 && h >= 2 && w <= CAPTURE_MAX_SIDE && h <= CAPTURE_MAX_SIDE && w * h <= CAPTURE_MAX_PIXELS;
}

bool capture_encoder_open(const CaptureEncoderConfig& cfg) {
    EncoderState& e = g_enc;
    if (e.given_up) return false;  // its thread may still run: the process is ending
    capture_encoder_discard();
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics would bury the progress line
    e.cfg = cfg;
    e.path = cfg.path;
    e.enc_w = cfg.width & ~1;
    e.enc_h = cfg.height & ~1;
    if (!capture_encoder_size_ok(cfg.width, cfg.height) || cfg.fps_num <= 0 || cfg.fps_den <= 0) {
        fprintf(stderr, "Cannot capture frames of %dx%d pixels\n", cfg.width, cfg.height);
        return false;
    }
    if (!file_out_begin(&e.out, e.path.c_str(), 0666)) {
        fprintf(stderr, "Cannot capture to %s: %s\n", e.path.c_str(), file_out_reason(e.out.error));
        e.out.fd = -1;
        return false;
    }
    bool ok = avformat_alloc_output_context2(&e.format, nullptr, muxer_name(cfg.container), e.out.tmp) >= 0;
    ok = ok && open_video(cfg);
    e.has_audio = cfg.music && cfg.music->frames > cfg.music_start && cfg.music_start >= 0;
    if (!ok) {
        fprintf(stderr, "Cannot capture: the %s video encoder could not be set up\n",
                video_encoder_name(cfg.container));
        release_all(true);
        return false;
    }
    if (e.has_audio && !capture_audio_open(e.format, cfg.container == CAPTURE_MP4, cfg.music,
                                           cfg.music_start, write_packet)) {
        release_all(true);
        return false;
    }
    int r = capture_file_attach(e.format, e.out.fd) ? 0 : AVERROR(ENOMEM);
    if (r >= 0) {
        AVDictionary* opts = nullptr;
        // Players can start before the whole file has arrived.
        if (cfg.container == CAPTURE_MP4) av_dict_set(&opts, "movflags", "+faststart", 0);
        r = avformat_write_header(e.format, &opts);
        av_dict_free(&opts);
    }
    if (r < 0) {
        report_av("writing the header", r);
        release_all(true);
        return false;
    }
    // Slots hold the frames as read back, before cropping: 1920x1080 takes 8294400 bytes in each.
    const size_t bytes = static_cast<size_t>(cfg.width) * static_cast<size_t>(cfg.height) * 4;
    for (std::vector<uint8_t>& s : e.slots) s.assign(bytes, 0);
    e.acquired = 0;
    e.ended_at = 0;
    e.frames_encoded = 0;
    e.submitted.store(0);
    e.consumed.store(0);
    e.failed.store(false);
    e.thread_done.store(false);
    e.open = true;
    // Started last, because the thread uses the codecs, slots and counters set up above without a
    // lock.
    e.thread = std::thread(encoder_main);
    return true;
}

uint8_t* capture_encoder_acquire(void) {
    EncoderState& e = g_enc;
    if (!e.open) return nullptr;
    int done = e.consumed.load(std::memory_order_acquire);
    // With three slots, acquired 3 and consumed 0 means that all are in use; once frame 0 is
    // consumed, frame 3 reuses slot 3 % 3 = 0.
    while (e.acquired - done >= CAPTURE_QUEUE_SLOTS) {
        e.consumed.wait(done, std::memory_order_acquire);
        done = e.consumed.load(std::memory_order_acquire);
    }
    // The count rises here and submit publishes it whole, so each acquired slot must be submitted
    // before the next is acquired; otherwise one submit would hand over both.
    return e.slots[e.acquired++ % CAPTURE_QUEUE_SLOTS].data();
}

void capture_encoder_submit(void) {
    EncoderState& e = g_enc;
    if (!e.open) return;
    // The release store pairs with the acquire load in encoder_main, making the pixels written to
    // the slot visible before the frame counts.
    e.submitted.store(e.acquired, std::memory_order_release);
    e.submitted.notify_one();
}

bool capture_encoder_failed(void) { return g_enc.failed.load(std::memory_order_relaxed); }

CaptureFinish capture_encoder_finish(CaptureEncoderResult* result, bool (*give_up)(void)) {
    EncoderState& e = g_enc;
    *result = CaptureEncoderResult{};
    if (!e.open) return CAPTURE_FAILED;
    if (!stop_thread(give_up)) return give_up_file();
    bool ok = !e.failed.load();
    if (ok) {
        // Closing flushes the last buffered bytes, so a late write error shows up here, before the
        // rename could put an incomplete file in place.
        const int r = capture_file_close(e.format);
        if (r < 0) report_av("closing the file", r);
        ok = r >= 0;
    }
    // Asked once more, since the answer may have changed after the loop in stop_thread. The thread
    // is joined by now, so everything can be released.
    if (ok && give_up && give_up()) {
        release_all(true);
        return CAPTURE_GIVEN_UP;
    }
    PlatformStat st;
    const bool sized = ok && platform_fstat(e.out.fd, &st);
    if (ok && !file_out_commit(&e.out, false)) {
        fprintf(stderr, "Capture to %s failed: %s\n", e.path.c_str(), file_out_reason(e.out.error));
        ok = false;
    }
    if (ok) {
        result->frames = e.frames_encoded;
        result->seconds = seconds_of(e.frames_encoded);
        if (sized) result->bytes = st.size;
    }
    release_all(!ok);
    return ok ? CAPTURE_FINISHED : CAPTURE_FAILED;
}

void capture_encoder_discard(void) {
    if (g_enc.given_up) return;
    // Unless encoding has failed, the thread still encodes what is queued and finishes the streams
    // before it can be joined; only then is the file removed.
    stop_thread(nullptr);
    release_all(true);
}
