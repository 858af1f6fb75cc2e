// Synthesis from wavetables built with the generator's own sine, and a
// Vorbis encode with a fixed stream serial, so the same build always makes
// the same bytes.
#include "showcase/sc_music.h"

#include <vorbis/vorbisenc.h>  // Vorbis analysis and OGG packets

#include <cstdio>
#include <cstring>

#include "showcase/sc_math.h"

namespace {

// Synthesises the soundtrack in memory and packs it into an Ogg Vorbis byte stream. Rendering adds
// pads, drums, bass and arpeggio into two double-precision channels, with a per-bar section
// choosing which parts play, and then fades, saturates and interleaves them. The tonal parts read
// shared wavetables that are filled on first use, and the snare and hats draw from one seeded
// noise source. Encoding is a separate step that takes the interleaved floats and feeds them
// through libvorbis and libogg in chunks.
const int kTable = 8192;
const double kPi = 3.14159265358979323846;

struct Tables {
    // Both tables hold one cycle plus a closing sample, so interpolation can read the entry after
    // the last step without wrapping.
    std::vector<float> sine, saw;  // saw: the first eight harmonics only
};

// Fills the tables on the first call and returns the same ones afterwards. An empty sine table is
// the sign that they still have to be built.
const Tables& tables() {
    static Tables t;
    if (t.sine.empty()) {
        t.sine.resize(kTable + 1), t.saw.resize(kTable + 1);
        for (int i = 0; i <= kTable; i++) {
            double p = 2.0 * kPi * i / kTable, s = 0;
            for (int h = 1; h <= 8; h++) s += sc_sin(p * h) / h;
            t.sine[i] = (float)sc_sin(p);
            // The eight harmonics together peak near 1.67, so this factor brings the saw to about
            // 0.92, inside the sine's range.
            t.saw[i] = (float)(s * 0.55);
        }
    }
    return t;
}

double lookup(const std::vector<float>& tab, double phase) {
    // Phase counts cycles, not radians, and must not be negative, because the cast truncates
    // towards zero and would yield a negative index. A phase of 1.25 loses its whole turn and
    // lands on entry 2048, the sine's crest.
    double f = (phase - (double)(long long)phase) * kTable;
    int i = (int)f;
    double t = f - i;
    return tab[i] + (tab[i + 1] - tab[i]) * t;
}

// Note 69 is 440 Hz and each 12 steps double or halve it, so note 57 gives 220 Hz.
double midi_hz(double note) { return 440.0 * sc_pow(2.0, (note - 69.0) / 12.0); }

// Four chords, two bars each: A minor, F major, C major, G major.
const int kRoots[4] = {45, 41, 48, 43};
// MIDI note numbers; each row belongs to the kRoots entry with the same index, so the two tables
// must be changed together.
const int kChords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {55, 60, 64, 67}, {55, 59, 62, 67}};

// Soft saturation without library calls.
double soft_clip(double x) { return x / (1.0 + (x < 0 ? -x : x) * 0.6) * 1.1; }

// What sounds during one bar. The pads have no switch, since they play throughout and change only
// in brightness.
struct Section {
    bool kick, snare, hats, bass, arp;
    double pad_bright;  // 0 dull .. 1 bright
};

// The arrangement, bar by bar, following the scenes: a quiet opening, the
// drums arriving, a full middle, a breakdown, a finale and a last chord.
Section section_of(int bar, int bars) {
    Section s = {false, false, false, false, false, 0.2};
    // Later tests override earlier ones, so their order matters. Bar 23, for example, first gains
    // everything from bar 8 on, then loses snare and arpeggio but keeps kick, bass and hats.
    if (bar >= 4) s.kick = true, s.bass = true, s.pad_bright = 0.4;
    if (bar >= 8) s.snare = true, s.hats = true, s.arp = true, s.pad_bright = 0.6;
    if (bar >= 22 && bar < 26) s.snare = false, s.arp = false, s.pad_bright = 0.35;
    if (bar >= 26) s.pad_bright = 0.85;
    // This has to stay last, so that the closing bar silences the drums, bass and arpeggio
    // whatever the length of the piece.
    if (bar >= bars - 1) s = {false, false, false, false, false, 0.5};
    return s;
}

}  // namespace

