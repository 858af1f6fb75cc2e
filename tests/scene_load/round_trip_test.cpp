// Writer to reader: every record kind, field and edge case of the format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "capture_step.h"
#include "read_fixture.h"
#include "scene_load/geom_decode.h"
#include "scene_load/mesh_read.h"

namespace {

// The fixture is written to bytes and read back, and the captured stdout is searched for each
// progress line. An expected text without a closing newline, such as the scene 0 prefix, pins down
// only part of a line, so the rest of it may change freely. Stderr is compared as a whole and must
// be empty.
TEST(RoundTrip, MinimalDemoMessages) {
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(fixture_minimal())) << rb.err;
    EXPECT_TRUE(has_line(rb.out, "DM19: 1 scene(s), 1 shared mesh(es), 0 shared texture(s), 0 env(s)\n"));
    EXPECT_TRUE(has_line(rb.out, "scene loaded: 1 mesh draws, 0 cam keys, 0 lights, 30.0 fps, frames 0-100\n"));
    EXPECT_TRUE(has_line(rb.out, "  [scene 0] "));
    EXPECT_TRUE(has_line(rb.out, "  Strip 0: scene 0, ch 1, frames 0-100, src_start 0\n"));
    EXPECT_TRUE(has_line(rb.out, "Demo loaded: 1 scene(s), 1 strip(s), 30.0 fps, frames 0-100\n"));
    EXPECT_EQ(rb.err, "");
    EXPECT_EQ(rb.demo->strip_count, 1);
    EXPECT_EQ(rb.demo->fps, 30.0f);
}

// Both submeshes are the same cube, one coded and one stored raw, and both must decode to the same
// interleaved 12-float vertex: position in floats 0-2, normal in 3-5, uv in 6-7, tangent in 8-10
// and a constant 1 in 11.
TEST(RoundTrip, Mode0GeometryCodedAndRaw) {
    CaptureScope cap;
    DwDemo d = fixture_minimal();
    d.meshes[0] = dw_mesh_cube(2);
    d.meshes[0].geoms[1].vtx.codec = DW_CODEC_RAW;
    d.meshes[0].geoms[1].idx.codec = DW_CODEC_RAW;
    // Submesh 0 serves as the reference for both uploads, so the coded and the raw path are held
    // to one set of numbers.
    const DwGeom cube = d.meshes[0].geoms[0];
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    ASSERT_EQ(cap.log->geometries.size(), 2u);
    for (const CapturedGeometry& g : cap.log->geometries) {
        ASSERT_EQ(g.stride_floats, GEOM_MODE0_FLOATS);
        // Asserted before the loop, which reads r[0] to r[11] for each source vertex; a short
        // upload would otherwise be read past its end.
        ASSERT_EQ(g.vertices.size(), cube.vertices.size() * 12);
        EXPECT_EQ(g.indices, cube.indices);
        for (size_t i = 0; i < cube.vertices.size(); ++i) {
            const DwVertex& v = cube.vertices[i];
            const float* r = &g.vertices[12 * i];
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(r[c], v.pos[c], 1e-4f);
                EXPECT_NEAR(r[3 + c], v.normal[c], 1e-4f);
                // The tangent starts at float 8 because the two uv floats sit between it and the
                // normal.
                EXPECT_NEAR(r[8 + c], v.tangent[c], 1e-4f);
            }
            EXPECT_NEAR(r[6], v.uv[0], 1e-3f);
            EXPECT_NEAR(r[7], v.uv[1], 1e-3f);
            EXPECT_EQ(r[11], 1.0f);
        }
    }
    const SharedMesh& m = rb.demo->meshes[0];
    EXPECT_EQ(m.mode, 0u);
    ASSERT_EQ(m.key_count, 2);
    // A cube has 6 faces of 2 triangles with 3 indices each, hence 36.
    EXPECT_EQ(m.keys[0].index_count, 36);
    EXPECT_EQ(m.keys[0].frame, 0);
    EXPECT_NE(m.keys[1].vao, 0u);
    EXPECT_GT(m.radius, 0.0f);
}

// No CaptureScope is installed here, so nothing hands out GL names. The reader must still fill in
// the records themselves and leave the names at 0.
TEST(RoundTrip, WithoutUploadStepNamesStayZero) {
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(fixture_rich())) << rb.err;
    for (int i = 0; i < rb.demo->mesh_count; ++i) {
        const SharedMesh& m = rb.demo->meshes[i];
        // Or-ing the three names together gives 0 only if all of them are 0, so one comparison
        // covers the key.
        for (int k = 0; k < m.key_count; ++k) EXPECT_EQ(m.keys[k].vao | m.keys[k].vbo | m.keys[k].ebo, 0u);
        EXPECT_EQ(m.vat_pos_tex | m.vat_nrm_tex, 0u);
    }
    EXPECT_EQ(rb.demo->meshes[0].keys[0].index_count, 36);  // counts are data, kept without GL
}

