/*
 * Makes Ogg Vorbis test music and measures captured videos. The reader opens a file with
 * libavformat, notes its stream properties, and feeds packets to the decoders; a shared drain loop
 * turns decoder output into tightly packed planes and first-channel samples held in one result.
 * The colour and loudness helpers work on that result alone, after the libav objects are gone.
 * Pictures have to be decoded on request before a colour can be read, while sound is decoded
 * whenever a decoder opens.
 */
#include "media_fixture.h"

#include <vorbis/vorbisenc.h>  // vorbis_encode_init_vbr and the analysis calls (libvorbisenc)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

bool write_test_music(const std::string& path, double seconds, int rate, int channels, double tone_from) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    bool ok = vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) == 0;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    ogg_page og;
    ogg_packet op;
    // The stream, block and analysis states exist only once the encoder accepts the settings, so
    // they are cleared inside this branch; the info and comment structs are cleared on either
    // path.
    if (ok) {
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, 1);
        ogg_packet header, comm, code;
        vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &comm);
        ogg_stream_packetin(&os, &code);
        // Flushing forces the three header packets out even on a part-filled page, because Vorbis
        // audio must begin on a fresh page.
        while (ogg_stream_flush(&os, &og) != 0) {
            fwrite(og.header, 1, og.header_len, f);
            fwrite(og.body, 1, og.body_len, f);
        }
        const long total = std::lround(seconds * rate);
        const double pi = std::acos(-1.0);
        long done = 0;
        bool eos = false;
        while (!eos) {
            // Three seconds at 44100 Hz is 132300 samples: 129 blocks of 1024, one of 204, then a
            // pass with n = 0. That last pass reports zero samples written, which tells the
            // encoder the input is over; the final page then carries the end mark that stops the
            // loop.
            const int n = static_cast<int>(std::min<long>(1024, total - done));
            if (n > 0) {
                float** buf = vorbis_analysis_buffer(&vd, n);
                for (int i = 0; i < n; ++i) {
                    const double t = static_cast<double>(done + i) / rate;
                    // Time comes from the absolute sample index, so the sine keeps its phase
                    // across blocks. An amplitude of 0.5 gives an RMS of about 0.35.
                    const float s = t >= tone_from ? static_cast<float>(0.5 * std::sin(2 * pi * 440 * t)) : 0.0f;
                    for (int c = 0; c < channels; ++c) buf[c][i] = s;
                }
                done += n;
            }
            vorbis_analysis_wrote(&vd, n > 0 ? n : 0);
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                while (vorbis_bitrate_flushpacket(&vd, &op)) {
                    ogg_stream_packetin(&os, &op);
                    while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                        fwrite(og.header, 1, og.header_len, f);
                        fwrite(og.body, 1, og.body_len, f);
                        if (ogg_page_eos(&og)) eos = true;
                    }
                }
            }
        }
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose comes first in the expression so the file is closed even when encoding was refused,
    // and an error flushing buffered data makes the result false.
    return fclose(f) == 0 && ok;
}

namespace {

// Reads channel 0 only, scaled to -1..1. Planar data has that channel alone in data[0]; packed
// data interleaves, so sample 3 of stereo is at index 6. An unhandled sample format reads as
// silence.
float sample_at(const AVFrame* fr, int i) {
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(fr->format);
    const int ch = fr->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int at = planar ? i : i * ch;
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(fr->data[0])[at];
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(fr->data[0])[at] / 32768.0f;
        case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(fr->data[0])[at] / 2147483648.0f;
        default: return 0.0f;
    }
}

// Expects 8-bit 4:2:0 planes. Rows are copied one by one because linesize may exceed the width,
// and picture_rgb indexes without padding. Chroma sizes round up: a width of 5 has 3 chroma
// columns.
void keep_picture(const AVFrame* fr, VideoInfo* info) {
    DecodedPicture p;
    p.width = fr->width;
    p.height = fr->height;
    const int cw = (fr->width + 1) / 2, ch = (fr->height + 1) / 2;
    for (int r = 0; r < fr->height; ++r) {
        p.y.insert(p.y.end(), fr->data[0] + r * fr->linesize[0], fr->data[0] + r * fr->linesize[0] + fr->width);
    }
    for (int r = 0; r < ch; ++r) {
        p.u.insert(p.u.end(), fr->data[1] + r * fr->linesize[1], fr->data[1] + r * fr->linesize[1] + cw);
        p.v.insert(p.v.end(), fr->data[2] + r * fr->linesize[2], fr->data[2] + r * fr->linesize[2] + cw);
    }
    info->pictures.push_back(std::move(p));
}

// One packet may yield no frame or several, so this takes frames until the decoder wants more
// input or has ended.
void receive(AVCodecContext* dec, AVFrame* fr, bool video, VideoInfo* info, long* audio_samples) {
    while (avcodec_receive_frame(dec, fr) == 0) {
        if (video) {
            keep_picture(fr, info);
        } else {
            *audio_samples += fr->nb_samples;
            for (int i = 0; i < fr->nb_samples; ++i) info->audio.push_back(sample_at(fr, i));
        }
        av_frame_unref(fr);
    }
}

