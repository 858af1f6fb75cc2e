// Mesh-pool entries: packed buffers, the three vertex formats, the three
// entry modes and the vertex-animation payload.
#include <meshoptimizer.h>  // vertex and index buffer codecs

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demowriter/demo_writer.h"
#include "demowriter/dw_bytes.h"
#include "demowriter/dw_quant.h"

using namespace dw;

namespace {

// One packed buffer: codec, raw_size, stored_size, data. `raw` holds count x
// stride bytes; for an index buffer (is_index) `indices` are the same bytes
// as uint32, coded without another copy. A raw buffer's payload is raw_size
// bytes (padded with zeros or cut when raw_size lies), so the stream stays
// aligned for the reader.
void put_packed(Bytes* b, const DwPacked& p, const uint8_t* raw, size_t count, size_t stride,
                bool is_index, const uint32_t* indices = nullptr) {
    size_t n = count * stride;
    // Caller-supplied bytes go out unchanged under the given codec; raw, count and stride then
    // serve only to work out a default raw_size.
    if (p.use_data) {
        // A negative raw_size means derive it: with codec 0 it is the length of the supplied data,
        // otherwise count x stride, since coded bytes do not show their unpacked size.
        uint32_t raw_size = p.raw_size >= 0 ? (uint32_t)p.raw_size
                            : p.codec == 0   ? (uint32_t)p.data.size()
                                             : (uint32_t)n;
        put_u32(b, p.codec);
        put_u32(b, raw_size);
        put_u32(b, (uint32_t)p.data.size());
        put_bytes(b, p.data);
        return;
    }
    uint32_t raw_size = p.raw_size >= 0 ? (uint32_t)p.raw_size : (uint32_t)n;
    // An index count that is not a multiple of 3 goes out raw whatever codec was asked for,
    // because the index codec takes whole triangles; the header then says codec 0. So 7 indices
    // with codec 1 become 28 raw bytes.
    bool coded = p.codec != 0 && !(is_index && count % 3 != 0);
    if (!coded) {
        put_u32(b, 0);
        put_u32(b, raw_size);
        put_u32(b, raw_size);
        size_t keep = raw_size < n ? raw_size : n;
        Bytes payload(raw_size, 0);
        if (keep) std::memcpy(payload.data(), raw, keep);
        put_bytes(b, payload);
        return;
    }
    // Coded straight into the record behind its header; stored_size is
    // filled in once the codec has said how many bytes it wrote.
    size_t bound;
    if (is_index) {
        uint32_t top = 0;  // a plain maximum, which the compiler vectorises
        for (size_t k = 0; k < count; k++) top = indices[k] > top ? indices[k] : top;
        // The bound needs a vertex count, and the highest index plus one is the smallest that
        // covers them all: indices 0, 1, 5 give 6. Widening before the addition keeps index
        // 0xFFFFFFFF from wrapping to 0.
        size_t vertices = count ? (size_t)top + 1 : 0;
        bound = meshopt_encodeIndexBufferBound(count, vertices);
    } else {
        bound = meshopt_encodeVertexBufferBound(count, stride);
    }
    put_u32(b, p.codec);
    put_u32(b, raw_size);
    // Kept as an offset, since the resize below can move the buffer; dst is taken only afterwards
    // for the same reason.
    size_t at = b->size();
    b->resize(at + 4 + bound);
    uint8_t* dst = b->data() + at + 4;
    size_t stored = is_index ? meshopt_encodeIndexBuffer(dst, bound, indices, count)
                             : meshopt_encodeVertexBuffer(dst, bound, raw, count, stride);
    b->resize(at + 4 + stored);
    uint32_t s32 = (uint32_t)stored;
    for (int i = 0; i < 4; i++) (*b)[at + (size_t)i] = (uint8_t)(s32 >> (8 * i));
}

// Bytes a geometry's buffers may take at most when coded (to size the entry once).
size_t geom_bound(const DwGeom& g, size_t stride) {
    size_t n = g.vertices.size(), ni = g.indices.size();
    return 64 + meshopt_encodeVertexBufferBound(n, stride) + n * stride + meshopt_encodeIndexBufferBound(ni, n) +
           ni * 4;
}

// Serves both the entry header and the quantiser, so positions are coded against the limits that
// are written out. An explicit box is used as given, and quantize_position clamps vertices outside
// it.
void geom_box(const DwGeom& g, float lo[3], float hi[3]) {
    if (g.explicit_bbox) {
        for (int c = 0; c < 3; c++) lo[c] = g.bbox_min[c], hi[c] = g.bbox_max[c];
        return;
    }
    for (int c = 0; c < 3; c++) lo[c] = hi[c] = g.vertices.empty() ? 0.0f : g.vertices[0].pos[c];
    for (const DwVertex& v : g.vertices)
        for (int c = 0; c < 3; c++) {
            if (v.pos[c] < lo[c]) lo[c] = v.pos[c];
            if (v.pos[c] > hi[c]) hi[c] = v.pos[c];
        }
}

// Mode 0 (20 bytes) or mode 1 (16 bytes) vertices, little-endian fields
// written into a buffer sized once (this runs over every vertex of a demo).
Bytes quantized_vertices(const DwGeom& g, int mode) {
    float lo[3], hi[3];
    geom_box(g, lo, hi);
    // Both formats share bytes 0 to 9, position then normal. Mode 0 goes on with the tangent at
    // 10, its sign byte at 14, a zero at 15 and the uv at 16; mode 1 has two zero bytes at 10 and
    // the uv at 12.
    const size_t stride = mode == 0 ? 20 : 16;
    Bytes out(g.vertices.size() * stride);
    uint8_t* p = out.data();
    auto put16 = [](uint8_t* at, uint16_t v) {
        at[0] = (uint8_t)v;
        at[1] = (uint8_t)(v >> 8);
    };
    for (const DwVertex& v : g.vertices) {
        // Each axis is scaled by its own side of the box. With limits 0 and 2, a coordinate of 0.5
        // becomes (0.25 - 0.5) x 2 x 32767 = -16383.5, which rounds away from zero to -16384.
        for (int c = 0; c < 3; c++) put16(p + 2 * c, (uint16_t)dw::quantize_position(v.pos[c], lo[c], hi[c]));
        int16_t oct[2];
        dw::oct_encode(v.normal, oct);
        put16(p + 6, (uint16_t)oct[0]);
        put16(p + 8, (uint16_t)oct[1]);
        size_t uv_at = 12;
        if (mode == 0) {
            dw::oct_encode(v.tangent, oct);
            put16(p + 10, (uint16_t)oct[0]);
            put16(p + 12, (uint16_t)oct[1]);
            // Only the sign of the fourth tangent component survives, as the top bit; zero counts
            // as positive.
            p[14] = v.tangent[3] < 0.0f ? 0x80 : 0x00;
            p[15] = 0;
            uv_at = 16;
        } else {
            put16(p + 10, 0);
        }
        put16(p + uv_at, dw::float_to_half(v.uv[0]));
        put16(p + uv_at + 2, dw::float_to_half(v.uv[1]));
        p += stride;
    }
    return out;
}

// Mode 2 vertices are nine floats, 3 + 3 + 2 + 1, which is the 36-byte stride dw_write_mesh passes
// along with them.
Bytes float_vertices(const DwGeom& g) {
    Bytes out;
    for (size_t i = 0; i < g.vertices.size(); i++) {
        const DwVertex& v = g.vertices[i];
        put_f32s(&out, v.pos, 3);
        put_f32s(&out, v.normal, 3);
        put_f32s(&out, v.uv, 2);
        // A negative index stands for the vertex's own place in the list, so the third vertex gets
        // 2.0.
        put_f32(&out, v.index < 0.0f ? (float)i : v.index);
    }
    return out;
}

// A non-negative override replaces the count in the header only; the buffers are still built from
// the real elements.
uint32_t stored_count(int64_t given, size_t real) { return given >= 0 ? (uint32_t)given : (uint32_t)real; }

void put_geom_buffers(Bytes* b, const DwGeom& g, const Bytes& verts, size_t stride) {
    put_packed(b, g.vtx, verts.data(), g.vertices.size(), stride, false);
    put_packed(b, g.idx, reinterpret_cast<const uint8_t*>(g.indices.data()), g.indices.size(), 4, true,
               g.indices.data());
}

void put_quantized_stream(Bytes* b, const DwVat& vat, const float* values, int V, int F,
                          const float* lo, const float* hi) {
    Bytes q;
    dw_vat_quantize_bytes(values, V, F, lo, hi, &q);
    // Taken before the codec padding, so without an override the header gives the true byte count:
    // 5 vertices in one row are 15 bytes, coded as two groups of 12 with 9 zeros at the end.
    uint32_t raw_size = vat.raw_size >= 0 ? (uint32_t)vat.raw_size : (uint32_t)q.size();
    put_u32(b, 0);
    put_u32(b, vat.encoding);
    put_u32(b, raw_size);
    if (vat.encoding != 1) {
        put_u32(b, raw_size);
        q.resize(raw_size, 0);
        put_bytes(b, q);
        return;
    }
    // The codec works on 4-byte-aligned vertices: four texels (12 bytes) each.
    size_t count = (q.size() + 11) / 12;
    q.resize(count * 12, 0);
    Bytes enc(meshopt_encodeVertexBufferBound(count, 12));
    enc.resize(meshopt_encodeVertexBuffer(enc.data(), enc.size(), q.data(), count, 12));
    put_u32(b, (uint32_t)enc.size());
    put_bytes(b, enc);
}

// Passes on streams that were encoded beforehand. In mode -1 each still gets a three-word header,
// with the encoding fixed at 1, and vat.bounds must already hold the limits used for quantising,
// as nothing is computed here.
void put_coded_vat(Bytes* b, const DwVat& vat, int V) {
    put_i32(b, vat.vat_mode);
    put_u32(b, vat.vat_param);
    if (vat.vat_mode == -1) put_f32s(b, vat.bounds, 12);
    for (const Bytes* s : {&vat.coded_pos, &vat.coded_nrm}) {
        if (vat.vat_mode == -1) {
            put_u32(b, 0);
            put_u32(b, 1);
            put_u32(b, (uint32_t)((size_t)V * 3 * (size_t)(vat.frame_count > 0 ? vat.frame_count : 0)));
        }
        put_u32(b, (uint32_t)s->size());
        put_bytes(b, *s);
    }
}

bool put_vat(Bytes* b, const DwVat& vat, int V) {
    if (vat.coded) {
        put_coded_vat(b, vat, V);
        return true;
    }
    int F = vat.frame_count;
    size_t n = (size_t)(F > 0 ? F : 0) * (size_t)V * 3;
    if (F < 0 || vat.positions.size() != n || vat.normals.size() != n || vat.vat_mode < -1) {
        std::fprintf(stderr, "demowriter: VAT needs %zu floats per stream (%d rows of %d vertices)\n",
                     n, F, V);
        return false;
    }
    put_i32(b, vat.vat_mode);
    put_u32(b, vat.vat_param);
    if (vat.vat_mode == -1) {
        // Position minimum, position maximum, normal minimum, normal maximum, three floats each;
        // the streams below are quantised against the same values that are written here.
        float bounds[12];
        if (vat.explicit_bounds) {
            for (int i = 0; i < 12; i++) bounds[i] = vat.bounds[i];
        } else {
            dw_vat_bounds(vat.positions.data(), n / 3, bounds, bounds + 3);
            dw_vat_bounds(vat.normals.data(), n / 3, bounds + 6, bounds + 9);
        }
        put_f32s(b, bounds, 12);
        put_quantized_stream(b, vat, vat.positions.data(), V, F, bounds, bounds + 3);
        put_quantized_stream(b, vat, vat.normals.data(), V, F, bounds + 6, bounds + 9);
        return true;
    }
    // In the other modes vat_mode is the keyframe interval and a nonzero vat_param asks for
    // second-order deltas. Each stream is encoded to rows, run-length packed and stored behind its
    // packed size.
    for (const std::vector<float>* s : {&vat.positions, &vat.normals}) {
        Bytes rows;
        if (!dw_vat_encode_rows(s->data(), V, F, vat.vat_mode, vat.vat_param != 0, vat.key_bits,
                                vat.delta_bits, &rows)) {
            std::fprintf(stderr, "demowriter: VAT bit widths out of range (%d, %d)\n", vat.key_bits,
                         vat.delta_bits);
            // Part of the payload is already in b here; dw_write_mesh cuts the whole entry off
            // again.
            return false;
        }
        Bytes rle = dw_vat_rle_compress(rows.data(), rows.size());
        put_u32(b, (uint32_t)rle.size());
        put_bytes(b, rle);
    }
    return true;
}

}  // namespace