// Key 0 asks for its vertices to be kept, key 1 is an empty geometry and key 2 sets the seven
// other flag bits. The keys must come back in order with their own frames, and only key 0 may have
// a CPU copy.
TEST(RoundTrip, Mode1KeysKeepVertices) {
    CaptureScope cap;
    DwDemo d = fixture_minimal();
    DwMesh keyed;
    keyed.mode = 1;
    DwGeom a = dw_geom_cube(1.0f), empty, b = dw_geom_cube(2.0f);
    a.frame = 5;
    a.flags[0] = 1;
    empty.frame = 6;
    b.frame = 9;
    b.flags[0] = 0xFE;  // only bit 0 asks to keep the vertices
    keyed.geoms = {a, empty, b};
    d.meshes[0] = keyed;
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    EXPECT_EQ(rb.err, "");  // the empty key decodes without complaint
    const SharedMesh& m = rb.demo->meshes[0];
    ASSERT_EQ(m.key_count, 3);
    const int frames[3] = {5, 6, 9};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.keys[k].frame, frames[k]);
    // The empty key keeps its place in the table, so later keys do not move up: frame 9 stays at
    // index 2.
    EXPECT_EQ(m.keys[1].index_count, 0);
    ASSERT_NE(m.keys[0].cpu_vertices, nullptr);
    EXPECT_EQ(m.keys[0].cpu_vertex_count, 24);
    EXPECT_EQ(m.keys[1].cpu_vertices, nullptr);
    EXPECT_EQ(m.keys[2].cpu_vertices, nullptr);
    // Three keys make three uploads. The empty one goes to the upload step as well, just without
    // vertices.
    ASSERT_EQ(cap.log->geometries.size(), 3u);
    EXPECT_EQ(cap.log->geometries[0].stride_floats, GEOM_MODE1_FLOATS);
    EXPECT_TRUE(cap.log->geometries[1].vertices.empty());
    // The kept copy must equal the upload byte for byte, at 24 vertices of 8 floats. Only the
    // comparison with the source positions below allows for coding error.
    EXPECT_EQ(0, memcmp(m.keys[0].cpu_vertices, cap.log->geometries[0].vertices.data(), 24 * 8 * sizeof(float)));
    for (int i = 0; i < 24; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.keys[0].cpu_vertices[8 * i + c], a.vertices[i].pos[c], 1e-4f);
    // The scene draw holds a copy of the whole key table.
    const SceneMesh& draw = rb.demo->scenes[0].meshes[0];
    ASSERT_EQ(draw.geom_key_count, 3);
    // The table is an allocation of its own, while the names in it are still the pool's.
    // geom_borrowed marks such a draw, as a name must be released once and not again through the
    // scene.
    EXPECT_NE(draw.geom_keys, m.keys);
    EXPECT_EQ(draw.geom_keys[2].vao, m.keys[2].vao);
    EXPECT_EQ(draw.geom_borrowed, 1);
}

// One row of the encoding table. With vat_mode -1 the data is quantised and param is the frame
// step; from 0 up, vat_mode is the K of the labels and param selects first order (0) or second
// order (1). The tolerance follows the precision: 0.02 for the quantised and 8-bit rows, 0.001 for
// 16-bit keyframes.
struct VatCase {
    const char* label;
    int32_t vat_mode;
    uint32_t param;
    int key_bits;
    int32_t expect_step;
    float tolerance;
};

// Each encoding has to decode to float texels within its tolerance. Whatever the encoding, the
// result has one row per frame and one column per vertex, first as a position texture and then as
// a normal texture.
TEST(RoundTrip, VatEncodings) {
    const VatCase cases[] = {
        {"quantised, step 2", -1, 2, 16, 2, 0.02f},
        {"quantised, step 0 reads 1", -1, 0, 16, 1, 0.02f},
        {"K = 0, first order", 0, 0, 16, 1, 1e-3f},
        {"K = 2, second order", 2, 1, 16, 1, 1e-3f},
        {"K = 3, 12-bit keyframes", 3, 0, 12, 1, 2e-3f},
        {"8-bit keyframes", 1, 0, 8, 1, 0.02f},
    };
    for (const VatCase& c : cases) {
        // A fresh scope per case keeps the log to this case's uploads, which the size checks and
        // the fixed indices 0 and 1 below depend on.
        CaptureScope cap;
        DwDemo d = fixture_minimal();
        d.meshes[0] = fixture_vat_mesh(c.vat_mode, c.param);
        d.meshes[0].vat.key_bits = c.key_bits;
        const DwVat vat = d.meshes[0].vat;
        ReadBack rb;
        ASSERT_TRUE(rb.write_and_read(d)) << c.label << rb.err;
        const SharedMesh& m = rb.demo->meshes[0];
        // The step comes from param only in the quantised form, where 2 gives 2 and 0 is raised to
        // 1. The K rows expect 1 even where param is 0.
        EXPECT_EQ(m.vat_frame_step, c.expect_step) << c.label;
        EXPECT_EQ(m.vat_frame_start, 10) << c.label;
        EXPECT_EQ(m.vat_frame_count, 5) << c.label;
        EXPECT_EQ(m.vat_rows, 5) << c.label;
        EXPECT_EQ(m.vat_vertex_count, 3) << c.label;
        EXPECT_EQ(m.keys[0].frame, 10) << c.label;
        ASSERT_EQ(cap.log->vats.size(), 2u) << c.label;
        EXPECT_EQ(m.vat_pos_tex, cap.log->vats[0].name);
        EXPECT_EQ(m.vat_nrm_tex, cap.log->vats[1].name);
        for (int t = 0; t < 2; ++t) {
            const CapturedVat& v = cap.log->vats[t];
            EXPECT_EQ(v.width, 3);
            EXPECT_EQ(v.height, 5);
            const std::vector<float>& src = t ? vat.normals : vat.positions;
            // Fifteen texels are 5 rows of 3. The source packs 3 floats a texel and the upload 4,
            // so texel 4, vertex 1 of row 1, compares source floats 12-14 with uploaded floats
            // 16-18.
            for (int i = 0; i < 15; ++i) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(v.texels[4 * i + k], src[3 * i + k], c.tolerance) << c.label << " texel " << i;
                // The source has no fourth float. It must come out as 0 for positions and 1 for
                // normals.
                EXPECT_EQ(v.texels[4 * i + 3], t ? 1.0f : 0.0f) << c.label;
            }
        }
        // The base mesh went up as 9-float vertices with the stored vertex index.
        ASSERT_EQ(cap.log->geometries.size(), 1u);
        EXPECT_EQ(cap.log->geometries[0].stride_floats, GEOM_MODE2_FLOATS);
        // The ninth float of vertex 2 is at 9 * 2 + 8 = 26 and holds that vertex's index, 2.
        EXPECT_EQ(cap.log->geometries[0].vertices[9 * 2 + 8], 2.0f);
        const SceneMesh& draw = rb.demo->scenes[0].meshes[0];
        // The draw repeats the texture names and the frame step of its pool mesh, so both records
        // have to agree.
        EXPECT_EQ(draw.vat_pos_tex, m.vat_pos_tex);
        EXPECT_EQ(draw.vat_frame_step, c.expect_step);
        EXPECT_EQ(draw.geom_key_count, 1);
    }
}

