// Vertex-animation stream encoders: keyframe/delta rows, their run-length
// compression, and the row-delta quantised byte form.
#include "demowriter/dw_vat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <meshoptimizer.h>

namespace {

void put_f32(std::vector<uint8_t>* out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}

// Little-endian bit packing, least significant bit first within each byte.
struct BitSink {
    std::vector<uint8_t>* out;
    uint64_t acc = 0;
    int n = 0;
    // Expects v to fit in the given bits, as higher ones would run into the next code. Fewer than
    // 8 bits remain from the last call, so even a 24-bit code fits the accumulator. Putting 5 in 3
    // bits and then 3 in 6 bits emits 0x1D and leaves one bit over.
    void put(uint32_t v, int bits) {
        acc |= (uint64_t)v << n;
        n += bits;
        while (n >= 8) {
            out->push_back((uint8_t)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void flush() {
        if (n > 0) out->push_back((uint8_t)acc);
        acc = 0;
        n = 0;
    }
};

// Maps lo to 0 and hi to maxcode, rounding halves up: 0.5 within 0 to 1 at maxcode 255 gives
// 127.5, stored as 128.
uint32_t quantize(float v, float lo, float hi, uint32_t maxcode) {
    if (!(hi > lo)) return 0;
    double u = ((double)v - lo) / ((double)hi - lo) * maxcode;
    // Negated so that NaN also yields 0.
    if (!(u > 0.0)) return 0;
    if (u > maxcode) return maxcode;
    return (uint32_t)std::llround(u);
}

// The player's dequantisation, in the same float arithmetic.
float dequantize(uint32_t v, int bits, float lo, float hi) {
    // The divisor is zero for bits = 0, so callers handle such channels themselves.
    return (float)v / (float)((1u << bits) - 1u) * (hi - lo) + lo;
}

void channel_range(const float* row, int V, int c, float* lo, float* hi) {
    *lo = *hi = V > 0 ? row[c] : 0.0f;
    for (int v = 1; v < V; v++) {
        float x = row[3 * v + c];
        if (x < *lo) *lo = x;
        if (x > *hi) *hi = x;
    }
}

// Codes a whole row against its own limits, channel after channel, and leaves in rec the values
// the player will decode, which the deltas that follow are measured from.
void encode_keyframe(const float* row, int V, int key_bits, float* rec, std::vector<uint8_t>* out) {
    float lo[3], hi[3];
    uint8_t bits[3];
    for (int c = 0; c < 3; c++) {
        channel_range(row, V, c, &lo[c], &hi[c]);
        // A flat channel needs no codes, as lo alone restores it.
        bits[c] = hi[c] > lo[c] ? (uint8_t)key_bits : 0;
    }
    for (int c = 0; c < 3; c++) put_f32(out, lo[c]);
    for (int c = 0; c < 3; c++) put_f32(out, hi[c]);
    out->insert(out->end(), bits, bits + 3);
    out->push_back(0);
    for (int c = 0; c < 3; c++) {
        for (int v = 0; v < V; v++) {
            if (bits[c] == 0) {
                rec[3 * v + c] = lo[c];
                continue;
            }
            uint32_t q = quantize(row[3 * v + c], lo[c], hi[c], (1u << bits[c]) - 1u);
            if (bits[c] == 8) {
                out->push_back((uint8_t)q);
            } else {
                // Every nonzero width but 8 takes two bytes, low byte first, even those below 8.
                out->push_back((uint8_t)q);
                out->push_back((uint8_t)(q >> 8));
            }
            rec[3 * v + c] = dequantize(q, bits[c], lo[c], hi[c]);
        }
    }
}

// d holds the wanted per-texel change (3 floats per texel); on return it holds
// the change as the player will decode it.
void encode_delta(float* d, int V, int delta_bits, std::vector<uint8_t>* out) {
    float lo[3], hi[3];
    uint8_t bits[3];
    for (int c = 0; c < 3; c++) {
        channel_range(d, V, c, &lo[c], &hi[c]);
        // Width 0 means no change: the channel then has neither limits nor codes in the record.
        if (V == 0 || (lo[c] == 0.0f && hi[c] == 0.0f)) bits[c] = 0;
        else if (hi[c] == lo[c]) bits[c] = 1;  // one value for all: every code decodes to it
        else bits[c] = (uint8_t)delta_bits;
    }
    out->insert(out->end(), bits, bits + 3);
    out->push_back(0);
    for (int c = 0; c < 3; c++) {
        if (bits[c] == 0) continue;
        put_f32(out, lo[c]);
        put_f32(out, hi[c]);
    }
    // One sink for all three channels: codes run on across channel borders without byte alignment,
    // and only the end of the record is padded. One moving channel of 10 vertices at 6 bits takes
    // 60 bits, so 8 bytes.
    BitSink sink{out};
    for (int c = 0; c < 3; c++) {
        for (int v = 0; v < V; v++) {
            if (bits[c] == 0) {
                d[3 * v + c] = 0.0f;
                continue;
            }
            uint32_t q = hi[c] > lo[c] ? quantize(d[3 * v + c], lo[c], hi[c], (1u << bits[c]) - 1u) : 0;
            sink.put(q, bits[c]);
            d[3 * v + c] = dequantize(q, bits[c], lo[c], hi[c]);
        }
    }
    sink.flush();
}

}  // namespace

// A control byte below 0x80 announces control + 1 literal bytes; one from 0x80 up repeats the next
// byte (control - 0x80) + 3 times. AA AA AA AA 05 becomes 81 AA 00 05.
std::vector<uint8_t> dw_vat_rle_compress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t lit_start = 0, i = 0;
    auto flush_literal = [&](size_t end) {
        while (lit_start < end) {
            size_t n = end - lit_start;
            if (n > 128) n = 128;
            out.push_back((uint8_t)(n - 1));
            out.insert(out.end(), data + lit_start, data + lit_start + n);
            lit_start += n;
        }
    };
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 130 && data[i + run] == data[i]) run++;
        // A run costs two bytes, so shorter repeats gain nothing and stay literal. The limit of
        // 130 makes run - 3 at most 127, which fits the seven low bits.
        if (run >= 3) {
            flush_literal(i);
            out.push_back((uint8_t)(0x80 | (run - 3)));
            out.push_back(data[i]);
            i += run;
            lit_start = i;
        } else {
            i++;
        }
    }
    flush_literal(size);
    return out;
}

