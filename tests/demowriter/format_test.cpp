// Written records checked field by field against the file layout: offsets,
// field order, counts, the optional blocks, and the stored hashes.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <cmath>
#include <cstring>

#include "cursor.h"
#include "demowriter/demo_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hashes the half-open byte range from `begin` to `end`, so tests can recompute the hash that a
// record stores about its own bytes.
Bytes hash_of(const Bytes& b, size_t begin, size_t end) {
    Bytes h(16);
    dw_blake2b128(b.data() + begin, end - begin, h.data());
    return h;
}

// A failed write is reported but does not stop the test. `lay`, when given, receives the byte
// range of each part of the file.
Bytes write(const DwDemo& d, DwLayout* lay = nullptr) {
    Bytes b;
    EXPECT_TRUE(dw_write(d, &b, lay));
    return b;
}

// Follows a whole file in order: header, meshes, textures, environments, scenes, trailer. The
// layout's offsets let each part be read on its own, and comparing neighbouring ends and begins
// shows that environment, scene and trailer touch without a gap.
TEST(DwContainer, HeaderPoolsAndTrailer) {
    DwDemo d;
    std::memcpy(d.magic, "DM18", 4);
    d.meshes.push_back(dw_mesh_cube());
    DwTexture t;
    t.name = "Cube_basecolor.avif";
    t.filter = 1, t.wrap = 2, t.non_color = 1;
    t.image = {1, 2, 3, 4, 5};
    t.extra = {9, 9};
    d.textures.push_back(t);
    DwEnv e;
    e.image = {7, 7, 7};
    // Only one component of each vector is set, so the six floats read back later also pin the
    // defaults, (0, 0, -1) for the direction and (1, 1, 1) for the colour.
    e.sun_dir[0] = 0.5f;
    e.sun_color[2] = 3.0f;
    d.envs.push_back(e);
    dw_add_scene(&d, "a");
    d.fps = 24.0f, d.frame_start = 5, d.frame_end = 99;
    d.strips = {{0, 1, 5, 50, 10}, {0, 2, 50, 100, 0}};
    DwLayout lay;
    Bytes b = write(d, &lay);

    Cursor c(b);
    EXPECT_EQ(c.str(4), "DM18");
    EXPECT_EQ(c.u32(), 1u);  // scenes
    EXPECT_EQ(c.u32(), 1u);  // meshes
    EXPECT_EQ(c.u32(), 1u);  // textures
    EXPECT_EQ(c.u32(), 1u);  // envs
    // Four bytes of magic and four counts of four bytes each.
    EXPECT_EQ(lay.header.end, 20u);
    ASSERT_EQ(lay.meshes.size(), 1u);
    EXPECT_EQ(lay.meshes[0].begin, 20u);

    Cursor tc(b, lay.textures[0].begin);
    EXPECT_EQ(tc.u32(), 19u);
    EXPECT_EQ(tc.str(19), "Cube_basecolor.avif");
    EXPECT_EQ(tc.u32(), 1u);
    EXPECT_EQ(tc.u32(), 2u);
    EXPECT_EQ(tc.u32(), 1u);
    // The hash covers the image bytes alone, not the name, settings or extra bytes.
    EXPECT_EQ(tc.raw(16), hash_of(t.image, 0, t.image.size()));
    EXPECT_EQ(tc.u32(), 5u);
    EXPECT_EQ(tc.raw(5), t.image);
    EXPECT_EQ(tc.u32(), 2u);
    EXPECT_EQ(tc.raw(2), t.extra);
    // Ending exactly at the recorded end proves that no field was missed or added.
    EXPECT_EQ(tc.at, lay.textures[0].end);

    Cursor ec(b, lay.envs[0].begin);
    EXPECT_EQ(ec.raw(16), hash_of(e.image, 0, 3));
    EXPECT_EQ(ec.u32(), 3u);
    EXPECT_EQ(ec.raw(3), e.image);
    const float sun[6] = {0.5f, 0, -1, 1, 1, 3};
    for (float v : sun) EXPECT_EQ(ec.f32(), v);
    EXPECT_EQ(ec.at, lay.envs[0].end);
    EXPECT_EQ(lay.scenes[0].begin, lay.envs[0].end);
    EXPECT_EQ(lay.trailer.begin, lay.scenes[0].end);

    // The trailer holds the frame rate, the first and last frame, the strip count and then five
    // integers per strip.
    Cursor r(b, lay.trailer.begin);
    EXPECT_EQ(r.f32(), 24.0f);
    EXPECT_EQ(r.i32(), 5);
    EXPECT_EQ(r.i32(), 99);
    EXPECT_EQ(r.u32(), 2u);
    const int32_t strips[10] = {0, 1, 5, 50, 10, 0, 2, 50, 100, 0};
    for (int32_t v : strips) EXPECT_EQ(r.i32(), v);
    EXPECT_EQ(r.at, b.size());
    EXPECT_EQ(lay.trailer.end, b.size());
}

