// The mesh vertex stages: vertex-animation rows, motion vectors and the
// tessellated program at level 1.
#include <cmath>

#include "mesh_test_util.h"
#include "nivra_api/nivra_api.h"

using namespace shader_test;

namespace {

const float WHITE[4] = {1, 1, 1, 1};
const int VAT_ROWS = 4;

// Row r of the test's VAT: every vertex moves by (0.02 r, 0, 0) and takes
// the normal ROW_NORMALS[r].
V3 row_normal(int r) {
    const V3 n[VAT_ROWS] = {v3(0, 0, 1), v3(1, 0, 1), v3(0, 1, 1), v3(-1, -1, 1)};
    return normalize(n[r]);
}
double row_offset(int r) { return 0.02 * r; }

}  // namespace

class MeshGeometry : public MeshProgram {};

TEST_F(MeshGeometry, VatRowsFollowTheFrame) {
    std::vector<float> pos, nrm;
    for (int r = 0; r < VAT_ROWS; ++r)
        for (int v = 0; v < 4; ++v) {
            pos.insert(pos.end(), {(float)row_offset(r), 0, 0, 0});
            const V3 n = row_normal(r);
            nrm.insert(nrm.end(), {(float)(n.x * 0.5 + 0.5), (float)(n.y * 0.5 + 0.5), (float)(n.z * 0.5 + 0.5), 1});
        }
    extra_ = {{4, GL_TEXTURE_2D, keep(float_texture(4, VAT_ROWS, pos))},
              {5, GL_TEXTURE_2D, keep(float_texture(4, VAT_ROWS, nrm))}};
    set_int(prog_, "u_has_vat", 1);
    const struct {
        float frame, start, count, step;
        int row0, row1;
        double t;
    } cases[] = {
        {5, 10, 4, 1, 0, 0, 0.0},     // before the first row
        {10, 10, 4, 1, 0, 1, 0.0},    // on row 0
        {11.25f, 10, 4, 1, 1, 2, 0.25},
        {20, 10, 4, 1, 3, 3, 0.0},    // past the last row
        {13, 10, 4, 1, 3, 3, 0.0},    // exactly on the last row
        {12, 10, 1, 1, 0, 0, 0.0},    // a single row
        {12, 10, 4, 2, 1, 2, 0.0},    // two frames per row
        {13, 10, 4, 2, 1, 2, 0.5},
    };
    for (const auto& c : cases) {
        set_float(prog_, "u_vat_frame", c.frame);
        set_float(prog_, "u_vat_frame_start", c.start);
        set_float(prog_, "u_vat_frame_count", c.count);
        set_float(prog_, "u_vat_frame_step", c.step);
        draw_quad(v3(0, 0, 1), WHITE);
        const V3 n = normalize(row_normal(c.row0) * (1 - c.t) + row_normal(c.row1) * c.t);
        const std::string what = "frame " + std::to_string(c.frame) + " step " + std::to_string(c.step);
        expect_pixel(7, 7, fallback(splat(1), n), 1e-4, what);
        // The previous position is the rest pose, so the velocity shows the
        // VAT offset: half of it in UV units under the identity projection.
        const double dx = row_offset(c.row0) * (1 - c.t) + row_offset(c.row1) * c.t;
        const std::vector<float> vel = target_.velocity_at(7, 7);
        EXPECT_NEAR(vel[0], dx * 0.5, 1e-5) << what;
        EXPECT_NEAR(vel[1], 0.0, 1e-6) << what;
    }
    // Switched off, the rest pose and normal come back.
    set_int(prog_, "u_has_vat", 0);
    draw_quad(v3(0, 0, 1), WHITE);
    expect_pixel(7, 7, fallback(splat(1), v3(0, 0, 1)), 1e-5, "no vat");
    EXPECT_NEAR(target_.velocity_at(7, 7)[0], 0.0, 1e-7);
}

