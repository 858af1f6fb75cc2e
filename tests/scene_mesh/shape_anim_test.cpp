// Shape-animated draws: key choice, the blend into the draw's own buffers,
// the per-draw cache and the previous-frame shape, read back from the GPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "geom_fixture.h"
#include "nivra_api/api_geom.h"
#include "scene_mesh/geometry_upload.h"
#include "scene_mesh/shape_anim.h"

namespace {

// Pool keys of one test, released with it.
class ShapeAnim : public testing::Test {
   protected:
    void SetUp() override { demo_ = make_test_demo(1); }
    void TearDown() override {
        free_test_demo(demo_);
        for (GeomKey& k : pool_) {
            mesh_delete_key_gl(&k);
            free(k.cpu_vertices);
        }
    }

    // A key of v vertices whose float k of vertex j is j + shift * (k + 1),
    // with a CPU copy when `cpu`; two triangles of indices.
    GeomKey make_key(int frame, int v, float shift, bool cpu) {
        std::vector<float> verts(static_cast<size_t>(v) * 8);
        for (int j = 0; j < v; ++j) {
            for (int k = 0; k < 8; ++k) verts[8 * j + k] = static_cast<float>(j) + shift * (k + 1);
        }
        const uint32_t idx[] = {0, 1, 2, 2, 1, 0};
        GeomKey key = {};
        key.frame = frame;
        mesh_upload_geometry_key(&key, verts.data(), v, idx, 6, 8);
        if (cpu) {
            key.cpu_vertices = static_cast<float*>(malloc(verts.size() * sizeof(float)));
            std::copy(verts.begin(), verts.end(), key.cpu_vertices);
            key.cpu_vertex_count = v;
        }
        pool_.push_back(key);
        return key;
    }

    SceneMesh& mesh() { return demo_->scenes[0].meshes[0]; }
    void bind(const std::vector<GeomKey>& keys) { bind_keys(&mesh(), keys.data(), static_cast<int>(keys.size())); }

    // Float k of vertex j expected in a 13-float buffer holding the shape
    // with the given per-float shift.
    static void expect_shape(const std::vector<float>& buf, int v, float shift, const char* what) {
        for (int j = 0; j < v; ++j) {
            for (int k = 0; k < 8; ++k) {
                ASSERT_FLOAT_EQ(buf[13 * j + k], static_cast<float>(j) + shift * (k + 1))
                    << what << " vertex " << j << " float " << k;
            }
            ASSERT_EQ(buf[13 * j + 8], static_cast<float>(j)) << what;
            ASSERT_EQ(buf[13 * j + 9], 1.0f) << what;
            ASSERT_EQ(buf[13 * j + 10], 0.0f) << what;
            ASSERT_EQ(buf[13 * j + 11], 0.0f) << what;
            ASSERT_EQ(buf[13 * j + 12], 1.0f) << what;
        }
    }

    Demo* demo_ = nullptr;
    std::vector<GeomKey> pool_;
};

}  // namespace

TEST_F(ShapeAnim, BlendsBetweenKeysAndHoldsTheEnds) {
    const int v = 4;
    const GeomKey a = make_key(10, v, 0.0f, true);
    const GeomKey b = make_key(20, v, 2.0f, true);
    bind({a, b});
    EXPECT_EQ(nivra_mesh_has_geom_keys(0, 0), 1);

    int ic = -1;
    const GLuint vao = nivra_mesh_geom(0, 0, 15.5f, &ic);
    const BlendCache& c = mesh().blend;
    ASSERT_NE(c.vao, 0u);
    EXPECT_EQ(vao, c.vao);
    EXPECT_NE(vao, a.vao);
    EXPECT_EQ(ic, a.index_count);
    EXPECT_EQ(c.key.frame, 15);
    EXPECT_EQ(c.key.ebo, a.ebo);
    EXPECT_EQ(c.key.vbo, c.vbo_cur);
    // t = 0.55: float k of vertex j = j + 1.1 (k + 1); previous = current.
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_cur, 13 * v), v, 1.1f, "current");
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_prev, 13 * v), v, 1.1f, "previous");
    glBindVertexArray(c.vao);
    GLint ebo = 0, loc5_buf = 0, loc0_buf = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ebo);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &loc0_buf);
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &loc5_buf);
    glBindVertexArray(0);
    EXPECT_EQ(static_cast<GLuint>(ebo), a.ebo);
    EXPECT_EQ(static_cast<GLuint>(loc0_buf), c.vbo_cur);
    EXPECT_EQ(static_cast<GLuint>(loc5_buf), c.vbo_prev);

    struct Case {
        float frame;
        GLuint vao;
    } stored[] = {{10.0f, a.vao}, {5.0f, a.vao}, {-3.0f, a.vao}, {20.0f, b.vao}, {20.5f, b.vao},
                  {1000.0f, b.vao}};
    for (const Case& s : stored) {
        ic = -1;
        EXPECT_EQ(nivra_mesh_geom(0, 0, s.frame, &ic), s.vao) << s.frame;
        EXPECT_EQ(ic, 6) << s.frame;
    }
    EXPECT_EQ(nivra_mesh_geom(0, 0, 12.0f, nullptr), c.vao);  // null out_ic is fine
}

