// The shared instance buffer and the instanced depth renderer, observed on
// the GPU: a capturing program records, for every triangle drawn, the model
// translation its instance read, its gl_InstanceID and the VAT uniforms of
// its draw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "geom_fixture.h"
#include "nivra_api/api_geom.h"
#include "nivra_api/nivra_api.h"
#include "scene_mesh/geometry_upload.h"
#include "scene_mesh/instance_buffer.h"
#include "scene_vat/vat_upload.h"
#include "shader/shader_include.h"

namespace {

// The mesh programs' own vertex inputs, spliced in as the host splices them.
const char* const CAPTURE_VS = R"(#version 420 core
#include "mesh_inputs.glsl"
out vec4 tf_inst;
out vec4 tf_vat;
void main() {
    float texel = 0.0;
    if (u_has_vat == 1) {
        texel = texelFetch(u_vat_pos_tex, ivec2(0), 0).x + 1000.0 * texelFetch(u_vat_normal_tex, ivec2(0), 0).w;
    }
    tf_inst = vec4(a_inst_model_c3.x, float(gl_InstanceID), float(u_has_vat), u_vat_frame_step);
    tf_vat = vec4(u_vat_frame, u_vat_frame_start, u_vat_frame_count, texel);
    gl_Position = vec4(a_pos, 1.0);
}
)";

// One drawn triangle as the capturing program saw it.
struct Drawn {
    float x;  // model translation x: names the mesh
    int instance_id;
    float has_vat, step, frame, start, count, texel;
};

// Serves shader_resolve_includes as its file reader; the second argument of the callback is
// accepted and ignored.
char* read_shader(const char* path, const char**) { return nivra_read_file(path, nullptr); }

