#include "scene_load/packed_buffer.h"

#include <meshoptimizer.h>

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "platform/platform_memory.h"
#include "scene_cache/meshbuf_cache.h"

namespace {

// Asks the kernel for every whole page of [p, p + n) at once. Only a hint:
// where the kernel cannot (before Linux 5.14), the pages come on first touch.
void populate(uint8_t* p, size_t n) { platform_populate_pages(p, n); }

}  // namespace

bool demo_plausible_decoded_size(DemoStream* s, uint64_t bytes, const char* what) {
    if (s->failed) return false;
    const uint64_t left = s->size - s->pos;
    if (bytes > left * DEMO_MAX_PACK_RATIO + DEMO_PACK_SLACK) {
        demo_stream_fail(s, what);
        return false;
    }
    return true;
}

uint8_t* demo_scratch_get(DemoScratch* s, size_t n) {
    if (n == 0) n = 1;
    if (n > s->cap) {
        free(s->data);
        s->data = static_cast<uint8_t*>(malloc(n));
        s->cap = s->data ? n : 0;
        if (s->data && n >= (1u << 20)) populate(s->data, n);
    }
    return s->data;
}

void demo_mesh_ctx_release(DemoMeshCtx* ctx) {
    for (DemoScratch* s : {&ctx->vertex_bytes, &ctx->index_bytes, &ctx->floats, &ctx->vat_bytes, &ctx->vat_band}) {
        free(s->data);
        s->data = nullptr;
        s->cap = 0;
    }
}

uint8_t* demo_read_packed_buffer(DemoStream* s, DemoMeshCtx* ctx, uint64_t count, size_t stride, bool is_index) {
    DemoScratch own = {};
    uint8_t* p = demo_read_packed_buffer_into(s, ctx, count, stride, is_index, &own);
    if (!p) free(own.data);
    return p;
}

uint8_t* demo_read_packed_buffer_into(DemoStream* s, DemoMeshCtx* ctx, uint64_t count, size_t stride, bool is_index,
                                      DemoScratch* into) {
    const char* what = is_index ? "packed index buffer" : "packed vertex buffer";
    const uint32_t codec = demo_read_u32(s, what);
    const uint32_t raw_size = demo_read_u32(s, what);
    const uint32_t stored_size = demo_read_u32(s, what);
    if (s->failed) return nullptr;
    const uint64_t expected = count * stride;  // count <= INT32_MAX, stride <= 36: no overflow
    if (!demo_plausible_decoded_size(s, expected, what)) return nullptr;
    if (raw_size != expected)
        fprintf(stderr, "packed buffer size mismatch: raw=%u expected=%zu\n", raw_size, static_cast<size_t>(expected));

    const size_t n = static_cast<size_t>(expected);
    const int buffer_number = ctx->buffer_index++;
    if (codec == 0) {
        const uint8_t* data = demo_stream_take(s, raw_size, what);
        if (!data) return nullptr;
        uint8_t* out = demo_scratch_get(into, n);
        // A mismatched payload contributes only the part that overlaps the buffer.
        const size_t copy = raw_size < n ? raw_size : n;
        memcpy(out, data, copy);
        memset(out + copy, 0, n - copy);
        return out;
    }

    if (!demo_stream_need(s, stored_size, what)) return nullptr;
    // Not zero-filled: a successful decode or cache hit writes every byte,
    // and a failed decode clears the buffer below.
    uint8_t* out = demo_scratch_get(into, n);
    if (n && meshbuf_cache_try_load(ctx->hash, buffer_number, out, n)) {
        demo_stream_skip(s, stored_size, what);
        return out;
    }
    const uint8_t* data = demo_stream_take(s, stored_size, what);
    int rc;
    if (is_index && (count % 3 != 0 || (stride != 2 && stride != 4))) {
        rc = -1;  // the index codec only takes whole triangles; it asserts otherwise
    } else if (is_index) {
        rc = meshopt_decodeIndexBuffer(out, static_cast<size_t>(count), stride, data, stored_size);
    } else {
        rc = meshopt_decodeVertexBuffer(out, static_cast<size_t>(count), stride, data, stored_size);
    }
    if (rc != 0) {
        fprintf(stderr, "meshopt_decode %s failed: rc=%d count=%zu stride=%zu stored=%u\n",
                is_index ? "idx" : "vtx", rc, static_cast<size_t>(count), stride, stored_size);
        memset(out, 0, n);  // whatever a failed decode left is not geometry
        return out;
    }
    meshbuf_cache_store(ctx->hash, buffer_number, out, n);
    return out;
}
