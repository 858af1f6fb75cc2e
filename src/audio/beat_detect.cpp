// aubio's tracker gives the tempo, but its beats fall on whole hops, drift
// between them and may lock onto the off-beats. A demo's music keeps one
// tempo, so the grid is one straight line: its period and phase from
// aubio's onsets folded over a period, refined by a least-squares fit over a
// growing window of onsets, then placed on the beats (not the off-beats) and
// at the sharpest energy rise near them, where the attack truly starts.
#include "audio/beat_detect.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kTrackRate = 22050;  // the tracker's rate: beats need no more
constexpr int kWin = 1024, kHop = 256, kOnsetWin = 512, kOnsetHop = 256;
constexpr double kMinBpm = 40.0, kMaxBpm = 250.0;
constexpr int kMinBeats = 8;
// A beat counts as on the grid within this fraction of a period.
constexpr double kInlierFrac = 1.0 / 8.0;
// Share of the grid's beats that must have an onset on them.
constexpr double kMinOnBeat = 0.25;

struct Fit {
    double period, t0;
};

// Least-squares line b = t0 + n * period through the marked beats.
bool fit_line(const std::vector<double>& b, const std::vector<long>& n, const std::vector<char>& use, Fit* f) {
    double sn = 0, sb = 0, snn = 0, snb = 0;
    long k = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        if (!use[i]) continue;
        sn += n[i], sb += b[i], snn += (double)n[i] * n[i], snb += n[i] * b[i];
        ++k;
    }
    const double den = k * snn - sn * sn;
    if (k < 2 || den <= 0) return false;
    f->period = (k * snb - sn * sb) / den;
    f->t0 = (sb - f->period * sn) / k;
    return f->period > 0;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Tracked beat times in seconds of the mono signal at kTrackRate.
std::vector<double> track(const std::vector<float>& mono) {
    std::vector<double> beats;
    aubio_tempo_t* t = new_aubio_tempo("specdiff", kWin, kHop, kTrackRate);
    fvec_t* in = new_fvec(kHop);
    fvec_t* out = new_fvec(1);
    if (t && in && out) {
        for (size_t pos = 0; pos + kHop <= mono.size(); pos += kHop) {
            std::copy(mono.begin() + pos, mono.begin() + pos + kHop, in->data);
            aubio_tempo_do(t, in, out);
            if (out->data[0] != 0) beats.push_back(aubio_tempo_get_last_s(t));
        }
    }
    if (out) del_fvec(out);
    if (in) del_fvec(in);
    if (t) del_aubio_tempo(t);
    return beats;
}

// Onset times in seconds: sharper than the tracked beats, which fall on
// the tracker's hops.
std::vector<double> onsets(const std::vector<float>& mono) {
    std::vector<double> times;
    aubio_onset_t* o = new_aubio_onset("hfc", kOnsetWin, kOnsetHop, kTrackRate);
    // aubio reports an onset about two windows after it (measured on clicks
    // at 90 to 174 BPM); its default allowance is for one.
    if (o) aubio_onset_set_delay(o, 2 * kOnsetWin);
    // A click's decay must not count as a second onset.
    if (o) aubio_onset_set_minioi_s(o, 0.05f);
    fvec_t* in = new_fvec(kOnsetHop);
    fvec_t* out = new_fvec(1);
    if (o && in && out) {
        for (size_t pos = 0; pos + kOnsetHop <= mono.size(); pos += kOnsetHop) {
            std::copy(mono.begin() + pos, mono.begin() + pos + kOnsetHop, in->data);
            aubio_onset_do(o, in, out);
            if (out->data[0] != 0) times.push_back(aubio_onset_get_last_s(o));
        }
    }
    if (out) del_fvec(out);
    if (in) del_fvec(in);
    if (o) del_aubio_onset(o);
    return times;
}

// The period near f->period (within 2 %, in steps of 0.01 %) and phase at
// which the onsets, folded over one period, bunch most tightly: the
// tracker's period is a whole number of its hops, and its phase may wander
// where the music thins out.
bool fold(const std::vector<double>& ons, Fit* f) {
    constexpr int kBins = 32;
    if (ons.size() < (size_t)kMinBeats) return false;
    const double p0 = f->period;
    int best_score = -1;
    for (int step = -200; step <= 200; ++step) {
        const double p = p0 * (1.0 + step * 1e-4);
        const double inv = 1.0 / p;
        int hist[kBins] = {};
        for (double t : ons) {
            const double ph = t * inv;
            ++hist[(int)((ph - (double)(long)ph) * kBins) & (kBins - 1)];
        }
        for (int bin = 0; bin < kBins; ++bin) {
            const int score = hist[(bin + kBins - 1) % kBins] + hist[bin] + hist[(bin + 1) % kBins];
            if (score > best_score) best_score = score, *f = Fit{p, (bin + 0.5) / kBins * p};
        }
    }
    return true;
}