TEST(DwContainer, HashKindsAndOddCounts) {
    DwDemo d;
    std::memcpy(d.magic, "DM20", 4);
    // Explicit counts take the place of the real numbers of records: the header says 300 textures
    // while two are written. Tests can build inconsistent files this way.
    d.scene_count = 17, d.mesh_count = 0, d.texture_count = 300, d.env_count = 9;
    d.strip_count = 65;
    DwTexture zero, given;
    // DW_HASH_ZERO stores sixteen zero bytes and DW_HASH_GIVEN copies the supplied ones, whatever
    // the image contains.
    zero.hash.kind = DW_HASH_ZERO;
    given.hash.kind = DW_HASH_GIVEN;
    std::memset(given.hash.hash, 0xAB, 16);
    zero.image = given.image = {1};
    zero.name = std::string(300, 'n');  // a uint32 length: written whole
    d.textures = {zero, given};
    DwLayout lay;
    Bytes b = write(d, &lay);
    Cursor c(b);
    EXPECT_EQ(c.str(4), "DM20");
    EXPECT_EQ(c.u32(), 17u);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u32(), 300u);
    EXPECT_EQ(c.u32(), 9u);
    Cursor t0(b, lay.textures[0].begin);
    EXPECT_EQ(t0.u32(), 300u);
    // Skips the name and the three settings of four bytes each, which leaves the cursor at the
    // hash.
    t0.at += 300 + 12;
    EXPECT_EQ(t0.raw(16), Bytes(16, 0));
    // This texture has no name, so only its length field and the three settings come before the
    // hash.
    Cursor t1(b, lay.textures[1].begin + 4 + 12);
    EXPECT_EQ(t1.raw(16), Bytes(16, 0xAB));
    // Frame rate, first frame and last frame take the 12 bytes before the strip count.
    Cursor r(b, lay.trailer.begin + 12);
    EXPECT_EQ(r.u32(), 65u);
    EXPECT_EQ(r.at, b.size()) << "the strip count lies; no strip records follow";
}

