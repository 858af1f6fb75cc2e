/*
 * Decodes the variable-length animation data of a scene record from a DemoStream into heap arrays
 * that the caller then owns, and turns frame intervals into a bitmap. The scalar and transform
 * readers take a count, check that the stream can still hold that many items, allocate, decode,
 * and hand the result over only once it is complete, so a failed read leaves the caller's pointer
 * null. Stream errors are sticky in s->failed, which lets a run of reads go unchecked until a
 * later test. The bitmap builder uses no stream and works on intervals already stored in the mesh.
 */
#include "scene_load/track_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Frees the key arrays of the first count entries and then the list itself. Those entries must
// hold null or a heap pointer of their own.
void free_tracks(ScalarTrack* tracks, int32_t count) {
    for (int32_t i = 0; i < count; ++i) free(tracks[i].keys);
    free(tracks);
}

// Reads one track's name and keys into *t; false when the stream runs out.
bool read_one_track(DemoStream* s, ScalarTrack* t) {
    const uint8_t name_len = demo_read_u8(s, "scalar track name");
    demo_read_text(s, name_len, t->name, SCALAR_NAME_LEN, "scalar track name");
    const uint16_t keys = demo_read_u16(s, "scalar key count");
    // A key takes 8 bytes in the stream, a 4-byte frame and a 4-byte float. Checking first keeps a
    // false count from causing a large allocation.
    if (!demo_stream_need_items(s, keys, 8, "scalar keys")) return false;
    if (keys == 0) return true;
    t->keys = static_cast<ScalarKey*>(demo_stream_alloc(s, keys, sizeof(ScalarKey), "scalar keys"));
    if (!t->keys) return false;
    t->key_count = keys;
    for (uint16_t k = 0; k < keys; ++k) {
        t->keys[k].frame = demo_read_i32(s, "scalar key");
        t->keys[k].value = demo_read_f32(s, "scalar key");
    }
    // The key array stays attached to *t even when a read failed, so the caller has to free it.
    return !s->failed;
}

// Sets bits from..to inclusive, whole bytes at a time in the middle.
void set_bits(uint8_t* bits, int64_t from, int64_t to) {
    // Single bits up to the next byte boundary. For 3..17 this sets 3 to 7, the next loop sets 17
    // and 16, and the memset fills the one whole byte holding 8 to 15.
    while (from <= to && (from & 7) != 0) {
        bits[from >> 3] |= static_cast<uint8_t>(1u << (from & 7));
        ++from;
    }
    while (from <= to && (to & 7) != 7) {
        bits[to >> 3] |= static_cast<uint8_t>(1u << (to & 7));
        --to;
    }
    if (from <= to) memset(bits + (from >> 3), 0xFF, static_cast<size_t>((to - from + 1) >> 3));
}

}  // namespace

bool demo_read_scalar_tracks(DemoStream* s, ScalarTrack** out, int32_t* count) {
    *out = nullptr;
    *count = 0;
    const uint16_t n = demo_read_u16(s, "scalar track count");
    // Tested before the zero check, so that a count that could not be read is not taken for an
    // empty list.
    if (s->failed) return false;
    if (n == 0) return true;
    // Each track takes at least its name length and key count (3 bytes).
    if (!demo_stream_need_items(s, n, 3, "scalar track list")) return false;
    ScalarTrack* tracks = static_cast<ScalarTrack*>(demo_stream_alloc(s, n, sizeof(ScalarTrack), "scalar track list"));
    if (!tracks) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!read_one_track(s, &tracks[i])) {
            // i + 1 includes the track that failed, since its keys may already be allocated.
            free_tracks(tracks, i + 1);
            return false;
        }
    }
    *out = tracks;
    *count = n;
    return true;
}