// Refits the grid through the onsets that lie on it (off-beats, triplets
// and sixteenths fall outside the window and are left out).
// Sum over the grid's beats of the energy in the `window` seconds after
// each beat less the energy in as long before it.
double energy_rise(const std::vector<float>& mono, double rate, const Fit& f, double window = 0.05) {
    const long w = (long)(window * rate), n = (long)mono.size();
    double sum = 0.0;
    double t = std::fmod(f.t0, f.period);
    if (t < 0) t += f.period;
    for (; t * rate < n; t += f.period) {
        const long c = (long)(t * rate);
        for (long i = std::max(0L, c - w); i < std::min(n, c + w); ++i) {
            const double e = (double)mono[(size_t)i] * mono[(size_t)i];
            sum += i < c ? -e : e;
        }
    }
    return sum;
}

bool refine(const std::vector<double>& ons, double seconds, Fit* f) {
    // A period a hundredth off numbers the onsets a beat wrong after fifty
    // beats: the window grows from the first beats on, refitting each time.
    const long all = (long)(seconds / f->period) + 2;
    size_t k = 0;
    for (long span = 8;; span = std::min(all, span * 2)) {
        std::vector<long> num(ons.size());
        std::vector<char> use(ons.size());
        k = 0;
        for (size_t i = 0; i < ons.size(); ++i) {
            num[i] = std::lround((ons[i] - f->t0) / f->period);
            use[i] = num[i] <= span && std::fabs(ons[i] - (f->t0 + num[i] * f->period)) < kInlierFrac * f->period;
            k += use[i];
        }
        Fit g = *f;
        if (k >= 4 && fit_line(ons, num, use, &g)) *f = g;
        if (span == all) break;
    }
    return k >= (size_t)kMinBeats && (double)k >= kMinOnBeat * seconds / f->period;
}

}  // namespace

bool beat_detect(const int16_t* samples, long frames, int channels, int rate, BeatGrid* out) {
    if (out) *out = BeatGrid{BEAT_SOURCE_NONE, 0.0, 0.0, BEAT_DEFAULT_PER_BAR};
    if (!samples || frames <= 0 || channels <= 0 || rate <= 0 || !out) return false;
    // Mono, averaged over `step` frames: a box filter is enough ahead of an
    // onset detector that looks at energy changes, not at pitch.
    const int step = std::max(1, (int)std::lround((double)rate / kTrackRate));
    const double track_rate = (double)rate / step;
    const long n = frames / step;
    std::vector<float> mono((size_t)n);
    const float scale = 1.0f / (32768.0f * (float)(step * channels));
    float peak = 0.0f;
    for (long i = 0; i < n; ++i) {
        const int16_t* s = samples + (size_t)i * step * channels;
        long sum = 0;
        for (int k = 0; k < step * channels; ++k) sum += s[k];
        mono[(size_t)i] = (float)sum * scale;
        peak = std::max(peak, std::fabs(mono[(size_t)i]));
    }
    std::vector<double> b = track(mono);
    // The tracker works at kTrackRate; the true rate differs when `rate` is not a multiple.
    for (double& t : b) t *= kTrackRate / track_rate;
    if ((int)b.size() < kMinBeats) return false;

    std::vector<double> gaps;
    for (size_t i = 1; i < b.size(); ++i) gaps.push_back(b[i] - b[i - 1]);
    double period = median(gaps);
    if (!(period >= 60.0 / kMaxBpm && period <= 60.0 / kMinBpm)) return false;
    std::vector<double> ons = onsets(mono);
    for (double& t : ons) t *= kTrackRate / track_rate;
    Fit f = {period, 0.0};
    if (!fold(ons, &f)) return false;
    if (!refine(ons, n / track_rate, &f)) return false;
    // The tracker may lock onto the off-beats, which in most music have as
    // many onsets as the beats; the beats are where the energy rises most.
    Fit half = {f.period, f.t0 + 0.5 * f.period};
    if (refine(ons, n / track_rate, &half) && energy_rise(mono, track_rate, half) > energy_rise(mono, track_rate, f)) {
        f = half;
    }
    // Onset detectors report an attack later the softer it is; the beat is
    // placed where the energy rises most sharply, within 40 ms of the onsets.
    Fit best = f;
    double best_rise = -1.0;
    for (int q = -160; q <= 160; ++q) {  // quarter milliseconds
        const Fit g = {f.period, f.t0 + q * 0.00025};
        const double rise = energy_rise(mono, track_rate, g, 0.02);
        if (rise > best_rise) best = g, best_rise = rise;
    }
    f = best;
    // The first beat: the earliest grid line, moved on past a silent intro.
    long first_loud = 0;
    while (first_loud < n && std::fabs(mono[(size_t)first_loud]) < 0.01f * peak) ++first_loud;
    const double t_loud = first_loud / track_rate;
    const double first = f.t0 + f.period * std::ceil((t_loud - 0.25 * f.period - f.t0) / f.period);
    return beat_grid_make(60.0 / f.period, first, BEAT_DEFAULT_PER_BAR, BEAT_SOURCE_DETECTED, out);
}