bool dw_vat_rows_begin(DwVatRowEncoder* e, int V, int K, bool second_order, int key_bits, int delta_bits) {
    // Key codes are stored in at most two bytes, hence 16. Nothing in e changes when a value is
    // refused.
    if (V < 0 || K < 0 || key_bits < 1 || key_bits > 16 || delta_bits < 1 || delta_bits > 24) return false;
    e->V = V;
    e->K = K;
    e->second_order = second_order;
    e->key_bits = key_bits;
    e->delta_bits = delta_bits;
    e->row = 0;
    e->rec.assign((size_t)V * 3, 0.0f);
    e->acc.assign((size_t)V * 3, 0.0f);
    e->d.assign((size_t)V * 3, 0.0f);
    return true;
}

void dw_vat_rows_add(DwVatRowEncoder* e, const float* row, std::vector<uint8_t>* out) {
    int i = e->row++;
    // With K = 0 only row 0 is a keyframe; with K = 4 rows 0, 4, 8 and so on are.
    if (e->K == 0 ? i == 0 : i % e->K == 0) {
        encode_keyframe(row, e->V, e->key_bits, e->rec.data(), out);
        std::fill(e->acc.begin(), e->acc.end(), 0.0f);
        return;
    }
    for (size_t k = 0; k < e->d.size(); k++) {
        // Measured from the decoded previous row, not the source row, so rounding errors do not
        // add up along the rows.
        float change = row[k] - e->rec[k];
        // Second order stores how much the change itself changed: with exact decoding, values 0,
        // 2, 5 give 2 and then 3 - 2 = 1.
        e->d[k] = e->second_order ? change - e->acc[k] : change;
    }
    encode_delta(e->d.data(), e->V, e->delta_bits, out);
    for (size_t k = 0; k < e->d.size(); k++) {
        if (e->second_order) {
            e->acc[k] += e->d[k];
            e->rec[k] += e->acc[k];
        } else {
            e->rec[k] += e->d[k];
        }
    }
}