// A stream handed over in bands of rows holds exactly the texels of the
// whole-array hand-over, bit for bit, whatever the band size: bands of one
// row, of several with a short last one, and of the whole stream.
TEST(RoundTrip, VatBandsHoldTheWholeStreamsTexels) {
    // Unlike the table above, these rows carry no tolerance. Both reads decode the same data, so
    // any difference at all comes from the banding.
    struct Form {
        const char* label;
        int32_t vat_mode;
        uint32_t param;
        int key_bits;
    } forms[] = {
        {"quantised, step 2", -1, 2, 16},
        {"quantised, raw bytes", -1, 1, 16},
        {"K = 0, first order", 0, 0, 16},
        {"K = 3, second order, 12-bit keyframes", 3, 1, 12},
    };
    // Seven rows divide evenly by neither 2 nor 3, so bands of two rows and of three rows both end
    // in a short one.
    const int F = 7;  // 3 vertices a row
    for (const Form& f : forms) {
        DwDemo d = fixture_minimal();
        d.meshes[0] = fixture_vat_mesh(f.vat_mode, f.param, F);
        d.meshes[0].vat.key_bits = f.key_bits;
        // The label is more than text here: it selects the form stored with encoding 0. Renaming
        // it in the table without changing this line would silently drop the raw case.
        if (std::strcmp(f.label, "quantised, raw bytes") == 0) d.meshes[0].vat.encoding = 0;
        std::vector<CapturedVat> whole;
        {
            // The whole-array run has its own block so that its scope ends before a banded one
            // begins. Its texels are copied out first to outlive it.
            CaptureScope cap;
            ReadBack rb;
            ASSERT_TRUE(rb.write_and_read(d)) << f.label << rb.err;
            whole = cap.log->vats;
        }
        ASSERT_EQ(whole.size(), 2u) << f.label;
        // Texels a band and the number of bands expected, at 3 texels a row and 7 rows. 6 texels
        // are 2 rows, so bands of 2, 2, 2 and 1 make 4; 9 texels give 3, 3 and 1. A size of 1 is
        // less than a row and still yields one row a band, while 1000 covers all 21 texels at
        // once.
        const struct {
            uint32_t texels;
            int bands;
        } sizes[] = {{3, 7}, {6, 4}, {9, 3}, {1, 7}, {1000, 1}};
        for (const auto& band : sizes) {
            CaptureScope cap(true);
            vat_read_set_band_texels(band.texels);
            ReadBack rb;
            const bool ok = rb.write_and_read(d);
            // The band size outlives the read, so it is reset before ok is asserted. A failing
            // ASSERT returns from the test, and the small bands would otherwise stay in force for
            // the tests that follow.
            vat_read_set_band_texels(0);
            ASSERT_TRUE(ok) << f.label << rb.err;
            ASSERT_EQ(cap.log->vats.size(), 2u) << f.label;
            EXPECT_EQ(rb.demo->meshes[0].vat_pos_tex, cap.log->vats[0].name);
            EXPECT_EQ(rb.demo->meshes[0].vat_nrm_tex, cap.log->vats[1].name);
            for (int t = 0; t < 2; ++t) {
                const CapturedVat& v = cap.log->vats[t];
                EXPECT_EQ(v.width, 3) << f.label;
                EXPECT_EQ(v.height, F) << f.label;
                EXPECT_EQ(v.bands, band.bands) << f.label << ", " << band.texels << " texels a band";
                // The sizes must match before the memcmp, which takes its length from the banded
                // array alone.
                ASSERT_EQ(v.texels.size(), whole[t].texels.size()) << f.label;
                EXPECT_EQ(std::memcmp(v.texels.data(), whole[t].texels.data(), v.texels.size() * sizeof(float)), 0)
                    << f.label << ", " << band.texels << " texels a band, stream " << t;
            }
        }
    }
}

// The same material goes through both formats. Most fields must survive either way, but the
// triplanar ones are carried only by DM19 and have to come back as defaults from DM18.
TEST(RoundTrip, MaterialsDm18AndDm19) {
    for (const char* magic : {"DM18", "DM19"}) {
        DwDemo d = fixture_minimal();
        memcpy(d.magic, magic, 4);
        DwMaterial& mat = d.scenes[0].objects[0].materials[0];
        // The texture indices differ from one another, as do the factors below, so two fields read
        // in the wrong order cannot pass. The -2 also shows that a negative index comes through
        // unchanged.
        mat.tex = 3;
        mat.normal_tex = -2;
        mat.metallic_tex = 4;
        mat.roughness_tex = 5;
        mat.metallic = 0.25f;
        mat.roughness = 0.75f;
        mat.specular = 0.125f;
        mat.reflection_normal = 3;  // only bit 0 counts
        mat.uv_mode = 2;
        mat.triplanar_xz_tex = 6;
        mat.triplanar_yz_tex = 7;
        const float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
        memcpy(mat.triplanar_bbox_min, lo, sizeof(lo));
        memcpy(mat.triplanar_bbox_max, hi, sizeof(hi));
        mat.color_keys.push_back({7, {0.1f, 0.2f, 0.3f, 0.4f}});
        ReadBack rb;
        ASSERT_TRUE(rb.write_and_read(d)) << magic << rb.err;
        const SceneMesh& m = rb.demo->scenes[0].meshes[0];
        EXPECT_EQ(m.tex, 3);
        EXPECT_EQ(m.normal_tex, -2);
        EXPECT_EQ(m.metallic_tex, 4);
        EXPECT_EQ(m.roughness_tex, 5);
        EXPECT_EQ(m.metallic_val, 0.25f);
        EXPECT_EQ(m.roughness_val, 0.75f);
        EXPECT_EQ(m.specular_val, 0.125f);
        EXPECT_EQ(m.reflection_normal, 1);
        EXPECT_EQ(m.uv_mode, 2);
        const bool dm19 = magic[3] == '9';
        // Without the block the material reads as having no triplanar texture, -1, and a box from
        // 0 to 1. Zeroed fields would not do, because 0 is a valid texture index.
        EXPECT_EQ(m.triplanar_xz_tex, dm19 ? 6 : -1) << magic;
        EXPECT_EQ(m.triplanar_yz_tex, dm19 ? 7 : -1) << magic;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.triplanar_bbox_min[c], dm19 ? lo[c] : 0.0f);
            EXPECT_EQ(m.triplanar_bbox_max[c], dm19 ? hi[c] : 1.0f);
        }
        ASSERT_EQ(m.color_key_count, 1);
        EXPECT_EQ(m.color_keys[0].frame, 7);
        EXPECT_EQ(m.color_keys[0].rgba[3], 0.4f);
    }
}