// Mode-0 entry: sphere, counts, box and two packed buffers per submesh; the
// hash covers everything after itself.
TEST(DwMeshEntry, SubmeshLayoutRawAndCoded) {
    DwMesh m;
    m.geoms.push_back(dw_geom_triangle());
    // The two edits give a tangent sign and a texture coordinate that the packed bytes must show,
    // so a field packed at the wrong place is noticed.
    m.geoms[0].vertices[1].tangent[3] = -1.0f;
    m.geoms[0].vertices[2].uv[1] = 0.25f;
    // The same triangle goes through raw storage (0) and meshoptimizer's codec (1); once unpacked,
    // the contents must agree.
    for (uint32_t codec : {0u, 1u}) {
        m.geoms[0].vtx.codec = m.geoms[0].idx.codec = codec;
        Bytes b;
        ASSERT_TRUE(dw_write_mesh(m, &b));
        Cursor c(b);
        // The first 16 bytes are the hash itself, so hashing starts after them.
        EXPECT_EQ(c.raw(16), hash_of(b, 16, b.size()));
        EXPECT_FLOAT_EQ(c.f32(), 0.5f);  // centre of the box (0..1, 0..1, 0)
        EXPECT_FLOAT_EQ(c.f32(), 0.5f);
        EXPECT_FLOAT_EQ(c.f32(), 0.0f);
        // The sphere reaches the corners of the box: half of a 1 by 1 diagonal is sqrt(0.25 +
        // 0.25) = sqrt(0.5).
        EXPECT_FLOAT_EQ(c.f32(), std::sqrt(0.5f));
        EXPECT_EQ(c.u32(), 0u);  // mode
        EXPECT_EQ(c.u32(), 1u);  // submeshes
        EXPECT_EQ(c.u32(), 3u);
        EXPECT_EQ(c.u32(), 3u);
        const float box[6] = {0, 0, 0, 1, 1, 0};
        for (float v : box) EXPECT_EQ(c.f32(), v);
        EXPECT_EQ(c.u32(), codec);
        EXPECT_EQ(c.u32(), 60u);  // 3 vertices x 20 bytes
        // Only raw storage has a predictable stored size. The coded size is up to the encoder, so
        // it is merely used to take out the payload.
        uint32_t stored = c.u32();
        Bytes vtx(60);
        if (codec == 0) {
            EXPECT_EQ(stored, 60u);
            vtx = c.raw(60);
        } else {
            Bytes coded = c.raw(stored);
            ASSERT_EQ(meshopt_decodeVertexBuffer(vtx.data(), 3, 20, coded.data(), coded.size()), 0);
        }
        // Vertex 1: position (1, 0, 0) in the box; tangent handedness bit; half uv.
        Cursor v(vtx, 20);
        EXPECT_EQ(v.i16(), 32767);
        EXPECT_EQ(v.i16(), -32767);
        EXPECT_EQ(v.i16(), 0) << "a flat box maps to its centre";
        EXPECT_EQ(v.i16(), 0);  // normal +Z
        EXPECT_EQ(v.i16(), 0);
        EXPECT_EQ(v.i16(), 32767);  // tangent +X
        EXPECT_EQ(v.i16(), 0);
        // The top bit is set because this vertex's tangent has w = -1.
        EXPECT_EQ(v.u8(), 0x80);
        EXPECT_EQ(v.u8(), 0);
        EXPECT_EQ(v.u16(), 0x3C00);
        EXPECT_EQ(v.u16(), 0x0000);
        // Vertex 2 starts at byte 40 and its second texture coordinate lies 18 bytes further on.
        EXPECT_EQ(Cursor(vtx, 58).u16(), 0x3400) << "vertex 2's v = 0.25";
        EXPECT_EQ(c.u32(), codec);
        EXPECT_EQ(c.u32(), 12u);
        stored = c.u32();
        uint32_t idx[3] = {};
        if (codec == 0) {
            for (uint32_t& i : idx) i = c.u32();
        } else {
            Bytes coded = c.raw(stored);
            ASSERT_EQ(meshopt_decodeIndexBuffer(idx, 3, 4, coded.data(), coded.size()), 0);
        }
        EXPECT_EQ(idx[0], 0u);
        EXPECT_EQ(idx[1], 1u);
        EXPECT_EQ(idx[2], 2u);
        EXPECT_EQ(c.at, b.size());
    }
}