TEST_F(ShapeAnim, KeysThatCannotBlendShowTheEarlierKey) {
    struct Case {
        int va, vb;
        bool cpu_a, cpu_b;
        const char* what;
    } cases[] = {
        {4, 5, true, true, "different vertex counts"},
        {4, 4, false, true, "earlier key without CPU copy"},
        {4, 4, true, false, "later key without CPU copy"},
        {0, 0, true, true, "empty keys"},
    };
    for (const Case& k : cases) {
        const GeomKey a = make_key(10, k.va, 0.0f, k.cpu_a);
        const GeomKey b = make_key(20, k.vb, 2.0f, k.cpu_b);
        bind({a, b});
        mesh().blend = BlendCache{};
        EXPECT_EQ(nivra_mesh_geom(0, 0, 15.0f, nullptr), a.vao) << k.what;
        EXPECT_EQ(nivra_mesh_geom(0, 0, 19.99f, nullptr), a.vao) << k.what;
        EXPECT_EQ(nivra_mesh_geom(0, 0, 20.0f, nullptr), b.vao) << k.what;
        EXPECT_EQ(mesh().blend.vao, 0u) << k.what;
        // Never blended: no previous-frame buffer to write.
        EXPECT_FALSE(mesh_upload_prev_geom_key(&mesh(), 15.0f)) << k.what;
    }
}

TEST_F(ShapeAnim, RepeatedFrameBlendsOnce) {
    const int v = 3;
    bind({make_key(10, v, 0.0f, true), make_key(20, v, 2.0f, true)});
    const GLuint vao = nivra_mesh_geom(0, 0, 15.0f, nullptr);
    const BlendCache& c = mesh().blend;
    // Scribble over the blend; a repeat of the frame must not upload again.
    const std::vector<float> junk(13 * v, -7.0f);
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo_cur);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(junk.size() * 4), junk.data());
    EXPECT_EQ(nivra_mesh_geom(0, 0, 15.0f, nullptr), vao);
    EXPECT_EQ(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_cur, 13 * v), junk);
    // Another frame blends again, in the same buffers.
    EXPECT_EQ(nivra_mesh_geom(0, 0, 15.5f, nullptr), vao);
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_cur, 13 * v), v, 1.1f, "reblend");
}

TEST_F(ShapeAnim, PreviousFrameShape) {
    const int v = 5;
    const GeomKey a = make_key(10, v, 0.0f, true);
    const GeomKey b = make_key(20, v, 2.0f, true);
    bind({a, b});
    // Stored keys only so far: nothing to write.
    nivra_mesh_geom(0, 0, 10.0f, nullptr);
    EXPECT_FALSE(mesh_upload_prev_geom_key(&mesh(), 15.0f));
    nivra_mesh_upload_prev_geom(0, 0, 15.0f);
    EXPECT_EQ(mesh().blend.vao, 0u);

    nivra_mesh_geom(0, 0, 15.0f, nullptr);
    const BlendCache& c = mesh().blend;
    struct Case {
        float prev;
        float shift;  // the shape expected in the previous buffer
    } cases[] = {{5.0f, 0.0f}, {10.0f, 0.0f}, {12.5f, 0.5f}, {19.0f, 1.8f}, {20.0f, 2.0f}, {30.0f, 2.0f}};
    for (const Case& k : cases) {
        EXPECT_TRUE(mesh_upload_prev_geom_key(&mesh(), k.prev)) << k.prev;
        expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_prev, 13 * v), v, k.shift, "previous");
    }
    // The exported form does the same; the current shape stays untouched.
    nivra_mesh_upload_prev_geom(0, 0, 5.0f);
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_prev, 13 * v), v, 0.0f, "exported");
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_cur, 13 * v), v, 1.0f, "current");
    // A repeated frame keeps whatever the last previous upload wrote.
    nivra_mesh_geom(0, 0, 15.0f, nullptr);
    expect_shape(read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_prev, 13 * v), v, 0.0f, "kept");
}

