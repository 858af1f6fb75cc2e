// Resampling and encoding the music for the capture.
#include "main/capture_audio.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "main/capture_music.h"

namespace {

// Turns 16-bit interleaved music into encoded packets, paced by the video's clock.
// capture_audio_open builds the chain in g_audio; capture_audio_until then works out how many
// output samples a moment of the video needs, has feed resample input into the fifo until it holds
// enough, and has send cut encoder frames from it. drain passes the packets on to the caller's
// sink. Times must rise from call to call, and a call with `last` ends the stream.
const int OUT_RATE = 48000;  // AAC and Opus both take it; Opus takes nothing else
const int CHUNK = 4096;      // input sample frames resampled at once

struct AudioState {
    bool open;
    const CaptureMusic* music;
    int64_t in_pos;   // next input sample frame
    bool in_done;     // input consumed and the resampler flushed
    int64_t sent;     // output samples handed to the encoder
    AVCodecContext* codec;
    AVStream* stream;
    SwrContext* swr;
    AVAudioFifo* fifo;
    uint8_t** tmp;    // resampler output, `tmp_cap` samples
    int tmp_cap;
    AVFrame* frame;
    AVPacket* packet;
    CapturePacketSink sink;
};
AudioState g_audio;

// Takes planar float, then packed float, then 16-bit, whatever order the encoder lists them in:
// one offering S16 and FLT gets FLT. Without a match its first format is used.
AVSampleFormat pick_format(const AVCodec* codec) {
    const AVSampleFormat* fmts = codec->sample_fmts;
    if (!fmts) return AV_SAMPLE_FMT_FLTP;
    for (AVSampleFormat want : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16}) {
        for (const AVSampleFormat* f = fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == want) return want;
        }
    }
    return fmts[0];
}

bool drain(void) {
    AudioState& a = g_audio;
    for (;;) {
        const int r = avcodec_receive_packet(a.codec, a.packet);
        // EAGAIN means the encoder wants more input, EOF that its flush is complete; both end the
        // loop as success.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        const bool ok = a.sink(a.codec, a.stream, a.packet);
        av_packet_unref(a.packet);
        if (!ok) return false;
    }
}

// Sends `n` samples from the fifo (n = 0: the end of the stream).
bool send(int n) {
    AudioState& a = g_audio;
    int r = 0;
    if (n > 0) {
        // The encoder may still hold a reference to the previous buffer, so each frame gets a
        // fresh one instead of being overwritten.
        av_frame_unref(a.frame);
        a.frame->nb_samples = n;
        a.frame->format = a.codec->sample_fmt;
        a.frame->sample_rate = a.codec->sample_rate;
        if (av_channel_layout_copy(&a.frame->ch_layout, &a.codec->ch_layout) < 0) return false;
        if (av_frame_get_buffer(a.frame, 0) < 0) return false;
        if (av_audio_fifo_read(a.fifo, reinterpret_cast<void**>(a.frame->data), n) != n) return false;
        a.frame->pts = a.sent;
        a.sent += n;
        r = avcodec_send_frame(a.codec, a.frame);
    } else {
        r = avcodec_send_frame(a.codec, nullptr);
    }
    return r >= 0 && drain();
}

// Resamples the next chunk of music into the fifo; at the end flushes the
// resampler once.
bool feed(void) {
    AudioState& a = g_audio;
    const int64_t left = a.music->frames - a.in_pos;
    const int n = static_cast<int>(std::min<int64_t>(CHUNK, std::max<int64_t>(left, 0)));
    const uint8_t* in = nullptr;
    if (n > 0) {
        in = reinterpret_cast<const uint8_t*>(a.music->samples + a.in_pos * a.music->channels);
        a.in_pos += n;
    } else {
        a.in_done = true;
    }
    // A null input asks swr for the samples it still holds back. Getting 0 samples is no error:
    // the resampler may only have buffered the input.
    const int got = swr_convert(a.swr, a.tmp, a.tmp_cap, n > 0 ? &in : nullptr, n);
    if (got < 0) return false;
    return got == 0 || av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(a.tmp), got) == got;
}

}  // namespace

