// The vertex-animation payload of a mode-2 pool entry: two streams (positions,
// normals) in one of two encodings, decoded to RGBA32F texel rows and handed
// to the upload step a band of rows at a time: the float texels of a long
// bake are a gigabyte, and memory the size of a band is reused for all of it.
#include <meshoptimizer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/scene_cache.h"
#include "scene_load/mesh_read.h"
#include "scene_load/upload_step.h"
#include "scene_load/vat_decode.h"

namespace {

// A band of a few megabytes stays in cache between its decode and its upload.
enum : uint32_t { DEFAULT_BAND_TEXELS = 1u << 18 };
uint32_t g_band_texels = 0;

uint32_t band_rows(uint32_t V, uint32_t F) {
    const uint32_t texels = g_band_texels ? g_band_texels : DEFAULT_BAND_TEXELS;
    uint32_t rows = V ? texels / V : F;
    if (rows == 0) rows = 1;
    return rows < F ? rows : F;
}

// Produces rows [first, first + count) of a stream's texels into out
// (count x V x 4 floats).
struct RowSource {
    virtual void rows(uint32_t first, uint32_t count, float* out) const = 0;
};

// Decodes the stream's texels band by band into the context's band scratch
// and hands each band to the upload step (a step without the banded form gets
// the whole array at once: `whole` when the caller already has it). The rows
// are produced even without an upload step.
bool emit_rows(DemoStream* s, DemoMeshCtx* ctx, uint32_t V, uint32_t F, const RowSource& src, const float* whole,
               GLuint* tex) {
    const DemoUploadStep* step = demo_upload_step();
    const bool banded = step && step->vat_begin && step->vat_rows;
    if (!banded && whole) {
        *tex = step && step->vat_texture && V > 0 && F > 0
                   ? step->vat_texture(whole, static_cast<int32_t>(V), static_cast<int32_t>(F))
                   : 0;
        return true;
    }
    const bool whole_array = !banded && step && step->vat_texture;
    const uint32_t band = whole_array ? F : band_rows(V, F);
    const size_t band_floats = 4 * static_cast<size_t>(V) * band;
    float* out = reinterpret_cast<float*>(demo_scratch_get(&ctx->vat_band, band_floats * sizeof(float)));
    if (!out) {
        demo_stream_fail(s, "VAT rows");
        return false;
    }
    GLuint name = 0;
    if (banded && V > 0 && F > 0) name = step->vat_begin(static_cast<int32_t>(V), static_cast<int32_t>(F));
    for (uint32_t first = 0; first < F; first += band) {
        const uint32_t count = F - first < band ? F - first : band;
        src.rows(first, count, out);
        if (banded) {
            if (name) step->vat_rows(name, static_cast<int32_t>(V), static_cast<int32_t>(first),
                                     static_cast<int32_t>(count), out);
        } else if (whole_array && V > 0) {
            name = step->vat_texture(out, static_cast<int32_t>(V), static_cast<int32_t>(F));
        }
    }
    *tex = name;
    return true;
}

// Quantised rows: the byte rows (row delta already undone) dequantised.
struct QuantisedRows : RowSource {
    const uint8_t* bytes;
    uint32_t V;
    const float* mn;
    const float* mx;
    float alpha;
    void rows(uint32_t first, uint32_t count, float* out) const override {
        vat_dequantise(bytes + 3 * static_cast<size_t>(V) * first, static_cast<int32_t>(V),
                       static_cast<int32_t>(count), mn, mx, alpha, out);
    }
};

// One quantised stream: header words, then meshoptimizer-coded or raw bytes,
// 3 per texel with rows delta-coded. With decode false the bytes are only
// consumed. Sets the uploaded texture name.
bool read_quantised_stream(DemoStream* s, DemoMeshCtx* ctx, uint32_t V, uint32_t F, bool decode, const float mn[3],
                           const float mx[3], float alpha, GLuint* tex) {
    const char* what = "VAT quantised stream";
    demo_read_u32(s, what);  // reserved
    const uint32_t encoding = demo_read_u32(s, what);
    const uint32_t raw_size = demo_read_u32(s, what);
    const uint32_t stored_size = demo_read_u32(s, what);
    const uint8_t* data = demo_stream_take(s, encoding == 1 ? stored_size : raw_size, what);
    if (!data) return false;
    if (!decode) return true;

    const size_t texels = static_cast<size_t>(V) * F;
    const size_t need = 3 * texels;
    // The writer packs the bytes as 12-byte vertices, four texels each.
    const size_t nvert = (texels + 3) / 4;
    uint8_t* bytes = demo_scratch_get(&ctx->vat_bytes, nvert * 12);
    if (!bytes) {
        demo_stream_fail(s, what);
        return false;
    }
    if (encoding == 1) {
        const int rc = meshopt_decodeVertexBuffer(bytes, nvert, 12, data, stored_size);
        if (rc != 0) {
            fprintf(stderr, "meshopt_decode %s failed: rc=%d count=%zu stride=%zu stored=%u\n", "vtx", rc, nvert,
                    static_cast<size_t>(12), stored_size);
            memset(bytes, 0, nvert * 12);
        }
    } else {
        const size_t copy = raw_size < need ? raw_size : need;
        memcpy(bytes, data, copy);
        memset(bytes + copy, 0, nvert * 12 - copy);
    }
    vat_undo_row_delta(bytes, static_cast<int32_t>(V), static_cast<int32_t>(F));
    QuantisedRows src;
    src.bytes = bytes;
    src.V = V;
    src.mn = mn;
    src.mx = mx;
    src.alpha = alpha;
    return emit_rows(s, ctx, V, F, src, nullptr, tex);
}

// Keyframe/delta rows: every row depends on the one before, so the whole
// stream is decoded first and handed out band by band.
struct DecodedRows : RowSource {
    const float* all;
    uint32_t V;
    void rows(uint32_t first, uint32_t count, float* out) const override {
        const size_t row = 4 * static_cast<size_t>(V);
        memcpy(out, all + row * first, sizeof(float) * row * count);
    }
};

// One keyframe/delta stream: a byte size, then run-length-compressed rows.
bool read_delta_stream(DemoStream* s, DemoMeshCtx* ctx, uint32_t V, uint32_t F, bool decode, int32_t K,
                       bool second_order, bool alpha_one, GLuint* tex) {
    const uint32_t size = demo_read_u32(s, "VAT stream size");
    const uint8_t* data = demo_stream_take(s, size, "VAT stream");
    if (!data) return false;
    if (!decode) return true;
    size_t raw_len = 0;
    uint8_t* raw = vat_rle_decompress(data, size, &raw_len);
    const size_t texels = static_cast<size_t>(V) * F;
    float* out = static_cast<float*>(demo_stream_alloc(s, 4 * texels + 1, sizeof(float), "VAT rows"));
    if (!out) {
        free(raw);
        return false;
    }
    vat_decode_stream(raw, raw_len, static_cast<int32_t>(V), static_cast<int32_t>(F), K, second_order, out);
    free(raw);
    if (alpha_one)
        for (size_t t = 0; t < texels; ++t) out[4 * t + 3] = 1.0f;
    DecodedRows src;
    src.all = out;
    src.V = V;
    const bool ok = emit_rows(s, ctx, V, F, src, out, tex);
    free(out);
    return ok;
}

}  // namespace

