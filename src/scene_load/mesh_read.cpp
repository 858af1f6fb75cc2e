/*
 * Turns one mesh-pool entry into a SharedMesh and lends pool geometry to scene draws. The payload
 * reader takes the common header, picks one of three readers by mode, and each of them allocates
 * the key table, pulls packed buffers through the context's scratch space and hands every geometry
 * to the upload step. Scratch contents last only until the next geometry, so whatever must stay is
 * allocated separately. The bind functions run later, once the pool entry is complete, and copy
 * keys without taking over what they point to.
 */
#include "scene_load/mesh_read.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_load/demo_release.h"
#include "scene_load/geom_decode.h"
#include "scene_load/upload_step.h"

namespace {

enum : uint32_t { MAX_COUNT = 0x7FFFFFFFu };  // counts end up in int32 fields

// Reads a count that must fit an int32. A value such as 0x80000000 fails the stream even though
// its four bytes were there, so the casts to int32_t further down cannot turn negative and count x
// stride cannot overflow 64 bits.
bool read_count(DemoStream* s, uint32_t* out, const char* what) {
    *out = demo_read_u32(s, what);
    if (s->failed) return false;
    if (*out > MAX_COUNT) {
        demo_stream_fail(s, what);
        return false;
    }
    return true;
}

void upload(GeomKey* key, const float* vertices, uint32_t vertex_count, const uint32_t* indices,
            uint32_t index_count, int32_t stride_floats) {
    // Set before the step is looked up, so the index count is known even when no step is
    // installed.
    key->index_count = static_cast<int32_t>(index_count);
    const DemoUploadStep* step = demo_upload_step();
    if (step && step->geometry)
        step->geometry(key, vertices, static_cast<int32_t>(vertex_count), indices,
                       static_cast<int32_t>(index_count), stride_floats);
}

// One quantised-position geometry (modes 0 and 1): counts were read by the
// caller, then the box, the two packed buffers, decode and upload. With keep
// set the decoded floats are handed back in *kept instead of freed.
bool read_quantised_geometry(DemoStream* s, DemoMeshCtx* ctx, GeomKey* key, uint32_t vertex_count,
                             uint32_t index_count, int mode, float** kept) {
    float lo[3], hi[3];
    demo_read_f32s(s, lo, 3, "geometry box");
    demo_read_f32s(s, hi, 3, "geometry box");
    const size_t stride = mode == 0 ? GEOM_MODE0_STRIDE : GEOM_MODE1_STRIDE;
    const int32_t floats = mode == 0 ? GEOM_MODE0_FLOATS : GEOM_MODE1_FLOATS;
    const uint8_t* vbuf = demo_read_packed_buffer_into(s, ctx, vertex_count, stride, false, &ctx->vertex_bytes);
    if (!vbuf) return false;
    // Decoded while the coded vertices are still in cache, before the indices.
    const size_t float_bytes = sizeof(float) * static_cast<size_t>(vertex_count) * static_cast<size_t>(floats);
    // Kept vertices outlive the load; the others only feed the upload.
    float* verts = kept ? static_cast<float*>(demo_stream_alloc(s, 1, float_bytes, "decoded vertices"))
                        : reinterpret_cast<float*>(demo_scratch_get(&ctx->floats, float_bytes));
    // demo_scratch_get returns null without touching the stream, so the failure is recorded here;
    // callers rely on a false result for lack of memory leaving the stream failed.
    if (!verts) {
        demo_stream_fail(s, "decoded vertices");
        return false;
    }
    if (mode == 0)
        geom_decode_mode0(vbuf, vertex_count, lo, hi, verts);
    else
        geom_decode_mode1(vbuf, vertex_count, lo, hi, verts);
    const uint8_t* ibuf = demo_read_packed_buffer_into(s, ctx, index_count, 4, true, &ctx->index_bytes);
    if (!ibuf) {
        // Kept vertices are not yet attached to the key, so nobody else would free them. Scratch
        // vertices belong to ctx and must not be freed here.
        if (kept) free(verts);
        return false;
    }
    upload(key, verts, vertex_count, reinterpret_cast<const uint32_t*>(ibuf), index_count, floats);
    if (kept) *kept = verts;
    return true;
}

bool read_mode0(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh) {
    uint32_t count;
    if (!read_count(s, &count, "submesh count")) return false;
    // Each submesh takes at least its counts, box and two packed-buffer headers.
    if (!demo_stream_need_items(s, count, 56, "submesh table")) return false;
    mesh->keys = static_cast<GeomKey*>(demo_stream_alloc(s, count, sizeof(GeomKey), "submesh table"));
    if (!mesh->keys) return false;
    // Set as soon as the zero-filled table exists, so that a failure at a later submesh lets
    // demo_free_shared_mesh walk the whole table; keys not reached yet are zero and cost nothing.
    mesh->key_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t vc, ic;
        if (!read_count(s, &vc, "submesh vertex count") || !read_count(s, &ic, "submesh index count")) return false;
        if (!read_quantised_geometry(s, ctx, &mesh->keys[i], vc, ic, 0, nullptr)) return false;
    }
    return true;
}

