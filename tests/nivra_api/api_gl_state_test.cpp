// The wrappers' state cache: what GL holds after each wrapper call is what
// the call asked for, whether the call reached GL or the cache knew it was
// set; deletions and the host's entries into the scripts make it start over.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "nivra_api/api_gl.h"
#include "support/window_suite.h"
#include "window/window.h"

namespace {

class ApiGlState : public WindowSuite {
protected:
    void SetUp() override { nivra_gl_state_forget(); }
};

int get(GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(pname, v);
    return v[0];
}

}  // namespace

// Each setting, set, changed and set back, is what GL holds every time.
TEST_F(ApiGlState, EverySettingReachesGl) {
    for (int round = 0; round < 2; ++round) {
        for (unsigned func : {GL_LESS, GL_LEQUAL, GL_LEQUAL, GL_LESS}) {
            nivra_gl_depth_func(func);
            EXPECT_EQ(get(GL_DEPTH_FUNC), int(func));
        }
        for (int on : {1, 0, 0, 1}) {
            nivra_gl_depth_mask(on);
            EXPECT_EQ(get(GL_DEPTH_WRITEMASK), on);
            on ? nivra_gl_enable(GL_BLEND) : nivra_gl_disable(GL_BLEND);
            EXPECT_EQ(glIsEnabled(GL_BLEND), on ? GL_TRUE : GL_FALSE);
            nivra_gl_color_mask(on, 1, on, 1);
            GLboolean m[4];
            glGetBooleanv(GL_COLOR_WRITEMASK, m);
            EXPECT_EQ(m[0], on ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(m[1], GL_TRUE);
        }
        for (int w : {32, 16, 16, 32}) {
            nivra_gl_viewport_ex(0, 0, w, w);
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            EXPECT_EQ(vp[2], w);
        }
        nivra_gl_state_forget();
    }
    nivra_gl_enable(GL_DEPTH_TEST);
    nivra_gl_disable(GL_BLEND);
    nivra_gl_color_mask(1, 1, 1, 1);
}

// Textures are cached per unit and target; a deleted texture's name handed
// out again is bound for real, and so is a vertex array after a deletion.
TEST_F(ApiGlState, BindingsFollowUnitsAndDeletions) {
    const unsigned a = nivra_gl_gen_texture(), b = nivra_gl_gen_texture();
    nivra_gl_active_texture(3);
    nivra_gl_bind_tex2d(a);
    nivra_gl_active_texture(4);
    nivra_gl_bind_tex2d(b);
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), int(b));
    nivra_gl_active_texture(3);
    EXPECT_EQ(get(GL_ACTIVE_TEXTURE), int(GL_TEXTURE3));
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), int(a));
    nivra_gl_bind_tex2d(a);  // set already
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), int(a));

    // Deleting the bound texture leaves unit 3 with none; a new texture may
    // get the same name and must then really be bound.
    nivra_gl_delete_texture(a);
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), 0);
    const unsigned c = nivra_gl_gen_texture();
    nivra_gl_bind_tex2d(c);
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), int(c));

    const unsigned vao = nivra_gl_gen_vao();
    nivra_gl_bind_vao(vao);
    nivra_gl_delete_vao(vao);
    const unsigned again = nivra_gl_gen_vao();
    nivra_gl_bind_vao(again);
    EXPECT_EQ(get(GL_VERTEX_ARRAY_BINDING), int(again));
    nivra_gl_bind_vao(0);
    nivra_gl_delete_vao(again);
    nivra_gl_delete_texture(b);
    nivra_gl_delete_texture(c);
    nivra_gl_active_texture(0);
}

// State changed behind the wrappers (raw GL, host code) is set again once the
// cache is forgotten, as each host entry into the scripts does.
TEST_F(ApiGlState, ForgettingMakesTheNextCallReachGl) {
    const unsigned fb = nivra_gl_gen_framebuffer();
    nivra_gl_bind_framebuffer(fb);
    nivra_gl_depth_func(GL_LEQUAL);
    nivra_gl_use_program(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDepthFunc(GL_GREATER);
    nivra_gl_state_forget();
    nivra_gl_bind_framebuffer(fb);
    nivra_gl_depth_func(GL_LEQUAL);
    EXPECT_EQ(get(GL_DRAW_FRAMEBUFFER_BINDING), int(fb));
    EXPECT_EQ(get(GL_READ_FRAMEBUFFER_BINDING), int(fb));
    EXPECT_EQ(get(GL_DEPTH_FUNC), int(GL_LEQUAL));
    // A read binding alone leaves the draw binding as the cache knows it.
    nivra_gl_bind_read_framebuffer(0);
    nivra_gl_bind_framebuffer(fb);
    EXPECT_EQ(get(GL_READ_FRAMEBUFFER_BINDING), int(fb));
    nivra_gl_delete_framebuffer(fb);
    nivra_gl_bind_framebuffer(0);
    EXPECT_EQ(get(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    nivra_gl_depth_func(GL_LESS);
}
