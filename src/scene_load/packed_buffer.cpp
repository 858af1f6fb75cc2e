#include "scene_load/packed_buffer.h"

#include <meshoptimizer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_cache/meshbuf_cache.h"

bool demo_plausible_decoded_size(DemoStream* s, uint64_t bytes, const char* what) {
    if (s->failed) return false;
    const uint64_t left = s->size - s->pos;
    if (bytes > left * DEMO_MAX_PACK_RATIO + DEMO_PACK_SLACK) {
        demo_stream_fail(s, what);
        return false;
    }
    return true;
}

uint8_t* read_packed_buffer(DemoStream* s, DemoMeshCtx* ctx, uint64_t count, size_t stride, bool is_index) {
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
        uint8_t* out = static_cast<uint8_t*>(malloc(n ? n : 1));
        // A mismatched payload contributes only the part that overlaps the buffer.
        const size_t copy = raw_size < n ? raw_size : n;
        memcpy(out, data, copy);
        memset(out + copy, 0, n - copy);
        return out;
    }

    if (!demo_stream_need(s, stored_size, what)) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(calloc(n ? n : 1, 1));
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