TEST_F(ShapeAnim, PreviousFrameNeedsCopiesThatFit) {
    // Keys 0/1 blend (4 vertices); key 2 has no copy; keys 3/4 are larger than
    // the buffers made for the first blend.
    bind({make_key(10, 4, 0.0f, true), make_key(20, 4, 2.0f, true), make_key(30, 4, 0.0f, false),
          make_key(40, 2000, 0.0f, true), make_key(50, 2000, 1.0f, true)});
    nivra_mesh_geom(0, 0, 15.0f, nullptr);
    ASSERT_EQ(mesh().blend.capacity, 1024);
    struct Case {
        float prev;
        bool wrote;
    } cases[] = {{5.0f, true}, {15.0f, true}, {25.0f, false}, {35.0f, false}, {45.0f, false},
                 {60.0f, false}};
    for (const Case& k : cases) EXPECT_EQ(mesh_upload_prev_geom_key(&mesh(), k.prev), k.wrote) << k.prev;
}

TEST_F(ShapeAnim, BufferCapacityGrowsWithHeadroom) {
    bind({make_key(10, 300, 0.0f, true), make_key(20, 300, 1.0f, true), make_key(30, 600, 0.0f, true),
          make_key(40, 600, 1.0f, true), make_key(50, 1100, 0.0f, true), make_key(60, 1100, 1.0f, true),
          make_key(70, 1300, 0.0f, true), make_key(80, 1300, 1.0f, true)});
    struct Case {
        float frame;
        bool first;  // the draw's first blend (its cache released before)
        int capacity;
    } steps[] = {{15.0f, true, 1024}, {35.0f, true, 1200}, {55.0f, false, 1200}, {75.0f, false, 2600}};
    GLuint last_vbo = 0;
    for (const Case& s : steps) {
        if (s.first) mesh_free_gl(&mesh());
        nivra_mesh_geom(0, 0, s.frame, nullptr);
        const BlendCache& c = mesh().blend;
        EXPECT_EQ(c.capacity, s.capacity) << s.frame;
        EXPECT_EQ(buffer_size(c.vbo_cur), s.capacity * 52) << s.frame;
        EXPECT_EQ(buffer_size(c.vbo_prev), s.capacity * 52) << s.frame;
        if (!s.first && s.capacity == 1200) {
            EXPECT_EQ(c.vbo_cur, last_vbo) << "1100 reuses";
        }
        last_vbo = c.vbo_cur;
    }
    // The largest blend landed whole: t = 0.5 between shifts 0 and 1.
    const BlendCache& c = mesh().blend;
    const std::vector<float> buf = read_buffer_floats(GL_ARRAY_BUFFER, c.vbo_cur, 13 * 1300);
    EXPECT_FLOAT_EQ(buf[13 * 1299], 1299.5f);
    EXPECT_FLOAT_EQ(buf[13 * 1299 + 8], 1299.0f);
}

TEST_F(ShapeAnim, NoGeometryOrBadIndexReadsZero) {
    struct Case {
        int si, mi;
    } cases[] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const Case& k : cases) {
        int ic = 5;
        EXPECT_EQ(nivra_mesh_geom(k.si, k.mi, 1.0f, &ic), 0u);
        EXPECT_EQ(ic, 0);
        EXPECT_EQ(nivra_mesh_has_geom_keys(k.si, k.mi), 0);
        nivra_mesh_upload_prev_geom(k.si, k.mi, 1.0f);
    }
    // A single submesh is geometry but not shape animation.
    bind({make_key(0, 3, 0.0f, false)});
    int ic = 0;
    EXPECT_EQ(nivra_mesh_geom(0, 0, 50.0f, &ic), pool_[0].vao);
    EXPECT_EQ(ic, 6);
    EXPECT_EQ(nivra_mesh_has_geom_keys(0, 0), 0);
}