// Builds a program from a vertex shader alone. That is enough because render() discards
// rasterisation and takes its results from transform feedback. Failures are reported with EXPECT,
// so the function always returns a program name for TearDown to delete.
GLuint capture_program() {
    char error[256] = "";
    char* source = shader_resolve_includes(CAPTURE_VS, read_shader, error, sizeof error);
    EXPECT_NE(source, nullptr) << error;
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    // A failed include does not stop the function, so glShaderSource still needs a valid string to
    // read.
    const char* text = source ? source : "";
    glShaderSource(vs, 1, &text, nullptr);
    free(source);
    glCompileShader(vs);
    GLint ok = 0;
    glGetShaderiv(vs, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    const char* varyings[] = {"tf_inst", "tf_vat"};
    // The varyings have to be named before glLinkProgram, which fixes the capture layout.
    // Interleaved, each vertex takes 8 floats: tf_inst in floats 0 to 3, tf_vat in 4 to 7.
    // render() decodes by these offsets.
    glTransformFeedbackVaryings(prog, 2, varyings, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(prog);
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    // The shader stays attached, so GL only marks it here and frees it together with the program.
    glDeleteShader(vs);
    return prog;
}

// Holds the capturing program, its feedback buffer and the primitive query for one test. GL
// objects made by the helpers are collected in pool_ and textures_, since the draws of the demo
// only refer to them.
class DepthRender : public testing::Test {
   protected:
    void SetUp() override {
        prog_ = capture_program();
        glGenBuffers(1, &tf_buf_);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, tf_buf_);
        // Room for 4096 triangles of 3 vertices, 8 floats each at 4 bytes: 393216 bytes. The
        // largest scene here has 300 one-triangle draws.
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 4096 * 3 * 8 * 4, nullptr, GL_STREAM_READ);
        glGenQueries(1, &query_);
    }
    void TearDown() override {
        // The demo goes first, while the keys its draws borrowed still exist; the geometry itself
        // is deleted from pool_ afterwards.
        free_test_demo(demo_);
        for (GeomKey& k : pool_) mesh_delete_key_gl(&k);
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        glDeleteProgram(prog_);
        glDeleteBuffers(1, &tf_buf_);
        glDeleteQueries(1, &query_);
    }

    // A one-triangle geometry of its own vertex array.
    GeomKey triangle() {
        // Each row of 8 floats is position, normal and texture coordinate; the normal is +z at all
        // three corners.
        const float verts[3 * 8] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1};
        const uint32_t idx[] = {0, 1, 2};
        GeomKey key = {};
        mesh_upload_geometry_key(&key, verts, 3, idx, 3, 8);
        // Both the pool and the caller get a copy of the key with the same GL names. The pool's
        // copy is the one that deletes them.
        pool_.push_back(key);
        return key;
    }

    // Scene 0 with n draws; draw i sits at x = 100 + i.
    void make_scene(int n) {
        demo_ = make_test_demo(n);
        for (int i = 0; i < n; ++i) give_translation(&mesh(i), 100.0f + static_cast<float>(i));
    }
    SceneMesh& mesh(int i) { return demo_->scenes[0].meshes[i]; }

    // Makes a 1x1 texture, so the shader's fetch at texel (0, 0) reads exactly these values. x is
    // looked at in position textures, alpha in normal textures.
    GLuint vat_texture(float x, float alpha) {
        const float texel[4] = {x, 0.0f, 0.0f, alpha};
        GLuint t = 0;
        vat_upload_rgba32f(&t, 1, 1, texel);
        textures_.push_back(t);
        return t;
    }

    // Runs the depth renderer under transform feedback; one entry per triangle.
    std::vector<Drawn> render(int si, float frame) {
        // The program must be current before feedback begins, because GL rejects glUseProgram
        // while feedback is active and not paused.
        glUseProgram(prog_);
        glEnable(GL_RASTERIZER_DISCARD);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tf_buf_);
        // This query counts the primitives sent to the feedback stage even if the buffer were too
        // small, so it equals the number captured only while the scene fits in tf_buf_.
        glBeginQuery(GL_PRIMITIVES_GENERATED, query_);
        glBeginTransformFeedback(GL_TRIANGLES);
        nivra_render_meshes_depth(si, prog_, frame);
        glEndTransformFeedback();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glDisable(GL_RASTERIZER_DISCARD);
        GLuint prims = 0;
        // Asking for the result waits until the GPU has finished, so the readback below sees
        // complete data.
        glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &prims);
        // With nothing drawn, prims is 0, raw is empty and the loop below never indexes it.
        const std::vector<float> raw = read_buffer_floats(GL_TRANSFORM_FEEDBACK_BUFFER, tf_buf_, prims * 3 * 8);
        std::vector<Drawn> out;
        for (GLuint p = 0; p < prims; ++p) {
            // A triangle fills 3 * 8 = 24 floats. The captured values are per instance or per
            // draw, so its other two vertices repeat them.
            const float* v = &raw[p * 3 * 8];  // first vertex of the triangle
            out.push_back({v[0], static_cast<int>(v[1]), v[2], v[3], v[4], v[5], v[6], v[7]});
        }
        glUseProgram(0);
        return out;
    }

    // Number of instanced draws: each starts again at gl_InstanceID 0.
    static int draw_count(const std::vector<Drawn>& drawn) {
        // Works only because every geometry here is a single triangle, so each instance yields one
        // entry. Instance numbers 0, 1, 2, 0 therefore mean two draws.
        int n = 0;
        for (const Drawn& d : drawn) n += d.instance_id == 0 ? 1 : 0;
        return n;
    }

    // Stays null until make_scene; free_test_demo accepts null.
    Demo* demo_ = nullptr;
    GLuint prog_ = 0, tf_buf_ = 0, query_ = 0;
    std::vector<GeomKey> pool_;
    std::vector<GLuint> textures_;
};

// Sentinel contents put into the instance buffer before a call that must not
// upload.
std::vector<float> fill_instance_sentinel() {
    // The values run -0.5, -1.5, -2.5 and so on. No model matrix in these tests holds a negative
    // number, so an unwanted upload would show in the first floats.
    std::vector<float> s(64);
    for (size_t i = 0; i < s.size(); ++i) s[i] = -0.5f - static_cast<float>(i);
    nivra_instance_buffer_upload(s.data(), static_cast<int>(s.size() * 4));
    return s;
}

}  // namespace