// In mode 1 each geometry is a key with its own frame. The second key is empty and shows that a
// key without vertices still writes its frame and both zero counts.
TEST(DwMeshEntry, GeometryKeysLayout) {
    DwMesh m;
    m.mode = 1;
    DwGeom k0 = dw_geom_triangle(), empty;
    k0.frame = 7;
    k0.flags[0] = 1;
    empty.frame = 9;
    m.geoms = {k0, empty};
    Bytes b;
    ASSERT_TRUE(dw_write_mesh(m, &b));
    // Skips the hash and the bounding sphere, 16 bytes each.
    Cursor c(b, 16 + 16);
    EXPECT_EQ(c.u32(), 1u);
    EXPECT_EQ(c.u32(), 2u);
    EXPECT_EQ(c.u32(), 7u);
    EXPECT_EQ(c.u32(), 3u);
    EXPECT_EQ(c.u32(), 3u);
    EXPECT_EQ(c.raw(4), (Bytes{1, 0, 0, 0}));
    // Steps over the box of six floats.
    c.at += 24;
    EXPECT_EQ(c.u32(), 1u);
    EXPECT_EQ(c.u32(), 48u) << "16 bytes per mode-1 vertex";
    // The length is read first, which moves the cursor past it, and only then is the payload
    // skipped. This relies on C++17 evaluating the right side of += before the left.
    c.at += c.u32();
    c.u32();
    EXPECT_EQ(c.u32(), 12u);
    c.at += c.u32();
    // Finding frame 9 here proves that the first key ended where its stored sizes say.
    EXPECT_EQ(c.u32(), 9u);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u32(), 0u);
}

TEST(DwMeshEntry, OddPackedBuffers) {
    // What to set on the vertex buffer and what the file must then hold. A zero `stored_size` or
    // `payload` means the value is up to the encoder, so the stored size read from the file is
    // used instead.
    struct Case {
        const char* what;
        DwPacked vtx;
        uint32_t codec, raw_size, stored_size, payload;
    };
    DwPacked raw_lie, coded_lie, given;
    // The triangle packs to 60 bytes, so 100 claims more than there is and 4 claims less. The
    // supplied bytes 1, 2, 3 go out unencoded by the writer, with raw_size still 60.
    raw_lie.codec = 0, raw_lie.raw_size = 100;
    coded_lie.raw_size = 4;
    given.use_data = true, given.data = {1, 2, 3};
    Case cases[] = {
        {"raw with a larger raw_size: payload follows raw_size", raw_lie, 0, 100, 100, 100},
        {"coded with a smaller raw_size", coded_lie, 1, 4, 0, 0},
        {"given coded bytes", given, 1, 60, 3, 3},
    };
    for (const Case& k : cases) {
        DwMesh m;
        m.geoms.push_back(dw_geom_triangle());
        m.geoms[0].vtx = k.vtx;
        Bytes b;
        ASSERT_TRUE(dw_write_mesh(m, &b));
        // Skips hash, sphere, mode, submesh count, vertex and index counts and the box, which
        // leads to the vertex buffer's codec.
        Cursor c(b, 16 + 16 + 4 + 4 + 8 + 24);
        EXPECT_EQ(c.u32(), k.codec) << k.what;
        EXPECT_EQ(c.u32(), k.raw_size) << k.what;
        uint32_t stored = c.u32();
        if (k.stored_size) {
            EXPECT_EQ(stored, k.stored_size) << k.what;
        }
        c.at += k.payload ? k.payload : stored;
        // Meeting the index buffer's codec and its raw size of 12 at this spot shows how long the
        // vertex payload really was.
        EXPECT_EQ(c.u32(), 1u) << k.what << ": index buffer follows";
        EXPECT_EQ(c.u32(), 12u) << k.what;
    }
}