bool demo_copy_scalar_tracks(DemoStream* s, const ScalarTrack* src, int32_t count, ScalarTrack** out) {
    *out = nullptr;
    if (!src || count <= 0) return true;
    uint64_t total = sizeof(ScalarTrack) * static_cast<uint64_t>(count);
    for (int32_t i = 0; i < count; ++i)
        if (src[i].key_count > 0) total += sizeof(ScalarKey) * static_cast<uint64_t>(src[i].key_count);
    // The list and all its key arrays are charged as one sum, before anything is allocated, so a
    // copy over budget has nothing to undo.
    if (!demo_stream_charge(s, total, "scalar set copies")) return false;
    ScalarTrack* dst = static_cast<ScalarTrack*>(demo_stream_alloc(s, count, sizeof(ScalarTrack), "scalar set copies"));
    if (!dst) return false;
    memcpy(dst, src, sizeof(ScalarTrack) * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The memcpy brought over the source's pointer. Clearing it keeps a track without keys
        // from sharing, and later freeing, the source's array.
        dst[i].keys = nullptr;
        if (src[i].key_count <= 0) continue;
        const size_t bytes = sizeof(ScalarKey) * static_cast<size_t>(src[i].key_count);
        dst[i].keys = static_cast<ScalarKey*>(demo_stream_alloc(s, 1, bytes, "scalar set copies"));
        if (!dst[i].keys) {
            // Stops before entry i: its keys are null, and the entries after it still hold the
            // source's pointers, which must not be freed here.
            free_tracks(dst, i);
            return false;
        }
        memcpy(dst[i].keys, src[i].keys, bytes);
    }
    *out = dst;
    return true;
}

void demo_trs_decode_key(const uint16_t q[10], const float pos_min[3], const float pos_max[3], const float scale_min[3],
                         const float scale_max[3], float m[16]) {
    // Maps 0 to -1 and 65535 to 1. The four components are used as decoded, without renormalising.
    const float x = q[0] * (2.0f / 65535.0f) - 1.0f;
    const float y = q[1] * (2.0f / 65535.0f) - 1.0f;
    const float z = q[2] * (2.0f / 65535.0f) - 1.0f;
    const float w = q[3] * (2.0f / 65535.0f) - 1.0f;
    float t[3], sc[3];
    for (int c = 0; c < 3; ++c) {
        // Linear between the track's bounds: with bounds -2 and 2, a stored 13107 is 0.2 of the
        // way and gives -1.2.
        t[c] = q[4 + c] / 65535.0f * (pos_max[c] - pos_min[c]) + pos_min[c];
        sc[c] = q[7 + c] / 65535.0f * (scale_max[c] - scale_min[c]) + scale_min[c];
    }
    // Each rotation column is multiplied by one scale factor, so scaling acts along the local axes
    // before the rotation.
    m[0] = (1 - 2 * (y * y + z * z)) * sc[0];
    m[1] = 2 * (x * y + z * w) * sc[0];
    m[2] = 2 * (x * z - y * w) * sc[0];
    m[3] = 0;
    m[4] = 2 * (x * y - z * w) * sc[1];
    m[5] = (1 - 2 * (x * x + z * z)) * sc[1];
    m[6] = 2 * (y * z + x * w) * sc[1];
    m[7] = 0;
    m[8] = 2 * (x * z + y * w) * sc[2];
    m[9] = 2 * (y * z - x * w) * sc[2];
    m[10] = (1 - 2 * (x * x + y * y)) * sc[2];
    m[11] = 0;
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}

bool demo_read_trs_track(DemoStream* s, MatrixKey** out, int32_t* count) {
    *out = nullptr;
    *count = 0;
    const uint32_t n = demo_read_u32(s, "transform key count");
    if (s->failed) return false;
    // An empty track ends at its count; the four range vectors follow only when there are keys.
    if (n == 0) return true;
    float pmin[3], pmax[3], smin[3], smax[3];
    demo_read_f32s(s, pmin, 3, "transform ranges");
    demo_read_f32s(s, pmax, 3, "transform ranges");
    demo_read_f32s(s, smin, 3, "transform ranges");
    demo_read_f32s(s, smax, 3, "transform ranges");
    // 24 bytes per key: a 4-byte frame and ten 16-bit values.
    if (!demo_stream_need_items(s, n, 24, "transform keys")) return false;
    MatrixKey* keys = static_cast<MatrixKey*>(demo_stream_alloc(s, n, sizeof(MatrixKey), "transform keys"));
    if (!keys) return false;
    for (uint32_t i = 0; i < n; ++i) {
        keys[i].frame = demo_read_i32(s, "transform key");
        uint16_t q[10];
        for (int k = 0; k < 10; ++k) q[k] = demo_read_u16(s, "transform key");
        demo_trs_decode_key(q, pmin, pmax, smin, smax, keys[i].m);
    }
    *out = keys;
    *count = static_cast<int32_t>(n);  // n <= remaining / 24 < 2^31
    return true;
}

