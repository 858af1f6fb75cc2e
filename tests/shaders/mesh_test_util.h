// The mesh program set up as the frame driver leaves it for one draw, over
// a 15x15 float target whose centre pixel sits exactly on the world origin.
#pragma once

#include "shader_fixture.h"
#include "shading_reference.h"
#include "support/gl_context.h"

namespace shader_test {

const int MESH_TARGET = 15;

class MeshProgram : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(test_gl_context());
        prog_ = program("mesh.vert", "mesh.frag");
        ASSERT_NE(prog_, 0u);
        target_.create(MESH_TARGET, MESH_TARGET);
        reset_uniforms(prog_);
    }
    void TearDown() override {
        target_.destroy();
        glDeleteProgram(prog_);
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Identity view and projection, camera at (0, 0, 5), no lights, no
    // environment, neutral tuning parameters.
    static void reset_uniforms(GLuint prog) {
        float id[16];
        identity(id);
        set_mat4(prog, "u_view", id);
        set_mat4(prog, "u_proj", id);
        set_mat4(prog, "u_prev_vp", id);
        set_vec3(prog, "u_cam_pos", 0, 0, 5);
        set_int(prog, "u_light_count", 0);
        set_int(prog, "u_has_env", 0);
        set_float(prog, "u_param_diffuse", 1);
        set_float(prog, "u_param_specular", 1);
        set_float(prog, "u_param_roughness_bias", 0);
        set_float(prog, "u_param_f0_scale", 1);
        set_float(prog, "u_specular_level", 0.5f);
        set_float(prog, "u_metallic", 0);
        set_float(prog, "u_roughness", 0.5f);
        set_float(prog, "u_env_strength", 1);
        set_float(prog, "u_env_prefilter_max_lod", 0);
        set_vec3(prog, "u_env_light_transform", 0, 0, 0);
        set_vec2(prog, "u_screen_size", MESH_TARGET, MESH_TARGET);
        set_vec3(prog, "u_sun_dir", 0, 0, -1);
        const char* zero_ints[] = {"u_has_texture", "u_has_normal_map", "u_normal_map_space",
                                   "u_has_metallic_tex", "u_has_roughness_tex", "u_reflection_normal",
                                   "u_uv_mode", "u_triplanar", "u_use_sh", "u_shadows_enabled",
                                   "u_dir_shadow_enabled", "u_ssao_enabled", "u_has_vat"};
        for (const char* n : zero_ints) set_int(prog, n, 0);
    }

    GLuint keep(GLuint tex) {
        textures_.push_back(tex);
        return tex;
    }

    // A 2 x 2 quad at z = 0 (covering the whole target) with the given
    // vertex normal, colour and model matrix.
    void draw_quad(V3 normal, const float color[4], const float* model = nullptr) {
        float id[16];
        identity(id);
        Mesh m = quad_mesh(2, {instance_at(model ? model : id, color)});
        std::vector<Vertex> verts;
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        Vertex* v = static_cast<Vertex*>(glMapBuffer(GL_ARRAY_BUFFER, GL_READ_WRITE));
        for (int i = 0; i < 4; ++i) {
            v[i].normal[0] = static_cast<float>(normal.x);
            v[i].normal[1] = static_cast<float>(normal.y);
            v[i].normal[2] = static_cast<float>(normal.z);
        }
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        draw_mesh(m);
        m.destroy();
    }

    void draw_mesh(const Mesh& m, const float clear[4] = nullptr) {
        target_.begin(clear);
        bind_mesh_defaults(prog_);
        bind_extra_();
        glUseProgram(prog_);
        m.draw();
        glUseProgram(0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    // World position of a pixel centre on the z = 0 quad.
    static V3 world_at(int x, int y) {
        return v3((x + 0.5) / MESH_TARGET * 2 - 1, (y + 0.5) / MESH_TARGET * 2 - 1, 0);
    }

    void expect_pixel(int x, int y, V3 want, double tol, const std::string& what) {
        const std::vector<float> px = target_.color_at(x, y);
        EXPECT_NEAR(px[0], want.x, tol) << what << " at " << x << "," << y;
        EXPECT_NEAR(px[1], want.y, tol) << what << " at " << x << "," << y;
        EXPECT_NEAR(px[2], want.z, tol) << what << " at " << x << "," << y;
    }

    // Textures a test binds after the defaults: unit and target per entry.
    struct Bound {
        int unit;
        GLenum target;
        GLuint tex;
    };
    std::vector<Bound> extra_;
    void bind_extra_() {
        for (const Bound& b : extra_) {
            glActiveTexture(GL_TEXTURE0 + b.unit);
            glBindTexture(b.target, b.tex);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    GLuint prog_ = 0;
    Target target_;
    std::vector<GLuint> textures_;
};

}  // namespace shader_test