bool read_mode1(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh) {
    uint32_t count;
    if (!read_count(s, &count, "geometry key count")) return false;
    // The smallest key is frame 4, counts 8, flags 4, box 24 and two packed-buffer headers of 12
    // each: 64 bytes.
    if (!demo_stream_need_items(s, count, 64, "geometry key table")) return false;
    mesh->keys = static_cast<GeomKey*>(demo_stream_alloc(s, count, sizeof(GeomKey), "geometry key table"));
    if (!mesh->keys) return false;
    mesh->key_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        GeomKey* key = &mesh->keys[i];
        key->frame = demo_read_i32(s, "geometry key frame");
        uint32_t vc, ic;
        if (!read_count(s, &vc, "geometry key vertex count") || !read_count(s, &ic, "geometry key index count"))
            return false;
        uint8_t flags[4];
        demo_stream_bytes(s, flags, 4, "geometry key flags");
        // Bit 0 of the first flag byte asks for a CPU copy of the decoded vertices. The other bits
        // are ignored, and a failed read leaves the flags zero.
        const bool keep = flags[0] & 1u;
        float* kept = nullptr;
        if (!read_quantised_geometry(s, ctx, key, vc, ic, 1, keep ? &kept : nullptr)) return false;
        if (keep) {
            // Ownership passes to the pool key; free_geom_keys_gl frees it when the pool entry is
            // released.
            key->cpu_vertices = kept;
            key->cpu_vertex_count = static_cast<int32_t>(vc);
        }
    }
    return true;
}

bool read_mode2(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh) {
    const uint32_t frame_start = demo_read_u32(s, "VAT header");
    uint32_t frame_count, vc, ic;
    if (!read_count(s, &frame_count, "VAT frame count") || !read_count(s, &vc, "VAT vertex count") ||
        !read_count(s, &ic, "VAT index count"))
        return false;
    mesh->keys = static_cast<GeomKey*>(demo_stream_alloc(s, 1, sizeof(GeomKey), "VAT header"));
    if (!mesh->keys) return false;
    mesh->key_count = 1;
    GeomKey* key = &mesh->keys[0];
    // The start frame does not go through read_count because it may be negative: 0xFFFFFFFF
    // becomes frame -1.
    key->frame = static_cast<int32_t>(frame_start);
    const uint8_t* vbuf = demo_read_packed_buffer_into(s, ctx, vc, GEOM_MODE2_STRIDE, false, &ctx->vertex_bytes);
    // The indices go to a different scratch buffer than the vertices, so vbuf is still valid when
    // both are uploaded.
    const uint8_t* ibuf = vbuf ? demo_read_packed_buffer_into(s, ctx, ic, 4, true, &ctx->index_bytes) : nullptr;
    if (!ibuf) return false;
    // The file layout already is the 9-float intermediate one (little-endian floats).
    upload(key, reinterpret_cast<const float*>(vbuf), vc, reinterpret_cast<const uint32_t*>(ibuf), ic,
           GEOM_MODE2_FLOATS);
    mesh->vat_frame_start = static_cast<int32_t>(frame_start);
    mesh->vat_frame_count = static_cast<int32_t>(frame_count);
    mesh->vat_rows = static_cast<int32_t>(frame_count);
    mesh->vat_vertex_count = static_cast<int32_t>(vc);
    return demo_read_vat_payload(s, ctx, mesh, vc, frame_count);
}

}  // namespace