void vat_read_set_band_texels(uint32_t texels) { g_band_texels = texels; }

bool demo_read_vat_payload(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh, uint32_t V, uint32_t F) {
    const int32_t vat_mode = demo_read_i32(s, "VAT mode");
    const uint32_t param = demo_read_u32(s, "VAT parameter");
    if (s->failed) return false;

    uint64_t texel_bytes = 0;
    const bool fits = cache_safe_byte_count(static_cast<uint64_t>(V) * F, 16, VAT_MAX_TEXEL_BYTES, &texel_bytes);
    if (!fits)
        fprintf(stderr, "dmo9 mesh pool: vertex animation of %u x %u texels is too large, not decoded\n", V, F);

    if (vat_mode == -1) {
        float bounds[12];
        demo_read_f32s(s, bounds, 12, "VAT bounds");
        mesh->vat_frame_step = param == 0 ? 1 : static_cast<int32_t>(param);
        return read_quantised_stream(s, ctx, V, F, fits, bounds, bounds + 3, 0.0f, &mesh->vat_pos_tex) &&
               read_quantised_stream(s, ctx, V, F, fits, bounds + 6, bounds + 9, 1.0f, &mesh->vat_nrm_tex);
    }
    mesh->vat_frame_step = 1;
    return read_delta_stream(s, ctx, V, F, fits, vat_mode, param != 0, false, &mesh->vat_pos_tex) &&
           read_delta_stream(s, ctx, V, F, fits, vat_mode, param != 0, true, &mesh->vat_nrm_tex);
}