bool dw_vat_encode_rows(const float* values, int V, int F, int K, bool second_order,
                        int key_bits, int delta_bits, std::vector<uint8_t>* out) {
    out->clear();
    DwVatRowEncoder e;
    if (F < 0 || !dw_vat_rows_begin(&e, V, K, second_order, key_bits, delta_bits)) return false;
    for (int i = 0; i < F; i++) dw_vat_rows_add(&e, values + (size_t)i * V * 3, out);
    return true;
}

void dw_vat_quantize_bytes(const float* values, int V, int F, const float min[3],
                           const float max[3], std::vector<uint8_t>* out) {
    size_t row_bytes = V > 0 ? (size_t)V * 3 : 0, rows = F > 0 ? (size_t)F : 0;
    out->assign(row_bytes * rows, 0);
    for (size_t k = 0; k < out->size(); k++) {
        int c = (int)(k % 3);
        (*out)[k] = (uint8_t)quantize(values[k], min[c], max[c], 255);
    }
    // Works from the last row back, so that the row being subtracted still holds its own codes;
    // row 0 stays as it is. Differences wrap modulo 256: 250 followed by 4 stores 10.
    for (size_t r = rows; r-- > 1;)
        for (size_t k = 0; k < row_bytes; k++)
            (*out)[r * row_bytes + k] =
                (uint8_t)((*out)[r * row_bytes + k] - (*out)[(r - 1) * row_bytes + k]);
}

size_t dw_vat_meshopt_room(int V, int F) {
    size_t bytes = (V > 0 ? (size_t)V * 3 : 0) * (F > 0 ? (size_t)F : 0);
    // Rounds up to whole groups of 12: 15 bytes need 24.
    return (bytes + 11) / 12 * 12;
}

std::vector<uint8_t> dw_vat_meshopt_stream(std::vector<uint8_t>* q, int V, int F) {
    q->resize(std::max(q->size(), dw_vat_meshopt_room(V, F)), 0);
    return dw_vat_meshopt_stream(q->data(), V, F);
}

// Takes plain quantised bytes and differences the rows itself, so the output of
// dw_vat_quantize_bytes, already differenced, does not belong here. q is overwritten and must have
// dw_vat_meshopt_room bytes, which can exceed V x 3 x F.
std::vector<uint8_t> dw_vat_meshopt_stream(uint8_t* q, int V, int F) {
    size_t row_bytes = V > 0 ? (size_t)V * 3 : 0, rows = F > 0 ? (size_t)F : 0;
    for (size_t r = rows; r-- > 1;)
        for (size_t k = 0; k < row_bytes; k++)
            q[r * row_bytes + k] = (uint8_t)(q[r * row_bytes + k] - q[(r - 1) * row_bytes + k]);
    // The codec works on 4-byte-aligned vertices: four texels (12 bytes) each.
    size_t used = row_bytes * rows, room = dw_vat_meshopt_room(V, F), count = room / 12;
    std::memset(q + used, 0, room - used);
    // The codec's bound is several times what it writes: left uninitialised,
    // only the pages it writes are ever touched.
    size_t bound = meshopt_encodeVertexBufferBound(count, 12);
    std::unique_ptr<uint8_t[]> enc(new uint8_t[bound]);
    size_t n = meshopt_encodeVertexBuffer(enc.get(), bound, q, count, 12);
    return std::vector<uint8_t>(enc.get(), enc.get() + n);
}

void dw_vat_bounds(const float* values, size_t texels, float min[3], float max[3]) {
    for (int c = 0; c < 3; c++) {
        // texels counts triples, not floats; a count of 0 gives zero limits.
        min[c] = max[c] = texels ? values[c] : 0.0f;
        for (size_t t = 1; t < texels; t++) {
            float x = values[3 * t + c];
            if (x < min[c]) min[c] = x;
            if (x > max[c]) max[c] = x;
        }
    }
}