TEST(RoundTrip, Dm18BytesRelabelledDm19ReadTheBlock) {
    // The same bytes read with and without the block: a DM18 file with a
    // uv-mode-2 material relabelled DM19 misreads what follows.
    DwDemo d = fixture_minimal();
    memcpy(d.magic, "DM18", 4);
    d.scenes[0].objects[0].materials[0].uv_mode = 2;
    ReadBack rb18;
    ASSERT_TRUE(rb18.write_and_read(d));
    ReadBack rb19;
    // read() takes the bytes as they stand, whereas write_and_read would produce them anew from a
    // DwDemo. That keeps the two inputs identical except for the magic.
    rb19.bytes = rb18.bytes;
    memcpy(rb19.bytes.data(), "DM19", 4);
    EXPECT_FALSE(rb19.read());
}

// An object with three draws becomes three scene meshes, each with its own copy of the object's
// keys, visibility and scalar tracks.
TEST(RoundTrip, ObjectAnimationAndPerDrawCopies) {
    DwDemo d = fixture_rich();
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    const Scene& s = rb.demo->scenes[0];
    ASSERT_EQ(s.mesh_count, 6);  // 3 draws + 3 single-draw objects
    const DwObject& o = d.scenes[0].objects[0];
    for (int i = 0; i < 3; ++i) {
        const SceneMesh& m = s.meshes[i];
        ASSERT_EQ(m.key_count, 2);
        EXPECT_EQ(m.keys[1].frame, 50);
        // Elements 12 to 14 of the column-major matrix are the translation, here (1, 2, 3).
        EXPECT_NEAR(m.keys[1].m[12], 1.0f, 1e-4f);
        EXPECT_NEAR(m.keys[1].m[13], 2.0f, 1e-4f);
        EXPECT_NEAR(m.keys[1].m[14], 3.0f, 1e-4f);
        // The driver is the exception to the copying: only the object's first draw carries it.
        EXPECT_EQ(m.driver != nullptr, i == 0) << i;
        ASSERT_EQ(m.vis_count, 1);
        EXPECT_EQ(m.vis[0].first, 10);
        // The track's entry starts at 10, but the bitmap covers the scene's range: it begins at
        // frame 1, and 50 bits reach frame 50.
        EXPECT_EQ(m.vis_first, 1);
        EXPECT_EQ(m.vis_bit_count, 50);
        EXPECT_EQ(m.has_offset_matrix, 1);
        EXPECT_EQ(m.follows_camera, 1);
        // The offset matrix is compared bit for bit, whereas the key matrices above are given a
        // tolerance.
        EXPECT_EQ(0, memcmp(m.offset_matrix, o.offset_matrix, sizeof(m.offset_matrix)));
        ASSERT_EQ(m.scalar_count, 1);
        EXPECT_STREQ(m.scalars[0].name, "Array.Count.x");
        EXPECT_EQ(m.scalars[0].keys[0].value, 3.0f);
        EXPECT_EQ(m.geom_key_count, 1);
        EXPECT_EQ(m.geom_borrowed, 1);
        if (i > 0) {
            // Nothing shared between draws.
            EXPECT_NE(m.keys, s.meshes[0].keys);
            EXPECT_NE(m.vis, s.meshes[0].vis);
            EXPECT_NE(m.vis_bits, s.meshes[0].vis_bits);
            EXPECT_NE(m.scalars, s.meshes[0].scalars);
            // This looks one level deeper. Two separate track tables could still point to one key
            // array, which would then have two owners.
            EXPECT_NE(m.scalars[0].keys, s.meshes[0].scalars[0].keys);
        }
    }
    // Two submeshes, three draws: the third binds submesh 0.
    EXPECT_EQ(s.meshes[0].geom_keys[0].index_count, 36);
    const CameraDriver* drv = s.meshes[0].driver;
    ASSERT_EQ(drv->channel_count, 1);
    EXPECT_EQ(drv->channels[0].target, 2);
    EXPECT_STREQ(drv->channels[0].expr, "frame*0.01");
    // Draw 3 comes from the next object, which has none of these extras. Its empty values show
    // that nothing carries over from the object before it.
    EXPECT_EQ(s.meshes[3].vis_bits, nullptr);
    EXPECT_EQ(s.meshes[3].has_offset_matrix, 0);
    EXPECT_EQ(s.meshes[3].scalar_count, 0);
}

