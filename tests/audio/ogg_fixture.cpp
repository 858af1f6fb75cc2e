/*
 * Synthesises sine waves, compresses them to OGG Vorbis in memory and stores bytes in temporary
 * files, so that tests need no music files of their own. The encoder feeds samples in chunks and
 * drains finished packets into pages after each one, with every page appended to a single byte
 * vector. Headers have to go in before audio, and an end-of-stream mark before the last flush.
 * Failures come back as an empty vector or string.
 */
#include "audio/ogg_fixture.h"

#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Header and body are separate buffers that belong to libogg and last only until later calls on
// the stream, so both are copied at once.
void append_page(std::vector<uint8_t>* out, const ogg_page& page) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// Moves whatever the encoder has ready from blocks to packets to pages. Only full pages leave
// here; a partly filled one waits in the stream for more packets or for the final flush.
void drain(vorbis_dsp_state* vd, vorbis_block* vb, ogg_stream_state* os, std::vector<uint8_t>* out) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(vd, vb) == 1) {
        // The null packet is deliberate: the bitrate manager hands out the packets in the loop
        // below.
        vorbis_analysis(vb, nullptr);
        vorbis_bitrate_addblock(vb);
        while (vorbis_bitrate_flushpacket(vd, &packet)) {
            ogg_stream_packetin(os, &packet);
            while (ogg_stream_pageout(os, &page)) append_page(out, page);
        }
    }
}

}  // namespace

std::vector<int16_t> pcm_sine(int frames, int channels, int rate, double hz) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double v = 0.5 * sin(2.0 * M_PI * hz * (c + 1) * f / rate);
            pcm[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(lround(v * 32767.0));
        }
    }
    return pcm;
}

std::vector<uint8_t> ogg_encode(const std::vector<int16_t>& pcm, int channels, int rate) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        // Only the info struct has been set up at this point, so it is all there is to clear.
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x6e697672);

    ogg_packet head, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &head, &comment, &code);
    ogg_stream_packetin(&os, &head);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Flushing forces the three headers out even if their page is not full, since Vorbis audio
    // must begin on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) append_page(&out, page);

    const int frames = static_cast<int>(pcm.size() / channels);
    const int chunk = 1024;
    for (int f = 0; f < frames; f += chunk) {
        // 2500 frames go in as 1024, 1024 and 452.
        const int n = frames - f < chunk ? frames - f : chunk;
        float** buf = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                // The encoder takes one float array per channel, so the interleaved samples are
                // split up and scaled to -1 up to just below 1.
                buf[c][i] = pcm[static_cast<size_t>(f + i) * channels + c] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&vd, n);
        drain(&vd, &vb, &os, &out);
    }
    // Zero samples mark the end of the stream and release the remaining blocks. This also runs for
    // empty input, which gives a stream without music.
    vorbis_analysis_wrote(&vd, 0);
    drain(&vd, &vb, &os, &out);
    while (ogg_stream_flush(&os, &page)) append_page(&out, page);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::string write_temp_file(const std::vector<uint8_t>& bytes, const char* suffix) {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nivra_audio_XXXXXX" + suffix;
    // mkstemps replaces the X's in place, so it needs a writable, terminated copy; the suffix
    // length tells it where they end.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(strlen(suffix)));
    if (fd < 0) return "";
    size_t done = 0;
    // write may accept only part of the data, so the loop continues from `done`. A file that ends
    // up short is reported as a failure.
    while (done < bytes.size()) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    close(fd);
    return done == bytes.size() ? std::string(name.data()) : std::string();
}
