// Decoded geometry and VAT streams on the GPU, read back from the buffers and
// textures themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geom_fixture.h"
#include "nivra_api/api_geom.h"
#include "scene_mesh/geometry_upload.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scene_mesh/instance_buffer.h"
#include "scene_vat/vat_upload.h"

namespace {

// Two vertices of each intermediate layout, each float distinct.
std::vector<float> intermediate(int stride) {
    std::vector<float> v(2 * stride);
    // The added 0.5 keeps source floats from matching the whole-number fallbacks (vertex numbers,
    // and the 1, 0, 0, 1 tangent), so a float taken from the wrong place shows up. With stride 9,
    // vertex 1 starts at source float 9 and its ninth float is 9 + 8 + 0.5 = 17.5.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5f + static_cast<float>(i);
    return v;
}

}  // namespace

// Whatever the input stride, the result has 13 floats per vertex, of which the first eight are
// copied straight across. Stride 12 supplies a tangent in floats 8..11 and gets the vertex number
// as float 8; stride 9 supplies float 8 and gets the fallback tangent; stride 8 gets both
// fallbacks.
TEST(ExpandVertexBuffer, EveryIntermediateLayout) {
    struct Case {
        int stride;
        float index[2];     // float 8 of each expanded vertex
        float tangent0[4];  // floats 9..12 of vertex 0
    } cases[] = {
        {12, {0, 1}, {8.5f, 9.5f, 10.5f, 11.5f}},
        {9, {8.5f, 17.5f}, {1, 0, 0, 1}},
        {8, {0, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<float> src = intermediate(c.stride);
        // The caller owns the returned array and releases it with free, so each case frees its own
        // before the next one overwrites the pointer.
        float* out = mesh_expand_vertex_buffer(src.data(), 2, c.stride);
        ASSERT_NE(out, nullptr) << c.stride;
        for (int v = 0; v < 2; ++v) {
            for (int k = 0; k < 8; ++k) EXPECT_EQ(out[13 * v + k], src[c.stride * v + k]) << c.stride;
            EXPECT_EQ(out[13 * v + 8], c.index[v]) << c.stride;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[9 + k], c.tangent0[k]) << c.stride;
        free(out);
    }
    const std::vector<float> src = intermediate(12);
    // A stride outside 12, 9 and 8 gives null, as does a vertex count of zero or less, so a caller
    // has to test the result before reading it.
    EXPECT_EQ(mesh_expand_vertex_buffer(src.data(), 2, 10), nullptr);
    EXPECT_EQ(mesh_expand_vertex_buffer(src.data(), 0, 12), nullptr);
    EXPECT_EQ(mesh_expand_vertex_buffer(src.data(), -1, 12), nullptr);
}

// The expected vertex bytes come from mesh_expand_vertex_buffer itself, so this test ties the
// upload to that function, while the layout is pinned by the expansion test above. The rest checks
// the attribute setup that makes the buffer drawable.
TEST(UploadGeometryKey, BuffersHoldTheExpandedLayout) {
    const std::vector<float> src = {
        1, 2, 3, 0, 0, 1, 0.25f, 0.75f,  //
        4, 5, 6, 0, 1, 0, 0.5f, 0.5f,    //
        7, 8, 9, 1, 0, 0, 1.0f, 0.0f,
    };
    const uint32_t idx[] = {0, 1, 2, 2, 1, 0};
    GeomKey key = {};
    mesh_upload_geometry_key(&key, src.data(), 3, idx, 6, 8);
    ASSERT_NE(key.vao, 0u);
    ASSERT_NE(key.vbo, 0u);
    ASSERT_NE(key.ebo, 0u);
    EXPECT_EQ(key.index_count, 6);
    // One expanded vertex is 13 floats of 4 bytes, 52 bytes, so three vertices take 156.
    EXPECT_EQ(buffer_size(key.vbo), 3 * 52);

    float* expected = mesh_expand_vertex_buffer(src.data(), 3, 8);
    const std::vector<float> got = read_buffer_floats(GL_ARRAY_BUFFER, key.vbo, 3 * 13);
    for (int i = 0; i < 3 * 13; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    free(expected);
    // The index buffer is read through GL_ARRAY_BUFFER because the GL_ELEMENT_ARRAY_BUFFER binding
    // is part of vertex array state, and using it here could disturb whichever array is bound.
    EXPECT_EQ(read_buffer_u32(GL_ARRAY_BUFFER, key.ebo, 6), std::vector<uint32_t>(idx, idx + 6));

    // The vertex array: per-vertex locations 0..5 on the key's buffer (5 on the
    // position bytes), per-instance 8..15 on the shared instance buffer.
    struct Attr {
        GLuint loc;
        GLint size, stride, offset, divisor;
        GLuint buffer;
    };
    const GLuint inst = mesh_instance_vbo();
    // Offsets are float positions times 4: the second attribute starts at float 3 (byte 12), the
    // third at float 6 (24), the single float at 8 (32) and the tangent at 9 (36). The instance
    // record is eight vec4s, 8 * 16 = 128 bytes, and divisor 1 advances it once per instance.
    // Location 5 reads the same bytes as location 0 here; a blended draw points it at its
    // previous-shape buffer instead.
    const Attr attrs[] = {
        {0, 3, 52, 0, 0, key.vbo},    {1, 3, 52, 12, 0, key.vbo},   {2, 2, 52, 24, 0, key.vbo},
        {3, 1, 52, 32, 0, key.vbo},   {4, 4, 52, 36, 0, key.vbo},   {5, 3, 52, 0, 0, key.vbo},
        {8, 4, 128, 0, 1, inst},      {9, 4, 128, 16, 1, inst},     {10, 4, 128, 32, 1, inst},
        {11, 4, 128, 48, 1, inst},    {12, 4, 128, 64, 1, inst},    {13, 4, 128, 80, 1, inst},
        {14, 4, 128, 96, 1, inst},    {15, 4, 128, 112, 1, inst},
    };
    // Attribute queries and the element buffer binding report the currently bound vertex array, so
    // the key's array must stay bound until the loop has finished.
    glBindVertexArray(key.vao);
    GLint ebo = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ebo);
    EXPECT_EQ(static_cast<GLuint>(ebo), key.ebo);
    for (const Attr& a : attrs) {
        // Normalized and divisor start at values no expected row contains, so a query that writes
        // nothing cannot pass as a correct answer.
        GLint enabled = 0, size = 0, stride = 0, type = 0, normalized = 1, divisor = -1, buffer = 0;
        void* offset = nullptr;
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        // GL hands the byte offset back as a pointer, which is why it is compared as an integer
        // below.
        glGetVertexAttribPointerv(a.loc, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(enabled, 1) << a.loc;
        EXPECT_EQ(size, a.size) << a.loc;
        EXPECT_EQ(stride, a.stride) << a.loc;
        EXPECT_EQ(type, GL_FLOAT) << a.loc;
        EXPECT_EQ(normalized, 0) << a.loc;
        EXPECT_EQ(divisor, a.divisor) << a.loc;
        EXPECT_EQ(static_cast<GLuint>(buffer), a.buffer) << a.loc;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), static_cast<uintptr_t>(a.offset)) << a.loc;
    }
    glBindVertexArray(0);
    mesh_delete_key_gl(&key);
}

// With three vertices the valid indices are 0..2. Index 3 is the first one past the end, and
// 0xFFFFFFFF would turn into -1 if it were compared as a signed number. Both become 0 while the
// count stays 6, so the triangle grouping of the remaining indices does not shift.
TEST(UploadGeometryKey, IndicesPastTheVerticesDrawVertexZero) {
    const std::vector<float> src(3 * 12, 0.0f);
    const uint32_t idx[] = {0, 3, 2, 0xFFFFFFFFu, 1, 2};
    GeomKey key = {};
    mesh_upload_geometry_key(&key, src.data(), 3, idx, 6, 12);
    EXPECT_EQ(key.index_count, 6);
    const std::vector<uint32_t> expect = {0, 0, 2, 0, 1, 2};
    EXPECT_EQ(read_buffer_u32(GL_ARRAY_BUFFER, key.ebo, 6), expect);
    mesh_delete_key_gl(&key);
}

TEST(UploadGeometryKey, EmptyKeyIsAValidEmptyGeometry) {
    GeomKey key = {};
    // A stale count is planted so that the upload must overwrite it; leaving the field alone for
    // empty input would make a draw read indices that do not exist.
    key.index_count = 99;
    // Null data pointers are accepted when both counts are zero, and GL objects are still created,
    // so a draw can bind the key without a special case.
    mesh_upload_geometry_key(&key, nullptr, 0, nullptr, 0, 8);
    EXPECT_NE(key.vao, 0u);
    EXPECT_TRUE(glIsVertexArray(key.vao));
    EXPECT_EQ(key.index_count, 0);
    EXPECT_EQ(buffer_size(key.vbo), 0);
    // Indices without vertices would all be out of range: nothing to draw.
    const uint32_t idx[] = {0, 0, 0};
    // Replacing bad indices with 0 does not help here, since vertex 0 does not exist either. The
    // count therefore drops from 3 to 0.
    GeomKey key2 = {};
    mesh_upload_geometry_key(&key2, nullptr, 0, idx, 3, 8);
    EXPECT_EQ(key2.index_count, 0);
    mesh_delete_key_gl(&key);
    mesh_delete_key_gl(&key2);
    // Deletion also zeroes the names in the struct, so the key no longer refers to objects that
    // are gone.
    EXPECT_EQ(key.vao, 0u);
    EXPECT_EQ(key.vbo, 0u);
    EXPECT_EQ(key.ebo, 0u);
}

// Two owners are released one after the other: a draw that borrows keys and textures, then the
// pool that owns them. The draw goes first so the test can show that the pool's objects outlive
// it.
TEST(ReleaseGeometry, PoolEntryAndSceneDraw) {
    const std::vector<float> src(3 * 8, 1.0f);
    const uint32_t idx[] = {0, 1, 2};
    // Uploads and releases go through this table of function pointers, so the test also covers how
    // its entries are wired up.
    const DemoUploadStep* step = scene_gpu_upload_step();
    SharedMesh pool = {};
    pool.key_count = 2;
    // The key array is plain heap memory. Releasing the pool's GL objects leaves it allocated,
    // which is why the names can still be read afterwards and the test frees it itself.
    pool.keys = static_cast<GeomKey*>(calloc(2, sizeof(GeomKey)));
    for (int i = 0; i < 2; ++i) step->geometry(&pool.keys[i], src.data(), 3, idx, 3, 8);
    const std::vector<float> texels(4, 0.0f);
    pool.vat_pos_tex = step->vat_texture(texels.data(), 1, 1);
    pool.vat_nrm_tex = step->vat_texture(texels.data(), 1, 1);
    // Names are copied before any release, because the release zeroes the fields and the glIs
    // queries need the old values.
    const GeomKey k0 = pool.keys[0];
    const GLuint pos_tex = pool.vat_pos_tex;

    // A draw releases its blend objects only; the names it copied are the pool's.
    SceneMesh draw = {};
    draw.geom_keys = pool.keys;
    draw.geom_key_count = 2;
    draw.geom_borrowed = 1;
    draw.vat_pos_tex = pool.vat_pos_tex;
    draw.vat_nrm_tex = pool.vat_nrm_tex;
    draw.blend.valid = 1;
    draw.blend.frame = 3.0f;
    glGenVertexArrays(1, &draw.blend.vao);
    glGenBuffers(1, &draw.blend.vbo_cur);
    glGenBuffers(1, &draw.blend.vbo_prev);
    // A generated name counts as an object only once it has been bound. Without these binds the
    // glIs checks would be false before the release as well, and would prove nothing.
    glBindVertexArray(draw.blend.vao);
    glBindBuffer(GL_ARRAY_BUFFER, draw.blend.vbo_cur);
    glBindBuffer(GL_ARRAY_BUFFER, draw.blend.vbo_prev);
    glBindVertexArray(0);
    const BlendCache blend = draw.blend;
    ASSERT_TRUE(glIsVertexArray(blend.vao) && glIsBuffer(blend.vbo_cur) && glIsBuffer(blend.vbo_prev));
    step->free_scene_mesh_gl(&draw);
    EXPECT_FALSE(glIsVertexArray(blend.vao));
    EXPECT_FALSE(glIsBuffer(blend.vbo_cur));
    EXPECT_FALSE(glIsBuffer(blend.vbo_prev));
    EXPECT_EQ(draw.blend.vao, 0u);
    EXPECT_TRUE(glIsVertexArray(k0.vao));
    EXPECT_TRUE(glIsTexture(pos_tex));
    // The cached frame is reset together with the buffers; a cache still marked valid would claim
    // a blend whose buffers have been deleted.
    EXPECT_EQ(draw.blend.valid, 0);
    EXPECT_EQ(draw.blend.frame, 0.0f);

    // Now the owner lets go, and the objects that survived the draw's release must disappear.
    step->free_mesh_gl(&pool);
    EXPECT_FALSE(glIsVertexArray(k0.vao));
    EXPECT_FALSE(glIsBuffer(k0.vbo));
    EXPECT_FALSE(glIsBuffer(k0.ebo));
    EXPECT_FALSE(glIsTexture(pos_tex));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pool.keys[i].vao, 0u);
        EXPECT_EQ(pool.keys[i].vbo, 0u);
        EXPECT_EQ(pool.keys[i].ebo, 0u);
    }
    EXPECT_EQ(pool.vat_pos_tex, 0u);
    EXPECT_EQ(pool.vat_nrm_tex, 0u);
    free(pool.keys);

    step->delete_texture(0);  // harmless
}