TEST(DwMeshEntry, VatLayoutBothEncodings) {
    DwMesh m;
    m.mode = 2;
    m.geoms.push_back(dw_geom_triangle());
    // Only vertex 2 gets an explicit index, so the other two show the default, their own place in
    // the list.
    m.geoms[0].vertices[2].index = 42.0f;
    m.vat.frame_start = 10;
    m.vat.frame_count = 2;
    // Two frames of three vertices with three components make 18 floats; normals need the same
    // number.
    m.vat.positions.assign(2 * 3 * 3, 0.5f);
    m.vat.normals.assign(2 * 3 * 3, 1.0f);
    for (int32_t vat_mode : {-1, 0}) {
        m.vat.vat_mode = vat_mode;
        m.vat.vat_param = vat_mode == -1 ? 2 : 0;
        m.vat.encoding = 0;
        Bytes b;
        ASSERT_TRUE(dw_write_mesh(m, &b));
        Cursor p(b, 16 + 16);
        EXPECT_EQ(p.u32(), 2u);
        EXPECT_EQ(p.u32(), 10u);
        EXPECT_EQ(p.u32(), 2u);
        EXPECT_EQ(p.u32(), 3u);
        EXPECT_EQ(p.u32(), 3u);
        EXPECT_EQ(p.u32(), 1u);
        EXPECT_EQ(p.u32(), 108u) << "36 bytes per mode-2 vertex";
        // The stored length is read as the argument, before raw starts to take bytes, so the
        // payload begins right after it.
        Bytes coded = p.raw(p.u32());
        std::vector<float> f(27);
        ASSERT_EQ(meshopt_decodeVertexBuffer(f.data(), 3, 36, coded.data(), coded.size()), 0);
        // A vertex is nine floats here: position in 0 to 2, normal in 3 to 5 and the vertex index
        // in 8. Vertex 1 starts at f[9] and vertex 2 at f[18], so their indices are f[17] and
        // f[26].
        EXPECT_EQ(f[9 + 0], 1.0f) << "position x of vertex 1";
        EXPECT_EQ(f[5], 1.0f) << "normal z";
        EXPECT_EQ(f[8], 0.0f) << "vertex index defaults to the position";
        EXPECT_EQ(f[17], 1.0f);
        EXPECT_EQ(f[26], 42.0f);
        // Passes the index buffer's codec and raw size, then its stored size together with the
        // payload.
        p.u32();
        p.u32();
        p.at += p.u32();
        EXPECT_EQ(p.i32(), vat_mode);
        EXPECT_EQ(p.u32(), m.vat.vat_param);
        if (vat_mode == -1) {
            // Twelve range floats, six for positions and six for normals. Each input is constant,
            // so its lower and upper bounds are equal.
            for (int i = 0; i < 12; i++) EXPECT_EQ(p.f32(), i < 6 ? 0.5f : 1.0f);
            // Positions and normals each form a stream with one byte per component: 3 x 3 x 2 =
            // 18. Raw and stored size agree because the codec is 0.
            for (int s = 0; s < 2; s++) {
                EXPECT_EQ(p.u32(), 0u);
                EXPECT_EQ(p.u32(), 0u);
                EXPECT_EQ(p.u32(), 18u) << "3 x V x F";
                EXPECT_EQ(p.u32(), 18u);
                p.at += 18;
            }
        } else {
            // In this mode each of the two streams is just a length and its bytes; the check on
            // the end of the buffer confirms that nothing else follows.
            for (int s = 0; s < 2; s++) p.at += p.u32();
        }
        EXPECT_EQ(p.at, b.size());
    }
}

TEST(DwMeshEntry, VatSizeMismatchIsRefused) {
    DwMesh m;
    m.mode = 2;
    m.geoms.push_back(dw_geom_triangle());
    m.vat.frame_count = 2;
    // Five floats instead of the 18 that two frames of three vertices need.
    m.vat.positions.assign(5, 0.0f);
    Bytes b = {7, 8, 9};  // what the caller wrote before stays, and nothing else
    EXPECT_FALSE(dw_write_mesh(m, &b));
    EXPECT_EQ(b, (Bytes{7, 8, 9}));
}