TEST(InstanceBuffer, CapacityGrowsInStepsAndNeverShrinks) {
    // The buffer name must be obtained first and stay the same through every growth, since each
    // check below uses it.
    const GLuint vbo = nivra_instance_vbo_id();
    ASSERT_NE(vbo, 0u);
    // Holds only if nothing earlier in the process has grown the buffer, so this test depends on
    // running before those with larger uploads.
    ASSERT_EQ(mesh_instance_capacity(), 4096) << "needs the buffer as created";
    EXPECT_EQ(nivra_instance_vbo_id(), vbo);
    // One byte more than 65536, enough for the largest case below.
    std::vector<unsigned char> data(65537);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    struct Case {
        int bytes;
        int64_t capacity;
    } cases[] = {{4096, 4096}, {5000, 65536}, {65536, 65536}, {65537, 131072}, {100, 131072}, {0, 131072}};
    // The cases build on each other: 5000 no longer fits 4096 and moves the capacity to 65536,
    // 65536 fits exactly, 65537 needs 131072, and the small uploads after it leave that capacity
    // alone.
    for (const Case& c : cases) {
        nivra_instance_buffer_upload(data.data(), c.bytes);
        EXPECT_EQ(mesh_instance_capacity(), c.capacity) << c.bytes;
        EXPECT_EQ(buffer_size(vbo), c.capacity) << c.bytes;
        // The upload must leave the buffer bound to GL_ARRAY_BUFFER, and the readback below relies
        // on it. buffer_size does not disturb this, as it binds GL_COPY_READ_BUFFER.
        GLint bound = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), vbo);
        std::vector<unsigned char> back(static_cast<size_t>(c.bytes));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, c.bytes, back.data());
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin())) << c.bytes;
    }
    nivra_instance_buffer_upload(data.data(), -5);  // ignored
    EXPECT_EQ(mesh_instance_capacity(), 131072);
}

// The largest legitimate upload is one record per mesh of the largest scene;
// anything above it leaves the buffer as it was.
TEST(InstanceBuffer, UploadsAboveTheLargestSceneAreRefused) {
    const GLuint vbo = nivra_instance_vbo_id();
    ASSERT_NE(vbo, 0u);
    // A record is 128 bytes, that is 32 floats, the stride the depth tests read back with.
    const int max_bytes = SCENE_MAX_MESHES * 128;
    // The extra byte keeps max_bytes + 1 within the array. The two larger sizes go far beyond it,
    // so the refusal has to come before the data is read.
    std::vector<unsigned char> data(static_cast<size_t>(max_bytes) + 1, 0x5a);
    nivra_instance_buffer_upload(data.data(), max_bytes);
    const int64_t capacity = mesh_instance_capacity();
    EXPECT_GE(capacity, max_bytes);
    // A different fill byte from the accepted upload, so one byte read back tells which of them
    // the buffer holds.
    std::vector<unsigned char> other(data.size(), 0x11);
    testing::internal::CaptureStderr();
    // 2147483647 is the largest int, where rounding up to a capacity in int arithmetic would
    // overflow.
    for (int bytes : {max_bytes + 1, 1 << 30, 2147483647}) {
        nivra_instance_buffer_upload(other.data(), bytes);
        EXPECT_EQ(mesh_instance_capacity(), capacity) << bytes;
        EXPECT_EQ(buffer_size(vbo), capacity) << bytes;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("instance buffer: upload of " + std::to_string(max_bytes + 1) + " bytes refused"),
              std::string::npos)
        << err;
    unsigned char first = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 1, &first);
    EXPECT_EQ(first, 0x5a) << "a refused upload writes nothing";
}