// Draw i binds submesh i as long as there is one, and submesh 0 after that. With a cube of 36
// indices and a triangle of 3, four draws give 36, 3, 36 and 36.
TEST(RoundTrip, SubmeshBindingBeyondTheSubmeshCount) {
    CaptureScope cap;
    DwDemo d = fixture_minimal();
    d.meshes[0] = dw_mesh_cube(2);
    d.meshes[0].geoms[1] = dw_geom_triangle();
    d.scenes[0].objects[0] = dw_object(0, 4);
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    const Scene& s = rb.demo->scenes[0];
    ASSERT_EQ(s.mesh_count, 4);
    const int expect_indices[4] = {36, 3, 36, 36};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.meshes[i].geom_keys[0].index_count, expect_indices[i]) << i;
    // The index count alone would fit any cube, so the name settles that this is submesh 0 itself.
    // The capture scope is needed for this: without it both names would be 0 and equal.
    EXPECT_EQ(s.meshes[2].geom_keys[0].vao, rb.demo->meshes[0].keys[0].vao);
}

// The values set here are stored as floats and compared exactly. The remaining expectations rest
// on what fixture_rich holds, so a change to that fixture has to be matched here.
TEST(RoundTrip, SceneFields) {
    DwDemo d = fixture_rich();
    DwScene& src = d.scenes[0];
    src.fov = 0.5f;
    src.near = 0.25f;
    src.far = 500.0f;
    src.fps = 24.0f;
    src.ortho = 1;
    src.mb.steps = 12;
    src.mb.shutter = 0.75f;
    src.mb.position = 2;
    src.mb.bleed_bias = 0.01f;
    src.mb.max_pixels = 32.0f;
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    const Scene& s = rb.demo->scenes[0];
    EXPECT_STREQ(s.name, "rich");
    EXPECT_EQ(s.fov, 0.5f);
    EXPECT_EQ(s.near, 0.25f);
    EXPECT_EQ(s.far, 500.0f);
    EXPECT_EQ(s.fps, 24.0f);
    EXPECT_EQ(s.frame_start, 1);
    EXPECT_EQ(s.frame_end, 50);
    EXPECT_EQ(s.ortho, 1);
    EXPECT_EQ(s.mb_enabled, 1);
    EXPECT_EQ(s.mb_steps, 12);
    EXPECT_EQ(s.mb_shutter, 0.75f);
    EXPECT_EQ(s.mb_position, 2);
    EXPECT_EQ(s.mb_bleed_bias, 0.01f);
    EXPECT_EQ(s.mb_max_pixels, 32.0f);
    ASSERT_EQ(s.scalar_count, 1);
    EXPECT_STREQ(s.scalars[0].name, "env_bg_strength");
    EXPECT_EQ(s.scalars[0].key_count, 2);
    ASSERT_EQ(s.cam_key_count, 1);
    EXPECT_NEAR(s.cam_keys[0].m[14], 5.0f, 1e-4f);
    ASSERT_NE(s.cam_driver, nullptr);
    EXPECT_STREQ(s.cam_driver->channels[0].expr, "cos(frame*0.01)");
    ASSERT_EQ(s.fov_key_count, 1);
    EXPECT_EQ(s.fov_keys[0].value, 0.7f);
    ASSERT_EQ(s.cut_count, 1);
    EXPECT_EQ(s.cut_frames[0], 12);
    EXPECT_STREQ(s.cut_names[0], "close");
    ASSERT_EQ(s.light_count, 1);
    EXPECT_EQ(s.lights[0].key_count, 1);
    EXPECT_EQ(s.lights[0].radius, 0.1f);
    EXPECT_EQ(s.lights[0].keys[0].color[1], 0.5f);
    EXPECT_NEAR(s.lights[0].keys[0].m[12], 1.0f, 1e-4f);
    EXPECT_TRUE(has_line(rb.out, "  Camera driver: 1 expression(s)\n"));
    EXPECT_TRUE(has_line(rb.out, "  Camera: orthographic\n"));
    EXPECT_TRUE(has_line(rb.out, "  Camera FOV track: 1 key(s)\n"));
    EXPECT_TRUE(has_line(rb.out, "frames 1-50 [motion blur]\n"));
    // Texture and environment pools.
    ASSERT_EQ(rb.demo->texture_count, 2);
    // The scene's table repeats the pool's two entries and marks them as borrowed, which leaves
    // the pool as their one owner.
    EXPECT_EQ(s.texture_count, 2);
    EXPECT_EQ(s.textures[1].borrowed, 1);
    ASSERT_EQ(rb.jobs->texture_count, 2);
    // The read hands each image over as a job: the name, the sampling fields and the image bytes
    // as they were stored.
    const DemoTextureJob& tj = rb.jobs->textures[1];
    EXPECT_STREQ(tj.name, "b.avif");
    EXPECT_EQ(tj.filter, 1u);
    EXPECT_EQ(tj.wrap, 2u);
    EXPECT_EQ(tj.srgb, 0);
    EXPECT_EQ(rb.jobs->textures[0].srgb, 1);
    ASSERT_EQ(tj.image_size, 4u);
    EXPECT_EQ(tj.image[3], 1);
    EXPECT_EQ(tj.extra_size, 2u);
    // A texture without extra data gets a null pointer here, not an empty buffer.
    EXPECT_EQ(rb.jobs->textures[0].extra, nullptr);
    uint8_t h[16];
    // The hash is recomputed from the 4 source image bytes alone, so the 2 extra bytes must not
    // enter into it.
    dw_blake2b128(d.textures[1].image.data(), 4, h);
    EXPECT_EQ(0, memcmp(tj.hash, h, 16));
    ASSERT_EQ(rb.demo->env_count, 1);
    ASSERT_EQ(rb.jobs->env_count, 1);
    EXPECT_EQ(rb.jobs->envs[0].image_size, 3u);
    EXPECT_EQ(rb.demo->envs[0].sun_dir[2], -1.0f);
    // The environment's hash is kept in the demo record and in the job, and the two must agree.
    EXPECT_EQ(0, memcmp(rb.demo->envs[0].hash, rb.jobs->envs[0].hash, 16));
    // Strips.
    ASSERT_EQ(rb.demo->strip_count, 2);
    EXPECT_EQ(rb.demo->strips[1].gstart, 50);
    EXPECT_EQ(rb.demo->strips[1].sstart, 1);
    EXPECT_EQ(rb.demo->strips[1].channel, 2);
}