CameraDriver* demo_read_driver_block(DemoStream* s) {
    if (demo_read_u8(s, "driver block") == 0) return nullptr;
    CameraDriver* d = static_cast<CameraDriver*>(demo_stream_alloc(s, 1, sizeof(CameraDriver), "driver block"));
    if (!d) return nullptr;
    demo_read_f32s(s, d->location, 3, "driver block");
    demo_read_f32s(s, d->rotation, 3, "driver block");
    demo_read_f32s(s, d->scale, 3, "driver block");
    const uint8_t channels = demo_read_u8(s, "driver channel count");
    for (int i = 0; i < channels && !s->failed; ++i) {
        const uint8_t target = demo_read_u8(s, "driver channel");
        const uint16_t len = demo_read_u16(s, "driver expression");
        if (i < DRIVER_MAX_CHANNELS) {
            DriverChannel* ch = &d->channels[d->channel_count++];
            ch->target = target;
            demo_read_text(s, len, ch->expr, DRIVER_EXPR_LEN, "driver expression");
        } else {
            // Channels past the limit are dropped, but their text is still consumed so that the
            // next read starts at the right byte.
            demo_stream_skip(s, len, "driver expression");
        }
    }
    if (s->failed) {
        free(d);
        return nullptr;
    }
    return d;
}

void mesh_build_vis_bits(SceneMesh* mesh, int32_t frame_start, int32_t frame_end) {
    // Drops an earlier bitmap, so the function can be called again; vis_bits must be null or a
    // heap pointer on entry.
    free(mesh->vis_bits);
    mesh->vis_bits = nullptr;
    mesh->vis_bit_count = 0;
    if (mesh->vis_count <= 0 || !mesh->vis) return;
    // Both ends count, so 10..20 is 11 frames. The 64-bit difference cannot overflow for extreme
    // frame numbers.
    int64_t n = static_cast<int64_t>(frame_end) - frame_start + 1;
    if (n < 0) n = 0;  // an inverted range shows the draw on no frame
    if (n > VIS_MAX_FRAMES) n = VIS_MAX_FRAMES;
    mesh->vis_first = frame_start;
    mesh->vis_bit_count = static_cast<int32_t>(n);
    // Rounded up to whole bytes plus one spare, so 11 frames take 3 bytes. The spare also keeps
    // the size above zero when n is 0, so a null result here means that memory ran out.
    mesh->vis_bits = static_cast<uint8_t*>(calloc(static_cast<size_t>((n + 7) / 8) + 1, 1));
    if (!mesh->vis_bits) {
        mesh->vis_bit_count = 0;  // the caller fails the load
        return;
    }
    for (int32_t i = 0; i < mesh->vis_count; ++i) {
        // Shifts the interval so that bit 0 is frame_start, then clips it. With a range of 10..20,
        // the interval 5..12 becomes bits 0..2. One wholly outside ends with from > to and sets
        // nothing; overlapping ones simply merge.
        const int64_t from = std::max<int64_t>(static_cast<int64_t>(mesh->vis[i].first) - frame_start, 0);
        const int64_t to = std::min<int64_t>(static_cast<int64_t>(mesh->vis[i].last) - frame_start, n - 1);
        if (from <= to) set_bits(mesh->vis_bits, from, to);
    }
}