// The caller frees the context. A failed setup also returns null, since avcodec_free_context
// resets the pointer.
AVCodecContext* open_decoder(const AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    if (dec && (avcodec_parameters_to_context(dec, st->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0)) {
        avcodec_free_context(&dec);
    }
    return dec;
}

}  // namespace

// An open or probe failure returns before opened is set. With several streams of a kind, the
// counts include them all, but properties, packets and decoding follow the last one.
VideoInfo read_video(const std::string& path, bool decode_video) {
    VideoInfo info;
    av_log_set_level(AV_LOG_ERROR);  // the Opus decoder's notes on trimmed priming are expected
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    info.opened = true;
    // An unknown duration is a negative value in libavformat and becomes 0 here.
    info.duration = fmt->duration > 0 ? fmt->duration / static_cast<double>(AV_TIME_BASE) : 0.0;
    int vi = -1, ai = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++info.video_streams;
            vi = static_cast<int>(i);
            info.video_codec = avcodec_get_name(par->codec_id);
            info.width = par->width;
            info.height = par->height;
            info.pix_fmt = par->format;
            info.color_range = par->color_range;
            info.color_space = par->color_space;
            info.color_primaries = par->color_primaries;
            info.color_trc = par->color_trc;
            info.rate_num = fmt->streams[i]->avg_frame_rate.num;
            info.rate_den = fmt->streams[i]->avg_frame_rate.den;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++info.audio_streams;
            ai = static_cast<int>(i);
            info.audio_codec = avcodec_get_name(par->codec_id);
            info.audio_rate = par->sample_rate;
        }
    }
    AVCodecContext* vdec = vi >= 0 && decode_video ? open_decoder(fmt->streams[vi]) : nullptr;
    AVCodecContext* adec = ai >= 0 ? open_decoder(fmt->streams[ai]) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    long audio_samples = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            // Counted before decoding, so the packet total is valid even when decode_video is
            // false and pictures stays empty.
            ++info.video_packets;
            if (vdec && avcodec_send_packet(vdec, pkt) >= 0) receive(vdec, fr, true, &info, &audio_samples);
        } else if (pkt->stream_index == ai && adec) {
            if (avcodec_send_packet(adec, pkt) >= 0) receive(adec, fr, false, &info, &audio_samples);
        }
        av_packet_unref(pkt);
    }
    // A null packet starts draining: frames held back for reordering or delay come out now, and
    // without it the last ones could be missing.
    if (vdec && avcodec_send_packet(vdec, nullptr) >= 0) receive(vdec, fr, true, &info, &audio_samples);
    if (adec && avcodec_send_packet(adec, nullptr) >= 0) receive(adec, fr, false, &info, &audio_samples);
    if (info.audio_rate > 0) info.audio_seconds = static_cast<double>(audio_samples) / info.audio_rate;
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&fmt);
    return info;
}

// The caller keeps x and y inside the picture; nothing is checked here. Each 2x2 block shares one
// chroma pair.
void picture_rgb(const DecodedPicture& p, int x, int y, int rgb[3]) {
    const int cw = (p.width + 1) / 2;
    const double Y = p.y[static_cast<size_t>(y) * p.width + x] - 16.0;
    const double U = p.u[static_cast<size_t>(y / 2) * cw + x / 2] - 128.0;
    const double V = p.v[static_cast<size_t>(y / 2) * cw + x / 2] - 128.0;
    // BT.709: Kr = 0.2126, Kb = 0.0722; luma over 219 codes, chroma over 224.
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    // Limited range is stretched to full: luma code 235 gives (235 - 16) * 255 / 219 = 255, and
    // code 16 gives 0.
    const double l = Y * 255.0 / 219.0, cb = U * 255.0 / 224.0, cr = V * 255.0 / 224.0;
    const double r = l + 2.0 * (1.0 - kr) * cr;
    const double b = l + 2.0 * (1.0 - kb) * cb;
    // Green is solved from the luma equation, so it needs red and blue before they are clamped.
    const double g = (l - kr * r - kb * b) / kg;
    const double out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int>(std::lround(std::clamp(out[i], 0.0, 255.0)));
}

// The window is in seconds, end excluded, and is cut to the samples present. An empty window
// returns 0, the same as silence.
double audio_rms(const VideoInfo& info, double from, double to) {
    const size_t a = static_cast<size_t>(std::max(0.0, from * info.audio_rate));
    const size_t b = std::min(info.audio.size(), static_cast<size_t>(std::max(0.0, to * info.audio_rate)));
    if (b <= a) return 0.0;
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(info.audio[i]) * info.audio[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Samples pixel (48, 8), which in a 64x48 picture is well clear of the middle lines x = 32 and y =
// 24, where shared chroma would mix colours. Smaller pictures must still contain that pixel.
int colour_red(const DecodedPicture& p) {
    int rgb[3];
    picture_rgb(p, 48, 8, rgb);
    return rgb[0];
}