// The object's set_index picks one of the scene's two scalar sets: 0 is the one with a track, 1
// the empty one. An index past the table, 2 or 0xFFFF, gives no tracks and is not an error.
TEST(RoundTrip, SetIndexChoices) {
    struct Case { uint16_t index; int tracks; } cases[] = {{0, 1}, {1, 0}, {2, 0}, {0xFFFF, 0}};
    for (const Case& c : cases) {
        DwDemo d = fixture_minimal();
        DwScene& s = d.scenes[0];
        DwScalarSet full, empty;
        full.tracks.push_back({"a_name_that_is_longer_than_thirty_one_bytes", {{0, 1.0f}}});
        s.sets = {full, empty};
        s.objects[0].set_index = c.index;
        ReadBack rb;
        ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
        const SceneMesh& m = rb.demo->scenes[0].meshes[0];
        EXPECT_EQ(m.scalar_count, c.tracks) << c.index;
        if (c.tracks) {
            // The name is cut after 31 characters and still has to be terminated for this
            // comparison to hold.
            EXPECT_STREQ(m.scalars[0].name, "a_name_that_is_longer_than_thir");
        }
    }
}

// The lists and strings are written longer than the reader keeps them. The surplus has to be read
// and dropped, because the lists follow one another and a single unread record would shift
// everything behind it.
TEST(RoundTrip, CapacitiesInsideAScene) {
    DwDemo d = fixture_minimal();
    DwScene& s = d.scenes[0];
    for (int i = 0; i < 5000; ++i) s.fov_keys.push_back({i, 0.001f * i});
    // Frames go up by 2, so the last cut kept, index 63, must show frame 126. The 30-letter names
    // exceed the 23 characters that are kept.
    for (int i = 0; i < 70; ++i) s.cuts.push_back({i * 2, std::string(30, static_cast<char>('a' + i % 26))});
    s.name = std::string(100, 'n');
    for (int i = 0; i < 10; ++i) {
        DwLight l;
        // The radius doubles as the light's number, so lights[7] with radius 7 shows that the
        // first eight were kept and not the last eight.
        l.radius = static_cast<float>(i);
        l.track.keys.push_back(dw_key(0, static_cast<float>(i), 0, 0));
        l.track.keys.push_back(dw_key(9, 0, 0, 0));
        s.lights.push_back(l);
    }
    for (int i = 0; i < 4100; ++i) s.camera.keys.push_back(dw_key(i, 0, 0, 0));
    DwDriver drv;
    drv.present = true;
    for (int i = 0; i < 11; ++i) drv.channels.push_back({static_cast<uint8_t>(i), std::string(200, 'x')});
    s.cam_driver = drv;
    d.strips.clear();
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    const Scene& r = rb.demo->scenes[0];
    EXPECT_EQ(r.fov_key_count, 4096);
    // Frame 4095 at index 4095 shows that the front of the list was kept in order and the last 904
    // of the 5000 keys were dropped.
    EXPECT_EQ(r.fov_keys[4095].frame, 4095);
    EXPECT_EQ(r.cut_count, 64);
    EXPECT_EQ(r.cut_frames[63], 126);
    EXPECT_EQ(strlen(r.cut_names[63]), 23u);
    EXPECT_EQ(strlen(r.name), 63u);
    EXPECT_EQ(r.light_count, 8);
    EXPECT_EQ(r.lights[7].radius, 7.0f);
    EXPECT_EQ(r.cam_key_count, 4096);
    EXPECT_EQ(r.cam_keys[4095].frame, 4095);
    ASSERT_NE(r.cam_driver, nullptr);
    // Of eleven channels nine remain, and the last one's expression is cut from 200 characters to
    // 127.
    EXPECT_EQ(r.cam_driver->channel_count, 9);
    EXPECT_EQ(strlen(r.cam_driver->channels[8].expr), 127u);
    EXPECT_TRUE(has_line(rb.out, "  Camera FOV track: 4096 key(s)\n"));
    EXPECT_TRUE(has_line(rb.out, "  Camera driver: 9 expression(s)\n"));
    EXPECT_EQ(rb.demo->strip_count, 0);  // and the trailer after all of it read right
    EXPECT_TRUE(has_line(rb.out, "Demo loaded: 1 scene(s), 0 strip(s)"));
}

// The first object fills the scene on its own: of 4098 draws 4096 fit and 2 are left over. The
// object without draws must add no message, and the last object's two draws find no room either,
// which makes four lines.
TEST(RoundTrip, DrawsBeyondTheSceneCapacity) {
    DwDemo d = fixture_minimal();
    d.scenes[0].objects[0] = dw_object(0, 4098);
    d.scenes[0].objects[0].vis.push_back({1, 2});
    DwObject empty = dw_object(0, 0);
    empty.vis.push_back({0, 5});
    empty.matrix_flag = 1;
    d.scenes[0].objects.push_back(empty);
    d.scenes[0].objects.push_back(dw_object(0, 2));
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    const Scene& s = rb.demo->scenes[0];
    EXPECT_EQ(s.mesh_count, SCENE_MAX_MESHES);
    std::string four;
    for (int i = 0; i < 4; ++i) four += "DMO9: SCENE_MAX_MESHES exceeded\n";
    EXPECT_EQ(rb.err, four);  // two dropped draws of the first object, two of the last
    // The last draw that fits still gets its visibility data; sitting right at the limit must not
    // cost it anything.
    EXPECT_EQ(s.meshes[4095].vis_count, 1);
    EXPECT_EQ(s.meshes[0].driver, nullptr);
}