// An entry is appended after what the buffer holds (a demo file's earlier
// records), with the same bytes and hash as on its own.
TEST(DwMeshEntry, AppendsAfterEarlierBytes) {
    DwMesh m;
    m.geoms.push_back(dw_geom_triangle());
    m.geoms[0].vtx.codec = m.geoms[0].idx.codec = 1;
    Bytes alone, after = {1, 2, 3, 4, 5};
    ASSERT_TRUE(dw_write_mesh(m, &alone));
    ASSERT_TRUE(dw_write_mesh(m, &after));
    ASSERT_EQ(after.size(), 5 + alone.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    // The equality includes the hash, so hashing has to start at the entry and not at the front of
    // the buffer.
    EXPECT_EQ(Bytes(after.begin() + 5, after.end()), alone);
}

// A scene with nothing in it is 71 bytes, in the order of the record.
TEST(DwSceneRecord, EmptySceneLayout) {
    DwScene s;
    s.fov = 0.7f, s.near = 0.2f, s.far = 500.0f, s.fps = 25.0f;
    s.frame_start = 3, s.frame_end = 40;
    s.mb.enabled = 1;
    Bytes b;
    ASSERT_TRUE(dw_write_scene(s, true, &b));
    // The sum is 40 bytes up to has_env, 4 for two track counts, 16 for motion blur, 4 for the
    // camera key count, 1 each for driver and ortho, 2 each for the fov and cut counts and 1 for
    // the name length. Other tests use these offsets: the camera starts at 60, the cut count at
    // 68.
    ASSERT_EQ(b.size(), 71u);
    Cursor c(b);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.f32(), 0.7f);
    EXPECT_EQ(c.f32(), 0.2f);
    EXPECT_EQ(c.f32(), 500.0f);
    EXPECT_EQ(c.f32(), 25.0f);
    EXPECT_EQ(c.i32(), 3);
    EXPECT_EQ(c.i32(), 40);
    EXPECT_EQ(c.u32(), 0u);  // has_env
    EXPECT_EQ(c.u16(), 0u);  // scalar tracks
    EXPECT_EQ(c.u16(), 0u);  // sets
    EXPECT_EQ(c.u8(), 1u);   // motion blur
    // Only `enabled` was set, so the remaining motion blur fields are the defaults of the struct.
    EXPECT_EQ(c.u16(), 8u);
    EXPECT_EQ(c.f32(), 0.5f);
    EXPECT_EQ(c.u8(), 1u);
    EXPECT_EQ(c.f32(), 0.05f);
    EXPECT_EQ(c.f32(), 64.0f);
    EXPECT_EQ(c.u32(), 0u);  // camera keys
    EXPECT_EQ(c.u8(), 0u);   // camera driver
    EXPECT_EQ(c.u8(), 0u);   // ortho
    EXPECT_EQ(c.u16(), 0u);  // fov keys
    EXPECT_EQ(c.u16(), 0u);  // cuts
    EXPECT_EQ(c.u8(), 0u);   // name
    EXPECT_EQ(c.at, 71u);
}