TEST_F(DepthRender, GroupsByVertexArrayWithBases) {
    make_scene(4);
    const GeomKey shared = triangle(), other = triangle();
    // Draws 0 to 2 share one vertex array and draw 3 has its own, so two instanced draws are
    // expected from one upload of four records.
    for (int i = 0; i < 3; ++i) bind_keys(&mesh(i), &shared, 1);
    bind_keys(&mesh(3), &other, 1);

    GLint viewport_before[4], depth_func_before = 0;
    // An unusual viewport and depth function are set first, so that a renderer resetting them to
    // common values would be noticed.
    glViewport(1, 2, 30, 40);
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    glDepthFunc(GL_GEQUAL);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func_before);

    const std::vector<Drawn> drawn = render(0, 5.0f);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(draw_count(drawn), 2);
    const float xs[] = {100, 101, 102, 103};
    const int ids[] = {0, 1, 2, 0};  // mesh 3 read record 3 with instance 0: base 3
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(drawn[i].x, xs[i]) << i;
        EXPECT_EQ(drawn[i].instance_id, ids[i]) << i;
        EXPECT_EQ(drawn[i].has_vat, 0.0f) << i;
    }
    // One upload of four records, the model matrices in floats 0..15.
    const std::vector<float> inst = read_buffer_floats(GL_ARRAY_BUFFER, nivra_instance_vbo_id(), 4 * 32);
    // Record i starts at float 32 * i. Float 12 is the x translation of the column-major matrix,
    // floats 0 and 15 are ones on its diagonal; for draw 3 the translation is at float 108.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(inst[32 * i + 12], xs[i]);
        EXPECT_EQ(inst[32 * i + 0], 1.0f);
        EXPECT_EQ(inst[32 * i + 15], 1.0f);
    }
    // Vertex array 0 at the end; viewport and depth state untouched.
    GLint vao = -1, viewport[4], depth_func = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    EXPECT_EQ(vao, 0);
    EXPECT_TRUE(std::equal(viewport, viewport + 4, viewport_before));
    EXPECT_EQ(depth_func, depth_func_before);
    // Puts back GL's default depth function, because the context is shared by the whole binary.
    glDepthFunc(GL_LESS);
}

TEST_F(DepthRender, VisibilityAndGeometryDecideWhatIsDrawn) {
    make_scene(3);
    const GeomKey tri = triangle();
    GeomKey empty = {};
    // Valid GL objects with no vertices or indices, unlike draw 1, which has no key at all.
    mesh_upload_geometry_key(&empty, nullptr, 0, nullptr, 0, 8);
    pool_.push_back(empty);
    // Draw 0: visible from frame 10 for 5 frames (bit 0 only set);
    // draw 1: no geometry at all; draw 2: an empty geometry.
    bind_keys(&mesh(0), &tri, 1);
    // Heap memory because free_test_demo releases it with free(). One byte covers the five frames.
    mesh(0).vis_bits = static_cast<uint8_t*>(calloc(1, 1));
    mesh(0).vis_bits[0] = 0x01;
    mesh(0).vis_first = 10;
    mesh(0).vis_bit_count = 5;
    bind_keys(&mesh(2), &empty, 1);

    struct Case {
        float frame;
        size_t drawn;
    } cases[] = {{9.9f, 0}, {10.0f, 1}, {10.9f, 1}, {11.0f, 0}, {-0.5f, 0}, {14.0f, 0}, {15.0f, 0}};
    // The frame is rounded down, then vis_first is subtracted to get the bit: 10.9 gives bit 0,
    // which is set, while 11 and 14 give bits 1 and 4, which are clear. Frames 9.9, -0.5 and 15
    // fall outside the range and are hidden too.
    for (const Case& c : cases) {
        // Filled again for each case, since a visible frame overwrites it with a real record.
        const std::vector<float> sentinel = fill_instance_sentinel();
        const std::vector<Drawn> drawn = render(0, c.frame);
        // Draws 1 and 2 have no visibility bits, yet they never add a triangle, so the count is at
        // most 1.
        EXPECT_EQ(drawn.size(), c.drawn) << c.frame;
        if (c.drawn == 0) {
            // Nothing visible: nothing uploaded, the earlier contents stand.
            EXPECT_EQ(read_buffer_floats(GL_ARRAY_BUFFER, nivra_instance_vbo_id(), sentinel.size()), sentinel)
                << c.frame;
        } else {
            EXPECT_EQ(drawn[0].x, 100.0f);
        }
    }
}

