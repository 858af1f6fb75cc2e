// The container: header, the three pools, the scenes and the trailer.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "demowriter/demo_writer.h"
#include "demowriter/dw_bytes.h"

using namespace dw;

namespace {

// A count of zero or more goes into the header as given, even when it differs from the pool's
// size; a negative one means the real size. With 3 meshes, -1 writes 3 and 5 writes 5. Only the
// number changes: the loops in dw_write still write the real entries.
uint32_t header_count(int64_t given, size_t real) {
    return given >= 0 ? (uint32_t)given : (uint32_t)real;
}

// The field takes DW_HASH_LEN bytes for every kind, so what follows keeps its place. A kind other
// than the two tested leaves the buffer's zeros.
void put_hash(Bytes* b, const DwHash& h, const Bytes& data) {
    uint8_t out[DW_HASH_LEN] = {};
    if (h.kind == DW_HASH_AUTO) dw_blake2b128(data.data(), data.size(), out);
    if (h.kind == DW_HASH_GIVEN) std::memcpy(out, h.hash, DW_HASH_LEN);
    put_bytes(b, out, DW_HASH_LEN);
}

// The hash covers the image bytes alone, so a change in extra does not alter it.
void put_texture(Bytes* b, const DwTexture& t) {
    put_str32(b, t.name);
    put_u32(b, t.filter);
    put_u32(b, t.wrap);
    put_u32(b, t.non_color);
    put_hash(b, t.hash, t.image);
    put_u32(b, (uint32_t)t.image.size());
    put_bytes(b, t.image);
    put_u32(b, (uint32_t)t.extra.size());
    put_bytes(b, t.extra);
}

void put_env(Bytes* b, const DwEnv& e) {
    put_hash(b, e.hash, e.image);
    put_u32(b, (uint32_t)e.image.size());
    put_bytes(b, e.image);
    put_f32s(b, e.sun_dir, 3);
    put_f32s(b, e.sun_color, 3);
}

}  // namespace

// Clears out, then appends the sections in file order. After a failed mesh or scene, out holds a
// partial demo while layout is untouched, since lay is moved there only at the end. layout may be
// null.
bool dw_write(const DwDemo& d, std::vector<uint8_t>* out, DwLayout* layout) {
    DwLayout lay;
    Bytes* b = out;
    b->clear();
    // Room for the bulky parts at once: growing a buffer of tens of
    // megabytes step by step copies it and touches fresh memory every time.
    size_t bulk = 1u << 20;
    // Only an estimate for the capacity: 1000 vertices and 3000 indices add 20000 + 12000 bytes.
    // Too low a figure costs a reallocation, not correctness.
    for (const DwMesh& m : d.meshes) {
        bulk += m.vat.coded_pos.size() + m.vat.coded_nrm.size();
        for (const DwGeom& g : m.geoms) bulk += g.vertices.size() * 20 + g.indices.size() * 4;
    }
    for (const DwTexture& t : d.textures) bulk += t.image.size() + t.extra.size();
    for (const DwEnv& e : d.envs) bulk += e.image.size();
    b->reserve(bulk);
    put_bytes(b, d.magic, 4);
    put_u32(b, header_count(d.scene_count, d.scenes.size()));
    put_u32(b, header_count(d.mesh_count, d.meshes.size()));
    put_u32(b, header_count(d.texture_count, d.textures.size()));
    put_u32(b, header_count(d.env_count, d.envs.size()));
    lay.header = {0, b->size()};
    for (const DwMesh& m : d.meshes) {
        size_t at = b->size();
        if (!dw_write_mesh(m, b)) return false;
        lay.meshes.push_back({at, b->size()});
        // Takes the first DW_HASH_LEN bytes of the record as the mesh's hash, so dw_write_mesh
        // must put the hash first.
        lay.mesh_hashes.emplace_back(b->begin() + (long)at, b->begin() + (long)at + DW_HASH_LEN);
    }
    for (const DwTexture& t : d.textures) {
        size_t at = b->size();
        put_texture(b, t);
        lay.textures.push_back({at, b->size()});
    }
    for (const DwEnv& e : d.envs) {
        size_t at = b->size();
        put_env(b, e);
        lay.envs.push_back({at, b->size()});
    }
    bool dm19 = std::memcmp(d.magic, "DM19", 4) == 0;
    bool triplanar = d.triplanar == DW_TRIPLANAR_ALWAYS || (d.triplanar == DW_TRIPLANAR_BY_MAGIC && dm19);
    for (const DwScene& s : d.scenes) {
        size_t at = b->size();
        if (!dw_write_scene(s, triplanar, b)) return false;
        lay.scenes.push_back({at, b->size()});
    }
    size_t at = b->size();
    put_f32(b, d.fps);
    put_i32(b, d.frame_start);
    put_i32(b, d.frame_end);
    put_u32(b, header_count(d.strip_count, d.strips.size()));
    for (const DwStrip& s : d.strips) {
        put_i32(b, s.scene);
        put_i32(b, s.channel);
        put_i32(b, s.gstart);
        put_i32(b, s.gend);
        put_i32(b, s.sstart);
    }
    lay.trailer = {at, b->size()};
    if (layout) *layout = std::move(lay);
    return true;
}

// The demo is built in memory before the file is opened, because "wb" truncates: a demo that
// cannot be encoded leaves an existing file as it was.
bool dw_write_file(const DwDemo& demo, const char* path) {
    Bytes bytes;
    if (!dw_write(demo, &bytes)) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "demowriter: [%s] cannot open for writing: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes what is still buffered, so its failure counts as a failed write. It stands
    // left of && so that the file is closed even after a short fwrite.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "demowriter: [%s] write failed\n", path);
    return ok;
}