TEST(VatUpload, TexturesHoldTheTexels) {
    const int w = 3, h = 2;
    std::vector<float> texels(w * h * 4);
    // Steps of 0.25 are exact in a float, so the read-back can be compared for equality. Values
    // run below 0 and above 1, which a format that clamps would not preserve.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = -1.5f + 0.25f * static_cast<float>(i);
    for (int t = 0; t < w * h; ++t) texels[4 * t + 3] = 1.0f;  // a normal stream
    GLuint tex = 0;
    vat_upload_rgba32f(&tex, w, h, texels.data());
    ASSERT_NE(tex, 0u);
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint fmt = 0, tw = 0, th = 0, minf = 0, magf = 0, ws = 0, wt = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magf);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wt);
    EXPECT_EQ(fmt, GL_RGBA32F);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
    // Nearest filtering returns a stored texel unmixed with its neighbours, and a minifying filter
    // without mipmaps keeps the texture complete with level 0 alone.
    EXPECT_EQ(minf, GL_NEAREST);
    EXPECT_EQ(magf, GL_NEAREST);
    EXPECT_EQ(ws, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wt, GL_CLAMP_TO_EDGE);
    std::vector<float> got(texels.size(), -99.0f);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, got.data());
    EXPECT_EQ(got, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);

    // The old value 77 shows that a rejected size writes 0 to the output instead of leaving an
    // earlier name in place.
    GLuint none = 77;
    vat_upload_rgba32f(&none, -1, 2, texels.data());
    EXPECT_EQ(none, 0u);
}

