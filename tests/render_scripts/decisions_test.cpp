// Choices the frame driver makes where the pipeline leaves room: when the
// point-shadow term is on, and the background of an orthographic camera.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render_scripts/render_fixture.h"

namespace {

int mesh_uniform_i(const char* name) {
    const GLuint prog = GLuint(rs_num("(function() local s = require('gl').shaders "
                                      "return s.mesh_tess ~= 0 and s.mesh_tess or s.mesh end)()"));
    GLint v = -7;
    glGetUniformiv(prog, glGetUniformLocation(prog, name), &v);
    return v;
}

DwDemo lit_demo(int lights) {
    DwDemo d = rs_cube_demo();
    for (int i = 0; i < lights; ++i) {
        DwLight l;
        l.track.keys = {dw_key(0, float(i), 2, -2)};
        l.colors = {{5, 5, 5}};
        d.scenes[0].lights.push_back(l);
    }
    return d;
}

}  // namespace

// The term is on exactly when this frame rendered the cube faces of every
// light the shader loops over.
TEST(FrameDecisions, PointShadowTermFollowsThePass) {
    ASSERT_TRUE(rs_scripts());
    {
        LoadedDemo demo(lit_demo(2));
        ASSERT_TRUE(demo.ok());
        ASSERT_TRUE(rs_render(10.0f, 160, 90));
        EXPECT_EQ(mesh_uniform_i("u_light_count"), 2);
        EXPECT_EQ(mesh_uniform_i("u_shadows_enabled"), 1);
        // Without the shadow resources the pass is skipped and the term off.
        ASSERT_EQ(rs_run("require('gl').res.shadows_ok = false"), "");
        ASSERT_TRUE(rs_render(11.0f, 160, 90));
        EXPECT_EQ(mesh_uniform_i("u_shadows_enabled"), 0);
        ASSERT_EQ(rs_run("require('gl').res.shadows_ok = true"), "");
        ASSERT_TRUE(rs_render(12.0f, 160, 90));
        EXPECT_EQ(mesh_uniform_i("u_shadows_enabled"), 1);
    }
    {
        LoadedDemo demo(lit_demo(0));
        ASSERT_TRUE(demo.ok());
        ASSERT_TRUE(rs_render(10.0f, 160, 90));
        EXPECT_EQ(mesh_uniform_i("u_light_count"), 0);
        EXPECT_EQ(mesh_uniform_i("u_shadows_enabled"), 0);
    }
    EXPECT_EQ(rs_eval("require('gl').check_error('shadow term')"), "0");
}

// An orthographic camera's "field of view" is its height. The background
// is drawn with the rays of a 60-degree perspective camera of the same
// orientation, and its motion vectors use the matching previous
// projection, so a still camera gives finite, sub-pixel background motion.
TEST(FrameDecisions, OrthographicBackgroundUsesASixtyDegreeCamera) {
    ASSERT_TRUE(rs_scripts());
    DwDemo d = rs_rich_demo();
    d.scenes[0].ortho = 1;
    d.scenes[0].fov = 8.0f;
    d.scenes[0].fov_keys.clear();
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_run("require('gl').check_error('before')"), "");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rs_render(10.0f + float(i), 160, 90));
    EXPECT_EQ(rs_eval("require('gl').check_error('ortho frame')"), "0");

    const GLuint env = GLuint(rs_num("require('gl').shaders.env"));
    float fov = 0.0f;
    glGetUniformfv(env, glGetUniformLocation(env, "u_fov"), &fov);
    EXPECT_NEAR(fov, std::acos(-1.0) / 3.0, 1e-6);

    // Background pixel (top left, above the floor): velocity finite and no
    // larger than the jitter change of one frame (one internal pixel).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(rs_num("require('gl').res.hdr_fbo")));
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    float vel[2] = {NAN, NAN};
    glReadPixels(4, 85, 1, 1, GL_RG, GL_FLOAT, vel);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    float col[4] = {NAN, NAN, NAN, NAN};
    glReadPixels(4, 85, 1, 1, GL_RGBA, GL_FLOAT, col);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ASSERT_TRUE(std::isfinite(vel[0]) && std::isfinite(vel[1])) << vel[0] << " " << vel[1];
    EXPECT_LE(std::fabs(vel[0]), 1.0f / 160.0f);
    EXPECT_LE(std::fabs(vel[1]), 1.0f / 90.0f);
    EXPECT_TRUE(std::isfinite(col[0]));
    EXPECT_GT(col[0], 0.05f);  // the sky, not the cleared black
}

// The scene probe of a scene with bounce light: lights that move have it
// made again at most every few frames while playing forward; a jump back, a
// tuning change on a paused frame and a reloaded demo make it at once.
TEST(FrameDecisions, BounceProbeFollowsMovingLightsAtMostEveryFewFrames) {
    ASSERT_TRUE(rs_scripts());
    DwDemo d = rs_rich_demo();
    DwScene& s = d.scenes[0];
    s.lights[0].track.keys = {dw_key(0, 2, 2, -3), dw_key(100, -2, 2, -3)};
    s.scalars.push_back({"bounce_light", {{0, 1.0f}}});
    const int every = int(rs_num("require('probe').REMAKE_FRAMES"));
    ASSERT_GT(every, 1);
    auto makes = [] { return int(rs_num("require('probe').makes()")); };
    {
        LoadedDemo demo(d);
        ASSERT_TRUE(demo.ok());
        const int first = makes();
        for (int f = 10; f <= 10 + 2 * every; ++f) ASSERT_TRUE(rs_render(float(f), 160, 90));
        EXPECT_EQ(makes() - first, 3);  // at 10, 10 + every and 10 + 2 * every
        ASSERT_TRUE(rs_render(12.0f, 160, 90));
        EXPECT_EQ(makes() - first, 4);
        ASSERT_TRUE(rs_render(12.0f, 160, 90));  // the same frame: kept
        EXPECT_EQ(makes() - first, 4);
        ASSERT_EQ(rs_run("local p = require('params') p.values[p.INDEX.ibl_diffuse] = 0.5"), "");
        ASSERT_TRUE(rs_render(12.0f, 160, 90));
        EXPECT_EQ(makes() - first, 5);
        ASSERT_EQ(rs_run("local p = require('params') p.reset()"), "");
        ASSERT_TRUE(rs_render(12.0f, 160, 90));
        EXPECT_EQ(makes() - first, 6);
    }
    {
        // The same demo loaded again, at the same frame.
        LoadedDemo demo(d);
        ASSERT_TRUE(demo.ok());
        const int first = makes();
        ASSERT_TRUE(rs_render(12.0f, 160, 90));
        EXPECT_EQ(makes() - first, 1);
    }
    // Still lights: made once however far it plays.
    s.lights[0].track.keys = {dw_key(0, 2, 2, -3)};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    const int first = makes();
    for (int f = 10; f <= 30; ++f) ASSERT_TRUE(rs_render(float(f), 160, 90));
    EXPECT_EQ(makes() - first, 1);
    EXPECT_EQ(rs_eval("require('gl').check_error('bounce probe')"), "0");
}