TEST_F(DepthRender, VatUniformsComeFromEachGroupsFirstMesh) {
    make_scene(5);
    const GeomKey g0 = triangle(), g1 = triangle(), g2 = triangle();
    // Group 0: draw 0 without VAT, draw 1 with one. Group 1: VAT with step 0.
    // Group 2: VAT with step 3 and its own textures.
    const int group_of[] = {0, 0, 1, 1, 2};
    const GeomKey keys[] = {g0, g1, g2};
    for (int i = 0; i < 5; ++i) bind_keys(&mesh(i), &keys[group_of[i]], 1);
    // The normal texture's alpha is 1, so the shader's texel value is x + 1000: 1005 for x = 5. A
    // missing or swapped normal texture would change the sum.
    auto set_vat = [&](SceneMesh& m, float x, int start, int count, int step) {
        m.vat_pos_tex = vat_texture(x, 0.0f);
        m.vat_nrm_tex = vat_texture(0.0f, 1.0f);
        m.vat_frame_start = start;
        m.vat_frame_count = count;
        m.vat_frame_step = step;
    };
    // Must have no effect: draw 0 leads the group and has no VAT, so draw 1 is drawn without one
    // as well.
    set_vat(mesh(1), 7.0f, 3, 9, 2);
    // Leads group 1, so its start 4, count 20 and x = 5 also apply to draw 3, whose own values
    // differ in every field. Its step of 0 reaches the shader as 1.
    set_vat(mesh(2), 5.0f, 4, 20, 0);
    set_vat(mesh(3), 6.0f, 1, 2, 5);
    set_vat(mesh(4), 8.0f, 2, 30, 3);
    // Starts from unit 0, so that unit 5 being active at the end can only come from the render.
    glActiveTexture(GL_TEXTURE0);

    const std::vector<Drawn> drawn = render(0, 12.5f);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(draw_count(drawn), 3);
    struct Expect {
        float x, has_vat, step, start, count, texel;
    } expect[] = {
        {100, 0, 0, 0, 0, 0},           {101, 0, 0, 0, 0, 0},
        {102, 1, 1.0f, 4, 20, 1005.0f}, {103, 1, 1.0f, 4, 20, 1005.0f},
        {104, 1, 3.0f, 2, 30, 1008.0f},
    };
    for (int i = 0; i < 5; ++i) {
        const Drawn& d = drawn[i];
        const Expect& e = expect[i];
        EXPECT_EQ(d.x, e.x) << i;
        EXPECT_EQ(d.has_vat, e.has_vat) << i;
        // Without a VAT only the flag matters; the other uniforms may hold anything.
        if (e.has_vat == 0.0f) continue;
        EXPECT_EQ(d.step, e.step) << i;
        EXPECT_EQ(d.frame, 12.5f) << i;
        EXPECT_EQ(d.start, e.start) << i;
        EXPECT_EQ(d.count, e.count) << i;
        EXPECT_EQ(d.texel, e.texel) << i;  // position x + 1000 x normal alpha on units 4 and 5
    }
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE5);
    glActiveTexture(GL_TEXTURE0);
    // textures_ deletes these textures, so the draws must not name them any more when
    // free_test_demo hands them to mesh_free_gl.
    for (int i = 1; i < 5; ++i) mesh(i).vat_pos_tex = mesh(i).vat_nrm_tex = 0;
}

TEST_F(DepthRender, AtMost256VertexArrays) {
    make_scene(300);
    for (int i = 0; i < 300; ++i) {
        // A fresh vertex array for every draw, so no two draws can share a group.
        const GeomKey k = triangle();
        bind_keys(&mesh(i), &k, 1);
    }
    const std::vector<Drawn> drawn = render(0, 1.0f);
    ASSERT_EQ(drawn.size(), 256u);
    EXPECT_EQ(draw_count(drawn), 256);
    // The groups kept are those of the first 256 draws in mesh order; draws 256 to 299 are left
    // out.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(drawn[i].x, 100.0f + static_cast<float>(i)) << i;
}

TEST_F(DepthRender, BadArgumentsDoNothing) {
    const std::vector<float> sentinel = fill_instance_sentinel();
    // make_scene has not run yet, and the TearDown of earlier tests unbound their demos.
    EXPECT_TRUE(render(0, 1.0f).empty());  // no demo bound
    make_scene(0);
    EXPECT_TRUE(render(0, 1.0f).empty());  // no meshes
    // The demo has one scene, so index 1 is just past the end and -1 just before the start.
    EXPECT_TRUE(render(1, 1.0f).empty());
    EXPECT_TRUE(render(-1, 1.0f).empty());
    // One check covers all four calls, as the sentinel was written before the first of them.
    EXPECT_EQ(read_buffer_floats(GL_ARRAY_BUFFER, nivra_instance_vbo_id(), sentinel.size()), sentinel);
}