// An unknown mode returns false without failing the stream, so callers must test the result and
// not just s->failed.
bool demo_load_shared_mesh_payload_dmo9(DemoStream* s, DemoMeshCtx* ctx, SharedMesh* mesh) {
    memset(mesh, 0, sizeof(*mesh));
    demo_read_f32s(s, mesh->center, 3, "mesh centre");
    mesh->radius = demo_read_f32(s, "mesh radius");
    mesh->mode = demo_read_u32(s, "mesh mode");
    if (s->failed) return false;
    bool ok;
    switch (mesh->mode) {
        case MESH_MODE_SUBMESHES: ok = read_mode0(s, ctx, mesh); break;
        case MESH_MODE_GEOM_KEYS: ok = read_mode1(s, ctx, mesh); break;
        case MESH_MODE_VAT: ok = read_mode2(s, ctx, mesh); break;
        default:
            fprintf(stderr, "dmo9 mesh pool: unknown mode %u\n", mesh->mode);
            ok = false;
            break;
    }
    // One exit for every failure: the mode readers return with a partly filled entry and leave its
    // release to this call.
    if (!ok || s->failed) {
        demo_free_shared_mesh(mesh);
        return false;
    }
    return true;
}

bool demo_bind_shared_mesh(DemoStream* s, SceneMesh* draw, const SharedMesh* mesh) {
    draw->geom_key_count = 0;
    draw->geom_keys = nullptr;
    if (mesh->key_count > 0) {
        const size_t bytes = sizeof(GeomKey) * static_cast<size_t>(mesh->key_count);
        if (!demo_stream_charge(s, bytes, "draw geometry keys")) return false;
        draw->geom_keys = static_cast<GeomKey*>(demo_stream_alloc(s, 1, bytes, "draw geometry keys"));
        if (!draw->geom_keys) return false;
        // A shallow copy: each draw has its own table, but the GL names and cpu_vertices in it are
        // still the pool's.
        memcpy(draw->geom_keys, mesh->keys, bytes);
        draw->geom_key_count = mesh->key_count;
    }
    draw->vat_pos_tex = mesh->vat_pos_tex;
    draw->vat_nrm_tex = mesh->vat_nrm_tex;
    draw->vat_frame_start = mesh->vat_frame_start;
    draw->vat_frame_count = mesh->vat_frame_count;
    draw->vat_vertex_count = mesh->vat_vertex_count;
    draw->vat_rows = mesh->vat_rows;
    draw->vat_frame_step = mesh->vat_frame_step;
    // Tells free_mesh to free the table but leave the pool's objects alone. It can be set this
    // late because the earlier returns leave geom_keys null.
    draw->geom_borrowed = 1;
    memcpy(draw->center, mesh->center, sizeof(draw->center));
    draw->radius = mesh->radius;
    return true;
}

bool demo_bind_shared_mesh_submesh(DemoStream* s, SceneMesh* draw, const SharedMesh* mesh, int index) {
    draw->geom_key_count = 0;
    draw->geom_keys = nullptr;
    if (mesh->key_count > 0) {
        // An object may have more materials than the entry has submeshes: with 3 submeshes, index
        // 5 draws submesh 0.
        if (index < 0 || index >= mesh->key_count) index = 0;
        draw->geom_keys = static_cast<GeomKey*>(demo_stream_alloc(s, 1, sizeof(GeomKey), "draw geometry keys"));
        if (!draw->geom_keys) return false;
        draw->geom_keys[0] = mesh->keys[index];
        draw->geom_key_count = 1;
    }
    draw->vat_pos_tex = draw->vat_nrm_tex = 0;
    draw->vat_frame_start = draw->vat_frame_count = draw->vat_vertex_count = 0;
    draw->vat_rows = draw->vat_frame_step = 0;
    draw->geom_borrowed = 1;
    memcpy(draw->center, mesh->center, sizeof(draw->center));
    draw->radius = mesh->radius;
    return true;
}