// The banded form: an empty texture of the same kind, filled a band of rows
// at a time, holds exactly the texels; a large one (which a software
// rasteriser allocates from a heap prepared for it) too.
TEST(VatUpload, BandedTexturesHoldTheTexels) {
    const DemoUploadStep* step = scene_gpu_upload_step();
    // Both entries are called directly below, so a null one has to stop the test here.
    ASSERT_NE(step->vat_begin, nullptr);
    ASSERT_NE(step->vat_rows, nullptr);
    struct Case {
        int w, h, band;
    } cases[] = {{3, 7, 3}, {3, 7, 7}, {1, 1, 1}, {1024, 300, 37}};
    for (const Case& c : cases) {
        std::vector<float> texels(static_cast<size_t>(c.w) * c.h * 4);
        // The pattern repeats every 977 floats, which does not line up with the 4096 floats in a
        // row of the 1024-wide case. Neighbouring rows therefore start 188 steps apart, and a band
        // written to the wrong row is noticed.
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = -7.25f + 0.125f * static_cast<float>(i % 977);
        const GLuint tex = step->vat_begin(c.w, c.h);
        ASSERT_NE(tex, 0u) << c.w << "x" << c.h;
        for (int first = 0; first < c.h; first += c.band) {
            // The last band may be short: 7 rows in bands of 3 go up as 3, 3 and 1, and 300 rows
            // in bands of 37 as eight full bands and one of 4.
            const int rows = std::min(c.band, c.h - first);
            // The source pointer advances by whole rows of w * 4 floats. For the 3-wide case the
            // second band begins 3 * 3 * 4 = 36 floats in.
            step->vat_rows(tex, c.w, first, rows, texels.data() + static_cast<size_t>(first) * c.w * 4);
        }
        glBindTexture(GL_TEXTURE_2D, tex);
        GLint fmt = 0, tw = 0, th = 0, minf = 0, ws = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
        EXPECT_EQ(fmt, GL_RGBA32F);
        EXPECT_EQ(tw, c.w);
        EXPECT_EQ(th, c.h);
        EXPECT_EQ(minf, GL_NEAREST);
        EXPECT_EQ(ws, GL_CLAMP_TO_EDGE);
        std::vector<float> got(texels.size(), -99.0f);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, got.data());
        EXPECT_TRUE(got == texels) << c.w << "x" << c.h << " in bands of " << c.band;
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &tex);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // A width or height of zero or less yields the name 0, so callers can treat 0 as failure.
    EXPECT_EQ(step->vat_begin(0, 5), 0u);
    EXPECT_EQ(step->vat_begin(5, -1), 0u);
}