// An object without draws still has its visibility, matrix, set index and driver in the file. They
// have to be read although no draw takes them, or the next object would start in the middle of
// them.
TEST(RoundTrip, DrawCountZeroStillReadsTheObjectTail) {
    DwDemo d = fixture_minimal();
    DwObject o = dw_object(0, 0);
    o.vis.push_back({0, 1});
    o.matrix_flag = 2;
    o.set_index = 0;
    o.driver.present = true;
    // Inserted in front, so that the cube object has to be found behind the empty one's tail.
    d.scenes[0].objects.insert(d.scenes[0].objects.begin(), o);
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    ASSERT_EQ(rb.demo->scenes[0].mesh_count, 1);
    // The one remaining draw belongs to the cube object, and the empty object's matrix must not
    // have stuck to it.
    EXPECT_EQ(rb.demo->scenes[0].meshes[0].has_offset_matrix, 0);
}

// The two indices stored in the file, and the pool entries whose textures the scene should end up
// with.
struct EnvCase {
    int32_t bg, light;
    int bg_from, light_from;  // pool entry, -1 none
};

// An index of -1 follows the other one: {0, -1} uses entry 0 for both and {-1, 1} entry 1 for
// both. An index out of range does not follow, so {1, 5} has a background and no light. {7, -1}
// ends with neither, as the light follows an index that is itself out of range.
TEST(RoundTrip, EnvironmentBlockTable) {
    const EnvCase cases[] = {
        {0, -1, 0, 0}, {0, 1, 0, 1}, {1, 5, 1, -1}, {-1, 1, 1, 1}, {7, -1, -1, -1}, {-1, -1, -1, -1},
        {-3, 9, -1, -1},
    };
    for (const EnvCase& c : cases) {
        DwDemo d = fixture_minimal();
        d.envs.resize(2);
        DwScene& s = d.scenes[0];
        s.has_env = true;
        s.env.env_bg = c.bg;
        s.env.env_light = c.light;
        s.env.sun_dir[0] = 0.5f;
        s.env.light_transform[2] = -1.0f;
        ReadBack rb;
        rb.bytes.clear();
        ASSERT_TRUE(dw_write(d, &rb.bytes));
        // Stand in for the pipeline between the sections: fake environment textures.
        DemoReader r = {};
        testing::internal::CaptureStdout();
        ASSERT_TRUE(demo_reader_begin(&r, rb.demo, rb.bytes.data(), rb.bytes.size(), "env.demo"));
        // The sections follow one another in the stream. The && keeps the calls in that order and
        // stops at the first that fails.
        ASSERT_TRUE(demo_reader_mesh_pool(&r) && demo_reader_textures(&r, rb.jobs) && demo_reader_envs(&r, rb.jobs));
        // This must happen after the environments and before the scenes, since a scene takes these
        // values from the pool while it is read. Entry 0 gets 100, 101, 64 and 1, entry 1 gets
        // 110, 111, 128 and 2, so each value tells which entry it came from.
        for (int e = 0; e < 2; ++e) {
            rb.demo->envs[e].env_tex = 100 + 10 * e;
            rb.demo->envs[e].irr_tex = 101 + 10 * e;
            rb.demo->envs[e].width = 64 << e;
            rb.demo->envs[e].sh[26] = static_cast<float>(e + 1);
        }
        ASSERT_TRUE(demo_reader_scenes(&r) && demo_reader_trailer(&r));
        testing::internal::GetCapturedStdout();
        const Scene& sc = rb.demo->scenes[0];
        const GLuint light_tex = c.light_from < 0 ? 0 : 100 + 10 * c.light_from;
        // A scene without a background entry shows the light's texture, which is 0 when there is
        // no light either.
        const GLuint bg_tex = c.bg_from >= 0 ? 100 + 10 * c.bg_from : light_tex;
        EXPECT_EQ(sc.env_tex, light_tex) << c.bg << "," << c.light;
        EXPECT_EQ(sc.bg_tex, bg_tex) << c.bg << "," << c.light;
        EXPECT_EQ(sc.irr_tex, c.light_from < 0 ? 0u : light_tex + 1);
        EXPECT_EQ(sc.env_borrowed, c.light_from >= 0 ? 1 : 0);
        EXPECT_EQ(sc.env_width, c.light_from < 0 ? 0 : 64 << c.light_from);
        EXPECT_EQ(sc.sh[26], c.light_from < 0 ? 0.0f : c.light_from + 1.0f);
        EXPECT_EQ(sc.sun_dir[0], 0.5f);
        EXPECT_EQ(sc.light_transform[2], -1.0f);
        for (int e = 0; e < 2; ++e) rb.demo->envs[e] = Env{};  // not ours to release
    }
}

// The pool holds more textures than a scene's table can: all 200 stay in the pool, while the table
// takes 128.
TEST(RoundTrip, TextureTableMirrorsThePool) {
    DwDemo d = fixture_minimal();
    d.textures.resize(200);
    // Each image is a single byte holding its own index, so a 199 in the last job proves that the
    // records behind the long name were still found in the right place.
    for (size_t i = 0; i < d.textures.size(); ++i) d.textures[i].image = {static_cast<uint8_t>(i)};
    d.textures[5].name = std::string(300, 'q');  // skipped: the record is read on from filter
    d.textures[5].filter = 1;
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    EXPECT_EQ(rb.demo->texture_count, 200);
    EXPECT_EQ(rb.demo->scenes[0].texture_count, 128);
    EXPECT_STREQ(rb.jobs->textures[5].name, "");
    EXPECT_EQ(rb.jobs->textures[5].filter, 1u);
    EXPECT_EQ(rb.jobs->textures[199].image[0], 199);
}

