// The vertex-animation payload of a mode-2 pool entry: two streams (positions,
// normals) in one of two encodings, decoded to RGBA32F texel arrays and handed
// to the upload step one at a time.
#include <meshoptimizer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/scene_cache.h"
#include "scene_load/mesh_read.h"
#include "scene_load/upload_step.h"
#include "scene_load/vat_decode.h"

namespace {

GLuint upload_texels(const float* texels, uint32_t V, uint32_t F) {
    const DemoUploadStep* step = demo_upload_step();
    if (!step || !step->vat_texture || V == 0 || F == 0) return 0;
    return step->vat_texture(texels, static_cast<int32_t>(V), static_cast<int32_t>(F));
}

// One quantised stream: header words, then meshoptimizer-coded or raw bytes,
// 3 per texel with rows delta-coded. With decode false the bytes are only
// consumed. Returns the uploaded texture name.
bool read_quantised_stream(DemoStream* s, uint32_t V, uint32_t F, bool decode, const float mn[3],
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
    uint8_t* bytes;
    if (encoding == 1) {
        // The writer packs the bytes as 12-byte vertices, four texels each.
        const size_t nvert = (texels + 3) / 4;
        bytes = static_cast<uint8_t*>(demo_stream_alloc(s, nvert * 12 + 1, 1, what));
        if (!bytes) return false;
        const int rc = meshopt_decodeVertexBuffer(bytes, nvert, 12, data, stored_size);
        if (rc != 0) {
            fprintf(stderr, "meshopt_decode %s failed: rc=%d count=%zu stride=%zu stored=%u\n", "vtx", rc, nvert,
                    static_cast<size_t>(12), stored_size);
            memset(bytes, 0, nvert * 12);
        }
    } else {
        bytes = static_cast<uint8_t*>(demo_stream_alloc(s, need + 1, 1, what));
        if (!bytes) return false;
        memcpy(bytes, data, raw_size < need ? raw_size : need);
    }
    vat_undo_row_delta(bytes, static_cast<int32_t>(V), static_cast<int32_t>(F));
    float* out = static_cast<float*>(demo_stream_alloc(s, 4 * texels, sizeof(float), "VAT rows"));
    if (!out) {
        free(bytes);
        return false;
    }
    vat_dequantise(bytes, static_cast<int32_t>(V), static_cast<int32_t>(F), mn, mx, alpha, out);
    free(bytes);
    *tex = upload_texels(out, V, F);
    free(out);
    return true;
}

// One keyframe/delta stream: a byte size, then run-length-compressed rows.
bool read_delta_stream(DemoStream* s, uint32_t V, uint32_t F, bool decode, int32_t K, bool second_order,
                       bool alpha_one, GLuint* tex) {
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
    *tex = upload_texels(out, V, F);
    free(out);
    return true;
}

}  // namespace

bool read_vat_payload(DemoStream* s, SharedMesh* mesh, uint32_t V, uint32_t F) {
    const int32_t vat_mode = demo_read_i32(s, "VAT mode");
    const uint32_t param = demo_read_u32(s, "VAT parameter");
    if (s->failed) return false;

    uint64_t texel_bytes = 0;
    const bool fits = safe_byte_count(static_cast<uint64_t>(V) * F, 16, VAT_MAX_TEXEL_BYTES, &texel_bytes);
    if (!fits)
        fprintf(stderr, "dmo9 mesh pool: vertex animation of %u x %u texels is too large, not decoded\n", V, F);

    if (vat_mode == -1) {
        float bounds[12];
        demo_read_f32s(s, bounds, 12, "VAT bounds");
        mesh->vat_frame_step = param == 0 ? 1 : static_cast<int32_t>(param);
        return read_quantised_stream(s, V, F, fits, bounds, bounds + 3, 0.0f, &mesh->vat_pos_tex) &&
               read_quantised_stream(s, V, F, fits, bounds + 6, bounds + 9, 1.0f, &mesh->vat_nrm_tex);
    }
    mesh->vat_frame_step = 1;
    return read_delta_stream(s, V, F, fits, vat_mode, param != 0, false, &mesh->vat_pos_tex) &&
           read_delta_stream(s, V, F, fits, vat_mode, param != 0, true, &mesh->vat_nrm_tex);
}