// Presence needs both textures and a nonzero frame count. The step is independent of presence:
// values below 1 read as 1, so -4 gives 1, while 3 is returned even when a texture is absent.
TEST(VatAccessors, PresenceAndStepRule) {
    Demo* demo = make_test_demo(1);
    SceneMesh& m = demo->scenes[0].meshes[0];
    struct Case {
        GLuint pos, nrm;
        int32_t count, step;
        bool has;
        int step_read;
    } cases[] = {
        {5, 6, 10, 2, true, 2}, {5, 6, 10, 1, true, 1}, {5, 6, 10, 0, true, 1},
        {5, 6, 10, -4, true, 1}, {0, 6, 10, 3, false, 3}, {5, 0, 10, 3, false, 3},
        {5, 6, 0, 3, false, 3},
    };
    for (const Case& c : cases) {
        m.vat_pos_tex = c.pos;
        m.vat_nrm_tex = c.nrm;
        m.vat_frame_count = c.count;
        m.vat_frame_step = c.step;
        m.vat_frame_start = 7;
        EXPECT_EQ(nivra_mesh_has_vat(0, 0), c.has);
        EXPECT_EQ(nivra_mesh_vat_frame_step(0, 0), c.step_read);
        EXPECT_EQ(nivra_mesh_vat_pos_tex(0, 0), c.pos);
        EXPECT_EQ(nivra_mesh_vat_nrm_tex(0, 0), c.nrm);
        EXPECT_EQ(nivra_mesh_vat_frame_count(0, 0), c.count);
        EXPECT_EQ(nivra_mesh_vat_frame_start(0, 0), 7);
    }
    // Bad indices read the defaults.
    for (int bad : {-1, 1, 99}) {
        // Index 1 is the first past the end. The step's default is 1, unlike the zeros of the
        // other getters, matching the lowest step they ever report.
        EXPECT_FALSE(nivra_mesh_has_vat(0, bad));
        EXPECT_EQ(nivra_mesh_vat_pos_tex(bad, 0), 0u);
        EXPECT_EQ(nivra_mesh_vat_nrm_tex(0, bad), 0u);
        EXPECT_EQ(nivra_mesh_vat_frame_start(0, bad), 0);
        EXPECT_EQ(nivra_mesh_vat_frame_count(bad, 0), 0);
        EXPECT_EQ(nivra_mesh_vat_frame_step(0, bad), 1);
    }
    // Names 5 and 6 were never generated here, so they are cleared before the demo is freed to
    // leave its teardown no texture to act on.
    m.vat_pos_tex = m.vat_nrm_tex = 0;
    free_test_demo(demo);
    EXPECT_EQ(nivra_mesh_vat_frame_step(0, 0), 1);  // no demo bound
}
