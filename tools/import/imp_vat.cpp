// Choosing a vertex animation's encoding: every candidate is measured on a
// few windows of frames (size scaled to the whole range, errors as the
// player decodes), the smallest within the limits is encoded over every
// frame and measured again; one that fails then gives way to the next.
#include "imp_vat.h"

#include <algorithm>
#include <cmath>

#include "demowriter/dw_vat.h"

namespace {

struct Candidate {
    bool quantised = false;
    int K = 0, key_bits = 16, delta_bits = 16;
    std::string name() const {
        if (quantised) return "quantised bytes, meshoptimizer-coded";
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
    return u > 255.0 ? 255 : uint8_t(std::llround(u));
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

double degrees_of(double cos_min) { return std::acos(std::max(-1.0, std::min(1.0, cos_min))) * 180.0 / M_PI; }

// Encodes the rows [first, first + count) of both streams with one
// candidate; `keep` stores the coded streams into out.
struct Encoded {
    size_t bytes = 0;
    double pos_error = 0.0, nrm_error = 0.0;  // units, degrees
};

Encoded encode_rows(int V, int first, int count, const ImpVatFrame& frame, const Candidate& c, const Bounds& bd,
                    DwVat* keep) {
    Encoded e;
    double err2 = 0.0, cos_min = 1.0;
    std::vector<float> pos(size_t(V) * 3), nrm(size_t(V) * 3);
    if (c.quantised) {
        std::vector<uint8_t> qp(size_t(V) * 3 * size_t(count)), qn(qp.size());
        for (int r = 0; r < count; ++r) {
            frame(first + r, pos.data(), nrm.data());
            uint8_t* bp = &qp[size_t(r) * size_t(V) * 3];
            uint8_t* bn = &qn[size_t(r) * size_t(V) * 3];
            for (size_t v = 0; v < size_t(V); ++v) {
                float rp[3], rn[3];
                for (int k = 0; k < 3; ++k) {
                    size_t i = 3 * v + size_t(k);
                    bp[i] = quantise_byte(pos[i], bd.lo[k], bd.hi[k]);
                    bn[i] = quantise_byte(nrm[i], bd.lo[3 + k], bd.hi[3 + k]);
                    rp[k] = byte_value(bp[i], bd.lo[k], bd.hi[k]);
                    rn[k] = byte_value(bn[i], bd.lo[3 + k], bd.hi[3 + k]);
                }
                err2 = std::max(err2, dist2(rp, &pos[3 * v]));
                cos_min = std::min(cos_min, normal_cos(rn, &nrm[3 * v]));
            }
        }
        e.pos_error = std::sqrt(err2);
        e.nrm_error = degrees_of(cos_min);
        std::vector<uint8_t> sp = dw_vat_meshopt_stream(&qp, V, count);
        qp = std::vector<uint8_t>();
        std::vector<uint8_t> sn = dw_vat_meshopt_stream(&qn, V, count);
        e.bytes = sp.size() + sn.size();
        if (keep) {
            keep->vat_mode = -1;
            keep->vat_param = 1;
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
        keep->vat_mode = c.K;
        keep->vat_param = 0;
        keep->coded_pos = std::move(sp);
        keep->coded_nrm = std::move(sn);
    }
    return e;
}

}  // namespace

double imp_vat_normal_error_deg(const float stored[3], const float exact_stored[3]) {
    return degrees_of(normal_cos(stored, exact_stored));
}

bool imp_vat_encode(int V, int F, const float* rest, const ImpVatFrame& frame, const ImpVatLimits& lim,
                    DwVat* out, ImpVatResult* res) {
    std::vector<ImpVatTry>* tried = &res->tried;
    out->frame_count = F;
    out->coded = true;
    out->positions.clear();
    out->normals.clear();
    // The quantised form's bounds: fitted to each stream over every frame.
    Bounds bd;
    std::vector<float> pos(size_t(V) * 3), nrm(size_t(V) * 3);
    for (int k = 0; k < 6; ++k) bd.lo[k] = bd.hi[k] = 0.0f;
    for (int f = 0; f < F; ++f) {
        frame(f, pos.data(), nrm.data());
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
    Candidate q;
    q.quantised = true;
    cands.push_back(q);
    for (int bits : {4, 6, 8, 12}) {
        Candidate c;
        c.K = 32, c.key_bits = 16, c.delta_bits = bits;
        cands.push_back(c);
    }
    // Sample windows: the whole range when it is short, else three stretches.
    const int W = 32;
    std::vector<int> starts;
    if (F <= 4 * W) {
        starts.push_back(0);
    } else {
        starts = {0, F / 2 - W / 2, F - W};
    }
    int sampled = F <= 4 * W ? F : 3 * W, count = F <= 4 * W ? F : W;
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
    std::vector<std::pair<size_t, size_t>> order;  // estimated bytes, candidate
    for (size_t i = 0; i < cands.size(); ++i) {
        Encoded sum;
        for (int s : starts) {
            Encoded e = encode_rows(V, s, count, sample, cands[i], bd, nullptr);
            sum.bytes += e.bytes;
            sum.pos_error = std::max(sum.pos_error, e.pos_error);
            sum.nrm_error = std::max(sum.nrm_error, e.nrm_error);
        }
        ImpVatTry t;
        t.encoding = cands[i].name();
        t.bytes = size_t(double(sum.bytes) * F / std::max(sampled, 1));
        t.pos_error = sum.pos_error;
        t.nrm_error_deg = sum.nrm_error;
        t.every_frame = F <= 4 * W;
        tried->push_back(t);
        if (sum.pos_error <= pos_limit && sum.nrm_error <= nrm_limit) order.push_back({t.bytes, i});
    }
    std::sort(order.begin(), order.end());
    cache = std::vector<float>();
    for (const auto& o : order) {
        Encoded e = encode_rows(V, 0, F, frame, cands[o.second], bd, out);
        ImpVatTry t;
        t.encoding = cands[o.second].name();
        t.bytes = e.bytes;
        t.pos_error = e.pos_error;
        t.nrm_error_deg = e.nrm_error;
        t.every_frame = true;
        bool ok = e.pos_error <= pos_limit && e.nrm_error <= nrm_limit;
        t.chosen = ok;
        tried->push_back(t);
        if (ok) return true;
    }
    // Nothing fitted: every row a 16-bit keyframe, the most exact form.
    Candidate exact;
    exact.K = 1;
    Encoded e = encode_rows(V, 0, F, frame, exact, bd, out);
    ImpVatTry t;
    t.encoding = exact.name();
    t.bytes = e.bytes;
    t.pos_error = e.pos_error;
    t.nrm_error_deg = e.nrm_error;
    t.every_frame = true;
    bool ok = e.pos_error <= pos_limit && e.nrm_error <= nrm_limit;
    t.chosen = true;
    tried->push_back(t);
    return ok;
}