bool capture_audio_open(AVFormatContext* format, bool use_aac, const CaptureMusic* music,
                        int64_t start_sample, CapturePacketSink sink) {
    AudioState& a = g_audio;
    capture_audio_close();
    const char* name = use_aac ? "aac" : "libopus";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        fprintf(stderr, "Cannot capture: the installed FFmpeg has no %s encoder\n", name);
        return false;
    }
    a.music = music;
    // Counted at the music's own rate, while sent counts from 0 at OUT_RATE, so the track begins
    // at time zero wherever in the music it starts.
    a.in_pos = start_sample;
    a.sink = sink;
    a.codec = avcodec_alloc_context3(codec);
    a.stream = avformat_new_stream(format, nullptr);
    a.frame = av_frame_alloc();
    a.packet = av_packet_alloc();
    bool ok = a.codec && a.stream && a.frame && a.packet;
    AVChannelLayout in_layout, out_layout;
    av_channel_layout_default(&in_layout, music->channels);
    // Music with more than two channels is mixed down to stereo; mono stays mono.
    av_channel_layout_default(&out_layout, std::min(music->channels, 2));
    if (ok) {
        a.codec->sample_fmt = pick_format(codec);
        a.codec->sample_rate = OUT_RATE;
        a.codec->time_base = AVRational{1, OUT_RATE};
        a.codec->bit_rate = out_layout.nb_channels > 1 ? 192000 : 96000;
        ok = av_channel_layout_copy(&a.codec->ch_layout, &out_layout) >= 0;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) a.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    ok = ok && avcodec_open2(a.codec, codec, nullptr) >= 0;
    ok = ok && avcodec_parameters_from_context(a.stream->codecpar, a.codec) >= 0;
    if (ok) a.stream->time_base = a.codec->time_base;
    ok = ok && swr_alloc_set_opts2(&a.swr, &out_layout, a.codec->sample_fmt, OUT_RATE, &in_layout,
                                   AV_SAMPLE_FMT_S16, music->rate, 0, nullptr) >= 0;
    ok = ok && swr_init(a.swr) >= 0;
    if (ok) {
        // Room for one converted chunk plus slack for samples the resampler held back: at 44100
        // Hz, 4096 input frames give 4458.2, rounded up to 4459, so 5483.
        a.tmp_cap = static_cast<int>(av_rescale_rnd(CHUNK, OUT_RATE, music->rate, AV_ROUND_UP)) + 1024;
        ok = av_samples_alloc_array_and_samples(&a.tmp, nullptr, out_layout.nb_channels, a.tmp_cap,
                                                a.codec->sample_fmt, 0) >= 0;
        a.fifo = ok ? av_audio_fifo_alloc(a.codec->sample_fmt, out_layout.nb_channels, a.tmp_cap * 2)
                    : nullptr;
        ok = a.fifo != nullptr;
    }
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (!ok) {
        fprintf(stderr, "Cannot capture: the %s audio encoder could not be set up\n", name);
        capture_audio_close();
        return false;
    }
    a.open = true;
    return true;
}

// Sends whole encoder frames that end at or before the target, so while music remains the audio
// trails by less than one frame. At 60 fps with a frame size of 1024, the first call has target
// 800 and sends nothing; the second, target 1600, sends one frame and leaves sent at 1024.
bool capture_audio_until(double seconds, bool last) {
    AudioState& a = g_audio;
    if (!a.open) return true;
    const int64_t target = static_cast<int64_t>(seconds * OUT_RATE + 0.5);
    const int frame_size = a.codec->frame_size > 0 ? a.codec->frame_size : 1024;
    while (!a.in_done && a.sent + av_audio_fifo_size(a.fifo) < target) {
        if (!feed()) return false;
    }
    while (av_audio_fifo_size(a.fifo) >= frame_size && a.sent + frame_size <= target) {
        if (!send(frame_size)) return false;
    }
    if (!last) return true;
    // The last frame may be short; the encoder pads it.
    const int rest = static_cast<int>(std::min<int64_t>(av_audio_fifo_size(a.fifo), target - a.sent));
    if (rest > 0 && !send(rest)) return false;
    return send(0);
}

void capture_audio_close(void) {
    AudioState& a = g_audio;
    avcodec_free_context(&a.codec);
    swr_free(&a.swr);
    if (a.fifo) av_audio_fifo_free(a.fifo);
    // tmp[0] holds the one allocation behind all the sample planes and tmp is the pointer array,
    // so both are freed, the planes first.
    if (a.tmp) av_freep(&a.tmp[0]);
    av_freep(&a.tmp);
    av_frame_free(&a.frame);
    av_packet_free(&a.packet);
    a = AudioState{};
}