// Takes the centre of the bounding box over all geometries, then the distance to the farthest
// vertex; the result need not be the smallest enclosing sphere. Vertices at x = 0 and x = 2 give
// centre 1 and radius 1; no vertices give zeros.
void dw_mesh_sphere(const DwMesh& mesh, float center[3], float* radius) {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (const DwGeom& g : mesh.geoms)
        for (const DwVertex& v : g.vertices)
            for (int c = 0; c < 3; c++) {
                if (!any || v.pos[c] < lo[c]) lo[c] = v.pos[c];
                if (!any || v.pos[c] > hi[c]) hi[c] = v.pos[c];
                // Set after the third component, so that the first vertex seeds all three axes and
                // not just x.
                if (c == 2) any = true;
            }
    for (int c = 0; c < 3; c++) center[c] = 0.5f * (lo[c] + hi[c]);
    float r2 = 0.0f;
    for (const DwGeom& g : mesh.geoms)
        for (const DwVertex& v : g.vertices) {
            float d2 = 0.0f;
            for (int c = 0; c < 3; c++) d2 += (v.pos[c] - center[c]) * (v.pos[c] - center[c]);
            if (d2 > r2) r2 = d2;
        }
    *radius = std::sqrt(r2);
}

bool dw_write_mesh(const DwMesh& mesh, std::vector<uint8_t>* out) {
    // The entry is written in place after a hash placeholder, hashed there,
    // and taken back out if it fails.
    const size_t start = out->size();
    size_t room = DW_HASH_LEN + 64;
    for (const DwGeom& g : mesh.geoms) room += geom_bound(g, mesh.mode == 0 ? 20 : mesh.mode == 1 ? 16 : 36);
    // Geometric growth still: `out` may be a whole demo file being written.
    if (out->capacity() < start + room) out->reserve(std::max(start + room, 2 * out->capacity()));
    out->resize(start + DW_HASH_LEN);
    Bytes& body = *out;
    float center[3], radius;
    if (mesh.explicit_sphere) {
        for (int c = 0; c < 3; c++) center[c] = mesh.center[c];
        radius = mesh.radius;
    } else {
        dw_mesh_sphere(mesh, center, &radius);
    }
    put_f32s(&body, center, 3);
    put_f32(&body, radius);
    put_u32(&body, mesh.mode);
    if (mesh.mode == 0 || mesh.mode == 1) {
        put_u32(&body, (uint32_t)mesh.geoms.size());
        for (const DwGeom& g : mesh.geoms) {
            float lo[3], hi[3];
            geom_box(g, lo, hi);
            if (mesh.mode == 1) put_u32(&body, g.frame);
            put_u32(&body, stored_count(g.vertex_count, g.vertices.size()));
            put_u32(&body, stored_count(g.index_count, g.indices.size()));
            if (mesh.mode == 1) put_bytes(&body, g.flags, 4);
            put_f32s(&body, lo, 3);
            put_f32s(&body, hi, 3);
            put_geom_buffers(&body, g, quantized_vertices(g, (int)mesh.mode), mesh.mode == 0 ? 20 : 16);
        }
    } else if (mesh.mode == 2) {
        static const DwGeom empty;
        const DwGeom& g = mesh.geoms.empty() ? empty : mesh.geoms[0];
        put_u32(&body, mesh.vat.frame_start);
        put_u32(&body, (uint32_t)mesh.vat.frame_count);
        put_u32(&body, stored_count(g.vertex_count, g.vertices.size()));
        put_u32(&body, stored_count(g.index_count, g.indices.size()));
        put_geom_buffers(&body, g, float_vertices(g), 36);
        if (!put_vat(&body, mesh.vat, (int)g.vertices.size())) {
            // Back to the length at entry, so earlier content of out survives a failure.
            out->resize(start);
            return false;
        }
    }
    uint8_t hash[DW_HASH_LEN] = {};
    const size_t first = start + DW_HASH_LEN;
    // Hashing has to come last, once the stored sizes have been patched in. The placeholder itself
    // is not covered, and for a kind other than the two tested here the hash stays zero.
    if (mesh.hash.kind == DW_HASH_AUTO) dw_blake2b128(out->data() + first, out->size() - first, hash);
    if (mesh.hash.kind == DW_HASH_GIVEN) std::memcpy(hash, mesh.hash.hash, DW_HASH_LEN);
    std::memcpy(out->data() + start, hash, DW_HASH_LEN);
    return true;
}