void sc_music_render(int bars, std::vector<float>* out) {
    const Tables& tab = tables();
    // At 44100 Hz and 120 beats per minute a beat is 22050 frames, so one bar takes 88200 frames.
    const long beat = SC_MUSIC_RATE * 60 / SC_MUSIC_BPM;
    const long total = beat * 4 * bars;
    out->assign((size_t)total * 2, 0.0f);
    // The parts are summed in double precision and converted to float once, after the fade and
    // saturation.
    std::vector<double> L((size_t)total, 0.0), R((size_t)total, 0.0);

    // Pads: each chord's four notes, three detuned saws per note, with slow
    // swells that overlap the neighbouring chords.
    for (int c = 0; c * 2 < bars; c++) {
        // A pad enters one beat before its two bars and lasts 9.5 beats, while chords are 8 beats
        // apart, so neighbours overlap by 1.5 beats. The first chord therefore starts at frame
        // -22050.
        long start = c * beat * 8 - beat, len = beat * 9 + beat / 2;
        const int* chord = kChords[c % 4];
        for (int n = 0; n < 4; n++)
            for (int v = 0; v < 3; v++) {
                // The three voices sit 0.25 percent below, on and above the note, which makes them
                // beat slowly against each other.
                double hz = midi_hz(chord[n]) * (1.0 + (v - 1) * 0.0025);
                // The outer voices sit at 0.15 and 0.85, and odd notes swap the sides to spread
                // the chord.
                double pan = 0.5 + 0.35 * (v - 1) * (n % 2 ? 1 : -1);
                double phase = 0.13 * n + 0.29 * v;
                for (long i = 0; i < len; i++) {
                    long k = start + i;
                    double t = (double)i / len;
                    if (k < 0 || k >= total) {
                        // The phase moves on even outside the buffer, so the first chord is
                        // already in mid-cycle when it becomes audible.
                        phase += hz / SC_MUSIC_RATE;
                        continue;
                    }
                    // The section is taken from the absolute frame, not from the chord, so a pad
                    // that crosses a bar line takes on the new bar's brightness.
                    Section sec = section_of((int)(k / (beat * 4)), bars);
                    double env = sc_smoothstep(0.0, 0.18, t) * (1.0 - sc_smoothstep(0.8, 1.0, t));
                    double bright = sec.pad_bright;
                    double s = lookup(tab.sine, phase) * (1.0 - bright) + lookup(tab.saw, phase) * bright;
                    double a = s * env * 0.035;
                    L[(size_t)k] += a * (1.0 - pan), R[(size_t)k] += a * pan;
                    phase += hz / SC_MUSIC_RATE;
                    if (phase > 1.0) phase -= 1.0;
                }
            }
    }

    // Snare and hats share this generator, so adding, removing or shortening one noise loop
    // changes every noise hit that follows.
    ScRandom noise = {0x51a7e5u};
    for (int bar = 0; bar < bars; bar++) {
        Section sec = section_of(bar, bars);
        int chord = (bar / 2) % 4;
        for (int step = 0; step < 16; step++) {  // sixteenth notes
            // Multiplying before dividing keeps the rounding from adding up: step 1 falls at 5512
            // instead of 5512.5, but step 4 is exactly 22050.
            long at = (bar * 16 + step) * beat / 4;
            // Kick on every beat: a falling sine.
            if (sec.kick && step % 4 == 0) {
                double phase = 0;
                for (long i = 0; i < beat && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    // The pitch drops from 158 Hz towards 48 Hz. Since it changes each sample, the
                    // phase is accumulated; computing it from t and the current pitch would bend
                    // the sweep.
                    double hz = 48.0 + 110.0 * sc_exp(-t * 28.0);
                    double a = lookup(tab.sine, phase) * sc_exp(-t * 7.0) * 0.55;
                    L[(size_t)(at + i)] += a, R[(size_t)(at + i)] += a;
                    phase += hz / SC_MUSIC_RATE;
                    if (phase > 1.0) phase -= 1.0;
                }
            }
            // Snare on beats two and four: noise and a short tone.
            if (sec.snare && (step == 4 || step == 12)) {
                double phase = 0;
                for (long i = 0; i < beat / 2 && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    double n = sc_random01(&noise) * 2.0 - 1.0;
                    double a = n * sc_exp(-t * 16.0) * 0.22 + lookup(tab.sine, phase) * sc_exp(-t * 30.0) * 0.18;
                    L[(size_t)(at + i)] += a * 0.9, R[(size_t)(at + i)] += a;
                    phase += 185.0 / SC_MUSIC_RATE;
                    if (phase > 1.0) phase -= 1.0;
                }
            }
            // Hats on the off-beat eighths, quieter ghosts on the sixteenths.
            if (sec.hats && step % 2 == 1) {
                // Only odd steps get here: those just after a beat play at 0.03 and those just
                // before the next one at 0.05.
                double level = step % 4 == 2 ? 0.0 : (step % 4 == 3 ? 0.05 : 0.03);
                if (step % 4 == 1) level = 0.03;
                double prev = 0;
                for (long i = 0; i < beat / 4 && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    double n = sc_random01(&noise) * 2.0 - 1.0;
                    // The difference between successive noise samples weakens the low frequencies
                    // and leaves a bright hiss.
                    double hp = n - prev;
                    prev = n;
                    double a = hp * sc_exp(-t * 70.0) * level;
                    L[(size_t)(at + i)] += a * 1.1, R[(size_t)(at + i)] += a * 0.8;
                }
            }
            // These hats decay more slowly than the sixteenths, at a rate of 18 instead of 70, and
            // lean right where the others lean left.
            if (sec.hats && step % 4 == 2) {
                double prev = 0;
                for (long i = 0; i < beat / 2 && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    double n = sc_random01(&noise) * 2.0 - 1.0;
                    double hp = n - prev;
                    prev = n;
                    double a = hp * sc_exp(-t * 18.0) * 0.05;
                    L[(size_t)(at + i)] += a * 0.8, R[(size_t)(at + i)] += a * 1.1;
                }
            }
            // Bass: eighth notes on the chord root, the octave on the off-beats.
            if (sec.bass && step % 2 == 0) {
                // For A minor, root 45 drops to note 33 at 55 Hz, and the off-beat eighths play
                // note 45 at 110 Hz.
                double note = kRoots[chord] - 12 + ((step / 2) % 2 ? 12 : 0);
                double hz = midi_hz(note), phase = 0;
                for (long i = 0; i < beat / 2 && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    // The 5 ms rise softens the start of the note before the decay takes over.
                    double env = sc_smoothstep(0.0, 0.005, t) * sc_exp(-t * 5.0);
                    double s = lookup(tab.sine, phase) * 0.8 + lookup(tab.saw, phase) * 0.35;
                    double a = s * env * 0.3;
                    L[(size_t)(at + i)] += a, R[(size_t)(at + i)] += a;
                    phase += hz / SC_MUSIC_RATE;
                    if (phase > 1.0) phase -= 1.0;
                }
            }
            // Arpeggio: chord tones an octave up, plucked on every sixteenth.
            if (sec.arp) {
                // Indices into the chord's four notes. The pattern spans half a bar, so it plays
                // twice per bar.
                static const int order[8] = {0, 1, 2, 3, 2, 1, 3, 1};
                double note = kChords[chord][order[step % 8]] + 12;
                double hz = midi_hz(note), phase = 0;
                double pan = step % 2 ? 0.75 : 0.25;
                // A note may ring for a whole beat while a new one starts every quarter beat, so
                // up to four overlap.
                for (long i = 0; i < beat && at + i < total; i++) {
                    double t = (double)i / SC_MUSIC_RATE;
                    double env = sc_smoothstep(0.0, 0.003, t) * sc_exp(-t * 9.0);
                    double s = lookup(tab.sine, phase) * 0.7 + lookup(tab.saw, phase) * 0.3;
                    double a = s * env * 0.05;
                    // Doubling the pan weights gives 1.5 on the near side and 0.5 on the far side.
                    L[(size_t)(at + i)] += a * (1.0 - pan) * 2.0, R[(size_t)(at + i)] += a * pan * 2.0;
                    phase += hz / SC_MUSIC_RATE;
                    if (phase > 1.0) phase -= 1.0;
                }
            }
        }
    }
    // A short fade at both ends, then saturation.
    for (long k = 0; k < total; k++) {
        // The music rises over the first 50 ms and falls over the last 1.5 seconds. The fade comes
        // before soft_clip, so quieter samples are also saturated less.
        double t = (double)k / SC_MUSIC_RATE, end = (double)(total - k) / SC_MUSIC_RATE;
        double fade = sc_smoothstep(0.0, 0.05, t) * sc_smoothstep(0.0, 1.5, end);
        (*out)[(size_t)k * 2] = (float)soft_clip(L[(size_t)k] * fade);
        (*out)[(size_t)k * 2 + 1] = (float)soft_clip(R[(size_t)k] * fade);
    }
}