TEST_F(MeshGeometry, VelocityIsCurrentMinusPreviousScreenPosition) {
    float view[16], proj[16], vp[16];
    const float eye[3] = {1, -4, 3}, centre[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    nivra_mat4_look_at(view, eye, centre, up);
    nivra_mat4_perspective(proj, 0.9f, 1.0f, 0.1f, 50.0f);
    nivra_mat4_multiply(vp, proj, view);
    set_mat4(prog_, "u_view", view);
    set_mat4(prog_, "u_proj", proj);
    set_mat4(prog_, "u_prev_vp", vp);
    set_vec3(prog_, "u_cam_pos", eye[0], eye[1], eye[2]);
    const float model[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1};
    Instance same = instance_at(model, WHITE);
    Mesh m = quad_mesh(3, {same});
    draw_mesh(m);
    m.destroy();
    for (int y = 2; y < MESH_TARGET; y += 4)
        for (int x = 2; x < MESH_TARGET; x += 4) {
            const std::vector<float> vel = target_.velocity_at(x, y);
            EXPECT_NEAR(vel[0], 0.0, 2e-6) << x << "," << y;
            EXPECT_NEAR(vel[1], 0.0, 2e-6) << x << "," << y;
        }

    // Under the identity camera a previous pose 0.1 to the left and 0.2 down
    // moves every pixel by half that in UV units.
    float id[16];
    identity(id);
    set_mat4(prog_, "u_view", id);
    set_mat4(prog_, "u_proj", id);
    set_mat4(prog_, "u_prev_vp", id);
    Instance moved = instance_at(id, WHITE);
    moved.prev_rows[3] = -0.1f;
    moved.prev_rows[7] = -0.2f;
    Mesh q = quad_mesh(2, {moved});
    draw_mesh(q);
    q.destroy();
    const std::vector<float> vel = target_.velocity_at(4, 9);
    EXPECT_NEAR(vel[0], 0.05, 1e-6);
    EXPECT_NEAR(vel[1], 0.1, 1e-6);
}

// At level 1 the PN patch evaluates only its corners: the same triangles,
// depths and (for flat corner normals) colours as the plain program.
TEST_F(MeshGeometry, TessellationLevelOneReproducesTheTriangles) {
    GLuint tess = program_tess("mesh_tess.vert", "mesh_tess.tcs", "mesh_tess.tes", "mesh.frag");
    ASSERT_NE(tess, 0u);
    reset_uniforms(tess);
    set_float(tess, "u_tess_level", 1.0f);
    EXPECT_EQ(glGetUniformLocation(prog_, "u_tess_level"), -1);
    float view[16], proj[16], vp[16];
    const float eye[3] = {0.3f, -1, 3.2f}, centre[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    nivra_mat4_look_at(view, eye, centre, up);
    nivra_mat4_perspective(proj, 1.0f, 1.0f, 0.1f, 20.0f);
    nivra_mat4_multiply(vp, proj, view);
    for (GLuint p : {prog_, tess}) {
        set_mat4(p, "u_view", view);
        set_mat4(p, "u_proj", proj);
        set_mat4(p, "u_prev_vp", vp);
        set_vec3(p, "u_cam_pos", eye[0], eye[1], eye[2]);
    }
    // Two non-planar triangles, first with flat corner normals (which must
    // shade identically), then with curved ones (same coverage and depth).
    std::vector<Vertex> verts = {
        {{-1, -1, 0}, {0, 0, 1}, {0, 0}, 0, {1, 0, 0, 1}},
        {{1, -1, 0.3f}, {0, 0, 1}, {1, 0}, 1, {1, 0, 0, 1}},
        {{0, 0.2f, 0}, {0, 0, 1}, {0.5f, 1}, 2, {1, 0, 0, 1}},
        {{-1, 0.4f, 0.2f}, {0, 0, 1}, {0, 1}, 3, {1, 0, 0, 1}},
        {{0.2f, 1.2f, -0.3f}, {0, 0, 1}, {1, 1}, 4, {1, 0, 0, 1}},
    };
    float id[16];
    identity(id);
    // A planar patch with its face normal at every corner stays planar at
    // any level, so level 3 must match too.
    const V3 e1 = v3(2, 0, 0.3), e2 = v3(1, 1.2, 0);
    const V3 face = normalize(v3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x));
    std::vector<Vertex> planar(verts.begin(), verts.begin() + 3);
    for (Vertex& v : planar) {
        v.normal[0] = (float)face.x;
        v.normal[1] = (float)face.y;
        v.normal[2] = (float)face.z;
    }
    {
        set_float(tess, "u_tess_level", 3.0f);
        Mesh m;
        m.create(planar, {0, 1, 2}, {instance_at(id, WHITE)});
        std::vector<float> depth[2];
        for (int k = 0; k < 2; ++k) {
            target_.begin();
            bind_mesh_defaults(k ? tess : prog_);
            glUseProgram(k ? tess : prog_);
            k ? m.draw_patches() : m.draw();
            glUseProgram(0);
            depth[k].resize(MESH_TARGET * MESH_TARGET);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
            glReadPixels(0, 0, MESH_TARGET, MESH_TARGET, GL_DEPTH_COMPONENT, GL_FLOAT, depth[k].data());
        }
        m.destroy();
        for (int i = 0; i < MESH_TARGET * MESH_TARGET; ++i)
            if (depth[0][i] < 1.0f && depth[1][i] < 1.0f) {
                EXPECT_NEAR(depth[0][i], depth[1][i], 2e-6) << "level 3 at " << i;
            }
        set_float(tess, "u_tess_level", 1.0f);
    }
    for (bool curved : {false, true}) {
        if (curved) {
            verts[0].normal[0] = 0.4f;
            verts[3].normal[0] = -0.5f;
            verts[4].normal[1] = 0.6f;
        }
        Mesh m;
        m.create(verts, {0, 1, 2, 2, 4, 3}, {instance_at(id, WHITE)});
        std::vector<float> depth[2], color[2];
        for (int k = 0; k < 2; ++k) {
            target_.begin();
            bind_mesh_defaults(k ? tess : prog_);
            glUseProgram(k ? tess : prog_);
            k ? m.draw_patches() : m.draw();
            glUseProgram(0);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
            depth[k].resize(MESH_TARGET * MESH_TARGET);
            color[k].resize(MESH_TARGET * MESH_TARGET * 4);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
            glReadPixels(0, 0, MESH_TARGET, MESH_TARGET, GL_DEPTH_COMPONENT, GL_FLOAT, depth[k].data());
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glReadPixels(0, 0, MESH_TARGET, MESH_TARGET, GL_RGBA, GL_FLOAT, color[k].data());
        }
        m.destroy();
        int covered = 0;
        for (int i = 0; i < MESH_TARGET * MESH_TARGET; ++i) {
            EXPECT_NEAR(depth[0][i], depth[1][i], 1e-6) << "pixel " << i << " curved " << curved;
            EXPECT_NEAR(color[0][i * 4 + 3], color[1][i * 4 + 3], 1e-6) << "coverage at " << i;
            if (depth[0][i] < 1.0f) ++covered;
            if (!curved) {
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(color[0][i * 4 + ch], color[1][i * 4 + ch], 1e-5);
            }
        }
        EXPECT_GT(covered, 25);
    }
    glDeleteProgram(tess);
}