TEST(DwSceneRecord, FullSceneFieldOrder) {
    DwScene s;
    s.has_env = true;
    s.env.env_bg = 0, s.env.env_light = 1;
    s.env.sun_dir[2] = -1.0f;
    s.scalars.push_back({"env_bg_strength", {{0, 1.5f}, {10, 2.0f}}});
    DwScalarSet set;
    set.tracks.push_back({"Array.Count.x", {{1, 3.0f}}});
    // Bytes after the track list must be kept and be included in the set's length.
    set.trailing = {0xEE, 0xEE};
    s.sets.push_back(set);
    DwObject o = dw_object(3, 2);
    o.track.keys.push_back(dw_key(0, -1, 0, 0));
    o.track.keys.push_back(dw_key(10, 1, 2, 0));
    o.driver.present = true;
    o.driver.channels.push_back({2, "frame*0.01"});
    o.materials[1].uv_mode = 2;
    o.materials[1].triplanar_xz_tex = 4;
    o.materials[1].color_keys.push_back({5, {1, 0, 0, 1}});
    o.vis = {{0, 5}};
    o.matrix_flag = 2;
    o.set_index = 0;
    s.objects.push_back(o);
    s.camera.keys.push_back(dw_key(0, 0, 0, 5));
    s.ortho = 1;
    s.fov_keys = {{0, 0.5f}};
    s.cuts = {{0, "wide"}, {20, "close"}};
    s.name = "intro";
    DwLight l;
    l.radius = 2.0f;
    l.track.keys = {dw_key(0, 1, 1, 1), dw_key(4, 2, 2, 2)};
    // Two keys but a single colour: the second must be filled with white.
    l.colors = {{1, 0.5f, 0.25f}};
    s.lights.push_back(l);

    // One scene is written in both versions, so a field that belongs to just one of them shows up
    // as a shift in all later reads.
    for (bool dm19 : {false, true}) {
        Bytes b;
        ASSERT_TRUE(dw_write_scene(s, dm19, &b));
        Cursor c(b);
        EXPECT_EQ(c.u32(), 1u);
        c.u32();
        EXPECT_EQ(c.u32(), 1u);
        // Skips fov, near, far, fps and the two frame numbers, four bytes each.
        c.at += 24;
        EXPECT_EQ(c.u32(), 1u);
        EXPECT_EQ(c.u16(), 1u);
        EXPECT_EQ(c.u8(), 15u);
        EXPECT_EQ(c.str(15), "env_bg_strength");
        EXPECT_EQ(c.u16(), 2u);
        EXPECT_EQ(c.i32(), 0);
        EXPECT_EQ(c.f32(), 1.5f);
        c.at += 8;
        EXPECT_EQ(c.u16(), 1u);  // sets
        uint32_t set_len = c.u32();
        // Track count 2, name length 1, name 13, key count 2, one key of 8 and the 2 trailing
        // bytes give 28. The length does not include its own four bytes.
        EXPECT_EQ(set_len, 2u + 1 + 13 + 2 + 8 + 2) << "list plus trailing bytes";
        c.at += set_len + 16;  // and the motion blur block
        // object
        EXPECT_EQ(c.u32(), 3u);
        EXPECT_EQ(c.u32(), 2u);
        EXPECT_EQ(c.u32(), 2u);  // keys
        // Minimum and maximum of the translation, then of the scale, derived from the keys: x runs
        // from -1 to 1 and y from 0 to 2.
        const float ranges[12] = {-1, 0, 0, 1, 2, 0, 1, 1, 1, 1, 1, 1};
        for (float v : ranges) EXPECT_EQ(c.f32(), v);
        EXPECT_EQ(c.i32(), 0);
        // A key is a frame number and ten 16-bit words, 24 bytes in all.
        c.at += 20;
        EXPECT_EQ(c.i32(), 10);
        // Passes the four rotation words to reach the translation.
        c.at += 8;
        EXPECT_EQ(c.u16(), 65535u) << "translation x at its maximum";
        EXPECT_EQ(c.u16(), 65535u);
        // Passes z and the three scale words.
        c.at += 8;
        EXPECT_EQ(c.u8(), 1u);  // driver
        c.at += 36;
        EXPECT_EQ(c.u8(), 1u);
        EXPECT_EQ(c.u8(), 2u);
        EXPECT_EQ(c.u16(), 10u);
        EXPECT_EQ(c.str(10), "frame*0.01");
        c.at += 16 + 12 + 2 + 2;  // material 0: slots, factors, flags, no colour keys
        c.at += 16 + 12;
        EXPECT_EQ(c.u8(), 0u);
        EXPECT_EQ(c.u8(), 2u) << "uv mode";
        // The DM19 file adds 32 bytes per material at this point, two texture indices and a box of
        // six floats. Material 0 has its own copy, which the skip above must cover.
        if (dm19) {
            EXPECT_EQ(c.i32(), 4);
            EXPECT_EQ(c.i32(), -1);
            const float box[6] = {0, 0, 0, 1, 1, 1};
            for (float v : box) EXPECT_EQ(c.f32(), v);
        }
        EXPECT_EQ(c.u16(), 1u);
        EXPECT_EQ(c.i32(), 5);
        c.at += 16;
        EXPECT_EQ(c.u16(), 1u);  // vis
        EXPECT_EQ(c.i32(), 0);
        EXPECT_EQ(c.i32(), 5);
        EXPECT_EQ(c.u8(), 2u);
        // With this flag a matrix of 64 bytes follows; its first element is checked and the other
        // 60 bytes are skipped.
        EXPECT_EQ(c.f32(), 1.0f);
        c.at += 60;
        EXPECT_EQ(c.u16(), 0u);  // set index
        // camera
        EXPECT_EQ(c.u32(), 1u);
        // Twelve range floats and the camera's single key.
        c.at += 48 + 24;
        EXPECT_EQ(c.u8(), 0u);
        EXPECT_EQ(c.u8(), 1u);
        EXPECT_EQ(c.u16(), 1u);
        EXPECT_EQ(c.i32(), 0);
        EXPECT_EQ(c.f32(), 0.5f);
        EXPECT_EQ(c.u16(), 2u);
        // The frames of all cuts come first; their names follow later, after the scene's own name,
        // each with a length byte.
        EXPECT_EQ(c.i32(), 0);
        EXPECT_EQ(c.i32(), 20);
        EXPECT_EQ(c.u8(), 5u);
        EXPECT_EQ(c.str(5), "intro");
        EXPECT_EQ(c.u8(), 4u);
        EXPECT_EQ(c.str(4), "wide");
        EXPECT_EQ(c.u8(), 5u);
        EXPECT_EQ(c.str(5), "close");
        // light: reserved, radius, track, one colour per key
        EXPECT_EQ(c.u32(), 0u);
        EXPECT_EQ(c.f32(), 2.0f);
        EXPECT_EQ(c.u32(), 2u);
        // The light's track has the same form as the others, ranges and then two keys of 24 bytes.
        c.at += 48 + 2 * 24;
        const float colors[6] = {1, 0.5f, 0.25f, 1, 1, 1};
        for (float v : colors) EXPECT_EQ(c.f32(), v);
        // environment block
        EXPECT_EQ(c.i32(), 0);
        EXPECT_EQ(c.i32(), 1);
        c.at += 24;
        EXPECT_EQ(c.f32(), 0.0f);
        EXPECT_EQ(c.f32(), 0.0f);
        EXPECT_EQ(c.f32(), -1.0f);
        c.at += 12;
        EXPECT_EQ(c.at, b.size()) << (dm19 ? "DM19" : "DM18");
    }
}

