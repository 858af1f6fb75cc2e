// Choosing a vertex animation's encoding. One pass over every frame fits the
// quantised form's bounds and measures, per row step, the player's blend
// between rows against the frames between them. The candidates are then
// measured on a few windows of frames (size scaled to the whole range,
// errors as the player decodes), the smallest within the limits is encoded
// over every frame and measured again; one that misses gives way to the next.
#include "imp_vat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "demowriter/dw_vat.h"
#include "platform/platform_memory.h"

namespace {

struct Candidate {
    bool quantised = false;
    int step = 1;  // quantised: frames per row
    int K = 0, key_bits = 16, delta_bits = 16;
    std::string name() const {
        if (quantised)
            return "quantised bytes, meshoptimizer-coded, " +
                   (step == 1 ? std::string("a row per frame") : "a row every " + std::to_string(step) + " frames");
        return "keyframe/delta, a " + std::to_string(key_bits) + "-bit keyframe every " + std::to_string(K) +
               " rows, " + std::to_string(delta_bits) + "-bit deltas";
    }
};

struct Bounds {
    float lo[6], hi[6];  // positions xyz, normals xyz
};

// The writer's quantisation to bytes and the player's way back.
uint8_t quantise_byte(float v, float lo, float hi) {
    if (!(hi > lo)) return 0;
    double u = (double(v) - lo) / (double(hi) - lo) * 255.0;
    if (!(u > 0.0)) return 0;
    return u >= 254.5 ? 255 : uint8_t(u + 0.5);  // u > 0: rounds half up, as llround
}
float byte_value(uint8_t b, float lo, float hi) { return float(b) / 255.0f * (hi - lo) + lo; }

double dist2(const float* a, const float* b) {
    double d0 = double(a[0]) - b[0], d1 = double(a[1]) - b[1], d2 = double(a[2]) - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Cosine of the angle between a decoded and an exact stored normal (1 when
// the exact one has no direction); the hot loops keep the smallest.
double normal_cos(const float* stored, const float* exact) {
    double a[3], b[3], la = 0, lb = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
        a[k] = 2.0 * stored[k] - 1.0, b[k] = 2.0 * exact[k] - 1.0;
        la += a[k] * a[k], lb += b[k] * b[k], d += a[k] * b[k];
    }
    if (lb < 1e-12) return 1.0;
    if (la < 1e-12) return -1.0;
    return d / std::sqrt(la * lb);
}

double degrees_of(double cos_min) { return std::acos(std::max(-1.0, std::min(1.0, cos_min))) * 180.0 / std::numbers::pi; }

// A stream's quantised byte rows: tens of megabytes, every byte written
// once, so not zero-filled, and the pages populated in one call rather than
// one fault each.
struct RowBytes {
    std::unique_ptr<uint8_t[]> p;
    explicit RowBytes(size_t n) : p(new uint8_t[n ? n : 1]) {
        if (n >= (size_t(1) << 20)) platform_populate_pages(p.get(), n);
    }
};

// Encodes the rows [first, first + count) of both streams with one
// candidate; `keep` stores the coded streams into out.
struct Encoded {
    size_t bytes = 0;
    double pos_error = 0.0, nrm_error = 0.0;  // units, degrees
};

// Appends what an encoding measured to the list of encodings tried.
void record_try(std::vector<ImpVatTry>* tried, const Candidate& c, const Encoded& e, bool every_frame, bool chosen) {
    ImpVatTry t;
    t.encoding = c.name();
    t.bytes = e.bytes;
    t.pos_error = e.pos_error;
    t.nrm_error_deg = e.nrm_error;
    t.every_frame = every_frame;
    t.chosen = chosen;
    tried->push_back(t);
}

Encoded encode_rows(int V, int first, int count, const ImpVatFrame& frame, const Candidate& c, const Bounds& bd,
                    DwVat* keep) {
    Encoded e;
    double err2 = 0.0, cos_min = 1.0;
    std::vector<float> pos(size_t(V) * 3), nrm(size_t(V) * 3);
    if (c.quantised) {
        // Rows every `step` frames (the last row holds the last frame); the
        // player blends the two rows around a frame, so every frame between
        // is measured as that blend.
        const int step = c.step, rows = count <= 1 ? count : (count - 2) / step + 2;
        const size_t VB = size_t(V) * 3;
        const size_t room = dw_vat_meshopt_room(V, rows);
        RowBytes qp(room), qn(room);
        std::vector<float> ap(VB), an(VB), bp(VB), bn(VB);
        auto measure = [&](const float* dp, const float* dn) {
            for (size_t v = 0; v < size_t(V); ++v) {
                err2 = std::max(err2, dist2(&dp[3 * v], &pos[3 * v]));
                cos_min = std::min(cos_min, normal_cos(&dn[3 * v], &nrm[3 * v]));
            }
        };
        // The player's value of every byte, per stream and channel.
        float decoded[6][256];
        for (int k = 0; k < 6; ++k)
            for (int b = 0; b < 256; ++b) decoded[k][b] = byte_value(uint8_t(b), bd.lo[k], bd.hi[k]);
        // Row r from frame min(r x step, count - 1), left in pos/nrm, decoded into dp/dn.
        auto make_row = [&](int r, float* dp, float* dn) {
            frame(first + std::min(r * step, count - 1), pos.data(), nrm.data());
            uint8_t* q_p = qp.p.get() + size_t(r) * VB;
            uint8_t* q_n = qn.p.get() + size_t(r) * VB;
            for (size_t i = 0; i < VB; i += 3)
                for (int k = 0; k < 3; ++k) {
                    q_p[i + k] = quantise_byte(pos[i + k], bd.lo[k], bd.hi[k]);
                    q_n[i + k] = quantise_byte(nrm[i + k], bd.lo[3 + k], bd.hi[3 + k]);
                    dp[i + k] = decoded[k][q_p[i + k]];
                    dn[i + k] = decoded[3 + k][q_n[i + k]];
                }
        };
        if (rows > 0) {
            make_row(0, ap.data(), an.data());
            measure(ap.data(), an.data());
        }
        std::vector<float> mp(VB), mn(VB);
        for (int r = 0; r + 1 < rows; ++r) {
            make_row(r + 1, bp.data(), bn.data());
            int next = (r + 1) * step;
            if (next <= count - 1) measure(bp.data(), bn.data());
            for (int f = r * step + 1; f < next && f < count; ++f) {
                frame(first + f, pos.data(), nrm.data());
                float t = float(f - r * step) / float(step);
                for (size_t i = 0; i < VB; ++i) {
                    mp[i] = ap[i] + (bp[i] - ap[i]) * t;
                    mn[i] = an[i] + (bn[i] - an[i]) * t;
                }
                measure(mp.data(), mn.data());
            }
            ap.swap(bp);
            an.swap(bn);
        }
        e.pos_error = std::sqrt(err2);
        e.nrm_error = degrees_of(cos_min);
        std::vector<uint8_t> sp = dw_vat_meshopt_stream(qp.p.get(), V, rows);
        qp.p.reset();
        std::vector<uint8_t> sn = dw_vat_meshopt_stream(qn.p.get(), V, rows);
        e.bytes = sp.size() + sn.size();
        if (keep) {
            keep->frame_count = rows;
            keep->vat_mode = -1;
            keep->vat_param = uint32_t(step);
            keep->encoding = 1;
            keep->explicit_bounds = true;
            for (int k = 0; k < 3; ++k) {
                keep->bounds[k] = bd.lo[k], keep->bounds[3 + k] = bd.hi[k];
                keep->bounds[6 + k] = bd.lo[3 + k], keep->bounds[9 + k] = bd.hi[3 + k];
            }
            keep->coded_pos = std::move(sp);
            keep->coded_nrm = std::move(sn);
        }
        return e;
    }
    DwVatRowEncoder ep, en;
    dw_vat_rows_begin(&ep, V, c.K, false, c.key_bits, c.delta_bits);
    dw_vat_rows_begin(&en, V, c.K, false, c.key_bits, c.delta_bits);
    std::vector<uint8_t> rp, rn;
    for (int r = 0; r < count; ++r) {
        frame(first + r, pos.data(), nrm.data());
        dw_vat_rows_add(&ep, pos.data(), &rp);
        dw_vat_rows_add(&en, nrm.data(), &rn);
        for (size_t v = 0; v < size_t(V); ++v) {
            err2 = std::max(err2, dist2(&ep.rec[3 * v], &pos[3 * v]));
            cos_min = std::min(cos_min, normal_cos(&en.rec[3 * v], &nrm[3 * v]));
        }
    }
    e.pos_error = std::sqrt(err2);
    e.nrm_error = degrees_of(cos_min);
    std::vector<uint8_t> sp = dw_vat_rle_compress(rp.data(), rp.size());
    rp = std::vector<uint8_t>();
    std::vector<uint8_t> sn = dw_vat_rle_compress(rn.data(), rn.size());
    e.bytes = sp.size() + sn.size();
    if (keep) {
        keep->frame_count = count;
        keep->vat_mode = c.K;
        keep->vat_param = 0;
        keep->coded_pos = std::move(sp);
        keep->coded_nrm = std::move(sn);
    }
    return e;
}

}  // namespace

bool imp_vat_encode(int V, int F, const float* rest, const ImpVatFrame& frame, const ImpVatLimits& lim,
                    DwVat* out, ImpVatResult* res) {
    std::vector<ImpVatTry>* tried = &res->tried;
    out->frame_count = F;
    out->coded = true;
    out->positions.clear();
    out->normals.clear();
    // The quantised form's bounds: fitted to each stream over every frame.
    // The same pass measures, for every row step, how far the player's blend
    // between rows strays from the frames between them (before quantising),
    // on every frame: the last 9 frames are kept.
    const int steps[] = {2, 3, 4, 6, 8};
    const int ring = 9;
    double blend_err2[9] = {}, blend_cos[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<float> frames(size_t(ring) * size_t(V) * 6);
    auto slot_of = [&](int f) { return &frames[size_t(f % ring) * size_t(V) * 6]; };
    std::vector<float> mix(size_t(V) * 6);
    Bounds bd;
    for (int k = 0; k < 6; ++k) bd.lo[k] = bd.hi[k] = 0.0f;
    for (int f = 0; f < F; ++f) {
        float* pos = slot_of(f);
        float* nrm = pos + size_t(V) * 3;
        frame(f, pos, nrm);
        for (int step : steps) {
            if (f < step || f % step != 0 || (F - 1) % step != 0) continue;
            const float* a = slot_of(f - step);
            for (int g = f - step + 1; g < f; ++g) {
                const float* x = slot_of(g);
                float t = float(g - (f - step)) / float(step);
                for (size_t i = 0; i < size_t(V) * 6; ++i) mix[i] = a[i] + (pos[i] - a[i]) * t;
                for (size_t v = 0; v < size_t(V); ++v) {
                    blend_err2[step] = std::max(blend_err2[step], dist2(&mix[3 * v], &x[3 * v]));
                    size_t n = size_t(V) * 3 + 3 * v;
                    blend_cos[step] = std::min(blend_cos[step], normal_cos(&mix[n], &x[n]));
                }
            }
        }
        for (size_t v = 0; v < size_t(V); ++v)
            for (int k = 0; k < 3; ++k) {
                float p = pos[3 * v + size_t(k)], n = nrm[3 * v + size_t(k)];
                bool first = f == 0 && v == 0;
                bd.lo[k] = first || p < bd.lo[k] ? p : bd.lo[k];
                bd.hi[k] = first || p > bd.hi[k] ? p : bd.hi[k];
                bd.lo[3 + k] = first || n < bd.lo[3 + k] ? n : bd.lo[3 + k];
                bd.hi[3 + k] = first || n > bd.hi[3 + k] ? n : bd.hi[3 + k];
                float a = rest[3 * v + size_t(k)] + p;
                res->lo[k] = first || a < res->lo[k] ? a : res->lo[k];
                res->hi[k] = first || a > res->hi[k] ? a : res->hi[k];
            }
    }
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) d2 += (double(res->hi[k]) - res->lo[k]) * (double(res->hi[k]) - res->lo[k]);
    res->size = std::sqrt(d2);
    res->pos_limit = res->size * lim.pos_fraction;
    const double pos_limit = res->pos_limit, nrm_limit = lim.nrm_deg;
    std::vector<Candidate> cands;
    // Fewer rows where the player's blend between them is close enough; a
    // step that does not divide the range would leave the last frame between
    // rows that do not exist.
    for (int step : {8, 6, 4, 3, 2, 1}) {
        Candidate q;
        q.quantised = true;
        q.step = step;
        if (step == 1 || (F > step && (F - 1) % step == 0)) cands.push_back(q);
    }
    for (int bits : {4, 6, 8, 12}) {
        Candidate c;
        c.K = 32, c.key_bits = 16, c.delta_bits = bits;
        cands.push_back(c);
    }
    // Sample windows: the whole range when it is short, else two stretches
    // (the start and the middle).
    const int W = 49;  // 48 frames between its ends: whole rows for every step
    const bool whole = F <= 3 * W;
    std::vector<int> starts;
    if (whole) {
        starts.push_back(0);
    } else {
        starts = {0, F / 2 - W / 2};
    }
    int sampled = whole ? F : 2 * W, count = whole ? F : W;
    // The sampled frames are made once for every candidate when they fit in
    // a quarter of a gigabyte.
    std::vector<float> cache;
    std::vector<int> cached_at(size_t(F), -1);
    if (size_t(sampled) * size_t(V) * 6 * sizeof(float) <= (size_t(256) << 20)) {
        cache.resize(size_t(sampled) * size_t(V) * 6);
        int slot = 0;
        for (int s : starts)
            for (int r = 0; r < count; ++r, ++slot) {
                float* p = &cache[size_t(slot) * size_t(V) * 6];
                frame(s + r, p, p + size_t(V) * 3);
                cached_at[size_t(s + r)] = slot;
            }
    }
    ImpVatFrame sample = [&](int f, float* p, float* n) {
        int slot = cached_at[size_t(f)];
        if (slot < 0) return frame(f, p, n);
        const float* c = &cache[size_t(slot) * size_t(V) * 6];
        std::copy(c, c + size_t(V) * 3, p);
        std::copy(c + size_t(V) * 3, c + size_t(V) * 6, n);
    };
    // Within each form the candidates go from the smallest (largest step,
    // narrowest deltas): the first within the limits is that form's best.
    std::vector<std::pair<size_t, size_t>> order;  // estimated bytes, candidate
    bool quantised_found = false, delta_found = false;
    for (size_t i = 0; i < cands.size(); ++i) {
        // A row per frame stays a candidate: the fallback when a larger step misses over every frame.
        if (cands[i].quantised ? quantised_found && cands[i].step != 1 : delta_found) continue;
        Encoded sum;
        for (int s : starts) {
            Encoded e = encode_rows(V, s, count, sample, cands[i], bd, nullptr);
            sum.bytes += e.bytes;
            sum.pos_error = std::max(sum.pos_error, e.pos_error);
            sum.nrm_error = std::max(sum.nrm_error, e.nrm_error);
        }
        if (cands[i].quantised && cands[i].step > 1) {
            // The blend's own error on every frame, plus the quantising on the samples.
            sum.pos_error += std::sqrt(blend_err2[cands[i].step]);
            sum.nrm_error += degrees_of(blend_cos[cands[i].step]);
        }
        sum.bytes = size_t(double(sum.bytes) * F / std::max(sampled, 1));
        record_try(tried, cands[i], sum, whole, false);
        if (sum.pos_error <= pos_limit && sum.nrm_error <= nrm_limit) {
            order.push_back({sum.bytes, i});
            (cands[i].quantised ? quantised_found : delta_found) = true;
        }
    }
    std::sort(order.begin(), order.end());
    cache = std::vector<float>();
    for (const auto& o : order) {
        Encoded e = encode_rows(V, 0, F, frame, cands[o.second], bd, out);
        const bool ok = e.pos_error <= pos_limit && e.nrm_error <= nrm_limit;
        record_try(tried, cands[o.second], e, true, ok);
        if (ok) return true;
    }
    // Nothing fitted: every row a 16-bit keyframe, the most exact form.
    Candidate exact;
    exact.K = 1;
    Encoded e = encode_rows(V, 0, F, frame, exact, bd, out);
    record_try(tried, exact, e, true, true);
    return e.pos_error <= pos_limit && e.nrm_error <= nrm_limit;
}