// Only the clamped counts and the summary line are checked. The line must already show the clamped
// number, not the one stored in the file.
TEST(RoundTrip, CountsAboveThePoolCapacities) {
    {
        DwDemo d = fixture_minimal();
        d.textures.resize(300);
        ReadBack rb;
        rb.write_and_read(d);  // the surplus records are read as what follows: may fail
        EXPECT_EQ(rb.demo->texture_count, 256);
        EXPECT_TRUE(has_line(rb.out, "DM19: 1 scene(s), 1 shared mesh(es), 256 shared texture(s), 0 env(s)\n"));
    }
    {
        DwDemo d = fixture_minimal();
        // The fixture brings one scene, so 16 more make 17, one above the limit.
        for (int i = 1; i < 17; ++i) dw_add_scene(&d, "more");
        ReadBack rb;
        rb.write_and_read(d);
        EXPECT_EQ(rb.demo->scene_count, 16);
        EXPECT_TRUE(has_line(rb.out, "DM19: 16 scene(s)"));
    }
}

// A scene with nothing in it and empty pools is a valid file; no count of zero here may be taken
// for an error.
TEST(RoundTrip, EmptyPoolsAndNoStrips) {
    DwDemo d;
    dw_add_scene(&d, "bare");
    ReadBack rb;
    ASSERT_TRUE(rb.write_and_read(d)) << rb.err;
    EXPECT_EQ(rb.demo->texture_count, 0);
    EXPECT_EQ(rb.demo->env_count, 0);
    EXPECT_EQ(rb.demo->scenes[0].texture_count, 0);
    EXPECT_EQ(rb.demo->strip_count, 0);
}

// The bad reference is in the second scene, so the first is complete when the failure comes. Two
// lines are expected, the cause first and then the scene it happened in.
TEST(RoundTrip, MeshIndexOutOfRange) {
    DwDemo d = fixture_minimal();
    dw_add_scene(&d, "second").objects.push_back(dw_object(7));
    ReadBack rb;
    EXPECT_FALSE(rb.write_and_read(d));
    EXPECT_EQ(rb.err, "DMO9: mesh pool index 7 out of range (pool=1)\ndemo_load: failed loading DMO9 scene 1\n");
    EXPECT_EQ(rb.demo->scene_count, 1);  // the completed scene stays for the unload
}

// A good mesh is put in front so that the bad one has index 1. The message must name that index,
// and mesh_count must stop at the one mesh that was completed.
TEST(RoundTrip, UnknownMeshMode) {
    DwDemo d = fixture_minimal();
    d.meshes.insert(d.meshes.begin(), dw_mesh_cube());
    d.meshes[1].mode = 3;
    ReadBack rb;
    EXPECT_FALSE(rb.write_and_read(d));
    EXPECT_EQ(rb.err, "dmo9 mesh pool: unknown mode 3\ndemo_load: failed loading DMO9 shared mesh 1\n");
    EXPECT_EQ(rb.demo->mesh_count, 1);
}

// Three bytes cannot hold the four-byte magic, so this counts as a truncated file at byte 0. A
// complete but unknown magic gets a different message that quotes it.
TEST(RoundTrip, ShortAndWrongMagic) {
    ReadBack rb;
    rb.bytes = {'D', 'M', '1'};
    EXPECT_FALSE(rb.read());
    EXPECT_EQ(rb.err, "demo_load: 'fixture.demo' is truncated or corrupt at byte 0 (reading magic)\n");
    EXPECT_EQ(rb.out, "");
    DwDemo d = fixture_minimal();
    memcpy(d.magic, "DM20", 4);
    // The same rb is used again, and the exact match on err holds only if a new read replaces the
    // earlier text.
    EXPECT_FALSE(rb.write_and_read(d));
    EXPECT_EQ(rb.err, "demo_load: expected DM18/DM19 format in 'fixture.demo' (got DM20)\n");
}

TEST(RoundTrip, HugeCountsFailFast) {
    // A key count of four billion in a small file fails on the count, before
    // anything is reserved for it.
    DwDemo d = fixture_minimal();
    ReadBack rb;
    // A good round trip comes first, to obtain valid bytes and the layout, which tells where each
    // scene begins.
    ASSERT_TRUE(rb.write_and_read(d));
    const size_t scene = rb.layout.scenes[0].begin;
    // Offsets of two counts inside the scene record, 0 for objects and 8 for lights. They rest on
    // the order of the fields in the format and have to move with it.
    struct Patch { size_t at; const char* what; } patches[] = {
        {scene + 0, "object"},
        {scene + 8, "light"},
    };
    for (const Patch& p : patches) {
        ReadBack bad;
        // Each patch starts from the intact bytes, so only one count is wrong at a time.
        bad.bytes = rb.bytes;
        memset(bad.bytes.data() + p.at, 0xFF, 4);
        EXPECT_FALSE(bad.read()) << p.what;
        EXPECT_TRUE(has_line(bad.err, "demo_load: 'fixture.demo' is truncated or corrupt at byte ")) << bad.err;
    }
}

// The inner block ends before the log is examined, so whatever rb does on destruction counts as
// well.
TEST(RoundTrip, UnloadReleasesEveryNameOnce) {
    CaptureScope cap;
    {
        ReadBack rb;
        ASSERT_TRUE(rb.write_and_read(fixture_rich())) << rb.err;
        // Without this check, a read that created no names at all would pass the ones below.
        EXPECT_FALSE(cap.log->live.empty());
        demo_unload(rb.demo);
        // The second call finds a demo that is already emptied and must release nothing again.
        demo_unload(rb.demo);
        EXPECT_EQ(rb.demo->mesh_count + rb.demo->scene_count + rb.demo->texture_count + rb.demo->env_count, 0);
    }
    for (const auto& [name, state] : cap.log->live) EXPECT_EQ(state, 0) << "name " << name << " never released";
    EXPECT_EQ(cap.log->bad_releases, 0);
}

}  // namespace