// Sends the samples through analysis, packets and pages into the byte vector. The output is
// emptied first, so it is also empty when the encoder rejects the settings and the result is
// false.
bool sc_music_encode(const std::vector<float>& stereo, std::vector<uint8_t>* out) {
    out->clear();
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, SC_MUSIC_RATE, 0.3f) != 0) {
        std::fprintf(stderr, "nivra-showcase: the Vorbis encoder refused its settings\n");
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "nivra showcase");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x6e697672);  // a fixed serial: the same bytes every run
    ogg_page og;
    ogg_packet op, header, header_comm, header_code;
    auto put_page = [&](const ogg_page& p) {
        // A page only points into memory owned by the Ogg stream, so its bytes are copied before
        // the next call can reuse them.
        out->insert(out->end(), p.header, p.header + p.header_len);
        out->insert(out->end(), p.body, p.body + p.body_len);
    };
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
    // A Vorbis stream must open with these three headers in this order. The flush that follows
    // pushes them out even if a page is not full, so audio starts on a fresh page.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comm);
    ogg_stream_packetin(&os, &header_code);
    while (ogg_stream_flush(&os, &og)) put_page(og);

    const long frames = (long)(stereo.size() / 2);
    const long chunk = 4096;
    bool eos = false;
    for (long pos = 0; !eos;) {
        // With 10000 frames the chunks are 4096, 4096 and 1808, and then 0, which leads to the
        // end-of-stream call.
        long n = frames - pos < chunk ? frames - pos : chunk;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (long i = 0; i < n; i++) {
                buf[0][i] = stereo[(size_t)(pos + i) * 2];
                buf[1][i] = stereo[(size_t)(pos + i) * 2 + 1];
            }
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);  // end of stream
        }
        // Every ready block is drained before more samples go in. Passing no packet to
        // vorbis_analysis leaves packet output to the bitrate calls below.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    put_page(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // After the final empty write there is no more input, so leftover packets are flushed here
        // and the loop is sure to end.
        if (n <= 0 && !eos) {
            while (ogg_stream_flush(&os, &og)) put_page(og);
            eos = true;
        }
    }
    // Teardown runs in reverse order of setup; the info goes last because the analysis state
    // refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}