TEST(DwSceneRecord, LengthsWiderThanTheirFieldsAreCut) {
    DwScene s;
    s.name = std::string(300, 'x');
    s.cuts = {{1, std::string(40, 'c')}};
    Bytes b;
    ASSERT_TRUE(dw_write_scene(s, true, &b));
    // The last three bytes of an empty scene are the cut count and the length of the name, so the
    // cut count sits at offset 68.
    Cursor c(b, 71 - 3);  // the cut count of an otherwise empty scene
    EXPECT_EQ(c.u16(), 1u);
    EXPECT_EQ(c.i32(), 1);
    // The length is one byte, so 300 is limited to 255 and the text is cut to match. If only the
    // number were cut, the reader would take leftover text for the next field.
    EXPECT_EQ(c.u8(), 255u);
    c.at += 255;
    EXPECT_EQ(c.u8(), 40u);
    c.at += 40;
    EXPECT_EQ(c.at, b.size());
}

TEST(DwSceneRecord, RawQuantisedKeysAreWrittenAsGiven) {
    DwScene s;
    DwTrsKey k;
    // The ten words are taken as they are, without quantising rotation, translation and scale.
    k.use_q = true;
    for (int i = 0; i < 10; i++) k.q[i] = 65535;
    s.camera.keys.push_back(k);
    // Keeps the writer from deriving the ranges from the keys; the given ones go to the file, so x
    // has a maximum of 4 although no key reaches it as a float.
    s.camera.explicit_ranges = true;
    s.camera.pos_max[0] = 4.0f;
    Bytes b;
    ASSERT_TRUE(dw_write_scene(s, true, &b));
    // Offset 60 is the camera's key count in a scene without objects or tracks.
    Cursor c(b, 60);
    EXPECT_EQ(c.u32(), 1u);
    const float ranges[12] = {0, 0, 0, 4, 0, 0, 1, 1, 1, 1, 1, 1};
    for (float v : ranges) EXPECT_EQ(c.f32(), v);
    c.i32();
    for (int i = 0; i < 10; i++) EXPECT_EQ(c.u16(), 65535u);
}

}  // namespace
