// Full-screen stages after the main pass: the environment background and
// its motion vectors, the temporal resolve, the display transform and the
// loading screen's rectangles.
#include <cmath>

#include "nivra_api/nivra_api.h"
#include "shader_fixture.h"
#include "shading_reference.h"
#include "support/gl_context.h"

using namespace shader_test;

namespace {

// One step of an 8-bit channel, about 0.0039. The tonemap test allows this much error per channel,
// so an expected 0.18 passes from about 0.176 to 0.184.
const double DITHER = 1.0 / 255.0;

// Owns the GL objects a test creates. Tests register programs, textures and targets through
// make(), keep() and target(), and TearDown frees them even when a fatal assertion ends the test
// body early.
class PostPasses : public testing::Test {
   protected:
    // A fatal failure here makes googletest skip the test body, so no body runs without a context.
    void SetUp() override { ASSERT_TRUE(test_gl_context()); }
    // Target has no destructor, so its framebuffer and textures are released by the explicit
    // destroy() call.
    void TearDown() override {
        for (Target& t : targets_) t.destroy();
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        for (GLuint p : programs_) glDeleteProgram(p);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // A failed build is reported with the fragment file's name but does not stop the test. The 0
    // is still stored, which is harmless because glDeleteProgram ignores 0.
    GLuint make(const char* vert, const char* frag) {
        GLuint p = program(vert, frag);
        EXPECT_NE(p, 0u) << frag;
        programs_.push_back(p);
        return p;
    }
    GLuint keep(GLuint t) {
        textures_.push_back(t);
        return t;
    }
    // The reference points into targets_, so a second call may reallocate the vector and leave the
    // first reference dangling. The tests here call it once each.
    Target& target(int w, int h) {
        targets_.emplace_back();
        targets_.back().create(w, h);
        return targets_.back();
    }
    // Binds the textures in list order from unit 0 up, so the order at the call must match the
    // sampler uniforms: the resolve test passes colour, velocity, history for units 0, 1, 2.
    static void draw(Target& t, GLuint prog, std::initializer_list<GLuint> units) {
        t.begin();
        // Has to follow begin(), which switches the depth test on. With it off, the full-screen
        // triangle is drawn whatever depth its vertex shader writes.
        glDisable(GL_DEPTH_TEST);
        int u = 0;
        for (GLuint tex : units) {
            glActiveTexture(GL_TEXTURE0 + u++);
            glBindTexture(GL_TEXTURE_2D, tex);
        }
        // float_texture() binds to whichever unit is active, so unit 0 is made current again for
        // textures created later.
        glActiveTexture(GL_TEXTURE0);
        draw_fullscreen(prog);
        glEnable(GL_DEPTH_TEST);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    std::vector<Target> targets_;
    std::vector<GLuint> textures_, programs_;
};

// Camera-to-world rotation whose view axis (-Z) points along d.
void looking_along(float inv_view[16], const float d[3], const float up[3]) {
    // With the eye at the origin, d doubles as the target point and the view matrix is a pure
    // rotation without translation.
    const float eye[3] = {0, 0, 0};
    float view[16];
    nivra_mat4_look_at(view, eye, d, up);
    identity(inv_view);
    // The inverse of a rotation is its transpose, so rows and columns are swapped: inv_view[8]
    // takes view[2]. The fourth row and column stay as identity() left them.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv_view[c * 4 + r] = view[r * 4 + c];
}

}  // namespace

// Most rows move one parameter away from the neutral 1. Contrast is expected to act as a power
// around 0.18: 0.09 is half of it, so contrast 2 gives 0.18 * 0.25 = 0.045. Gamma 2 takes the
// square root, 0.25 to 0.5, and the last row checks clamping to 0..1.
TEST_F(PostPasses, TonemapParameters) {
    GLuint prog = make("fullscreen.vert", "tonemap.frag");
    set_int(prog, "u_hdr_tex", 0);
    Target& t = target(8, 8);
    // Luminance of the input with the Rec. 709 weights, about 0.463. At saturation 0 the three
    // channels must collapse to this value.
    const double grey = 0.2126 * 0.8 + 0.7152 * 0.4 + 0.0722 * 0.1;
    const struct {
        float exposure, contrast, saturation, gamma;
        float in[3];
        double out[3];
    } cases[] = {
        {1, 1, 1, 1, {0.3f, 0.5f, 0.7f}, {0.3, 0.5, 0.7}},
        {2, 1, 1, 1, {0.3f, 0.3f, 0.3f}, {0.6, 0.6, 0.6}},
        {1, 2, 1, 1, {0.09f, 0.18f, 0.36f}, {0.045, 0.18, 0.72}},
        {1, 1, 0, 1, {0.8f, 0.4f, 0.1f}, {grey, grey, grey}},
        {1, 1, 1, 2, {0.25f, 0.04f, 1.0f}, {0.5, 0.2, 1.0}},
        {1, 1, 1, 1, {1.7f, -0.3f, 0.0f}, {1.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        set_float(prog, "u_param_exposure", c.exposure);
        set_float(prog, "u_param_contrast", c.contrast);
        set_float(prog, "u_param_saturation", c.saturation);
        set_float(prog, "u_param_gamma", c.gamma);
        // A single texel with clamped edges gives the same input at any coordinate, so the pixels
        // read below share one expected value.
        GLuint src = keep(float_texture(1, 1, {c.in[0], c.in[1], c.in[2], 1}, GL_LINEAR));
        draw(t, prog, {src});
        // Reads (0,7), (3,4) and (7,0), two corners and a pixel near the middle.
        for (int p : {0, 3, 7}) {
            const std::vector<float> px = t.color_at(p, 7 - p);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(px[ch], c.out[ch], DITHER + 1e-5) << "exposure " << c.exposure << " contrast "
                                                             << c.contrast << " gamma " << c.gamma << " ch " << ch;
            EXPECT_EQ(px[3], 1.0f);
        }
    }
}

// The direction through the centre pixel picks the equirectangular texel.
TEST_F(PostPasses, BackgroundDirectionToMapCoordinates) {
    GLuint prog = make("env.vert", "env.frag");
    const int W = 256, H = 128;
    // Each texel stores its own centre coordinates, u in red and v in green, so the rendered
    // colour tells which texel was sampled. Column 128 holds 128.5 / 256 = 0.502.
    std::vector<float> map;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) map.insert(map.end(), {(i + 0.5f) / W, (j + 0.5f) / H, 0, 1});
    GLuint env = keep(float_texture(W, H, map));
    // An odd size puts the centre of pixel (4, 4) at 4.5 / 9 = 0.5, exactly on the view axis, so
    // the field of view has no effect on it.
    Target& t = target(9, 9);
    set_int(prog, "u_env_tex", 0);
    set_float(prog, "u_fov", 1.0f);
    set_float(prog, "u_aspect", 1.0f);
    set_float(prog, "u_env_bg_strength", 1.0f);
    set_float(prog, "u_param_env_bg_exposure", 1.0f);
    float id[16];
    identity(id);
    set_mat4(prog, "u_prev_vp", id);
    // The up vector is kept off the line of dir, since a parallel one would leave the look-at
    // basis undefined. In the sixth row the transform flips Z, so looking along +Z must read v = 1
    // as -Z does without it.
    const struct {
        float dir[3], up[3], transform[3];
        double u, v;  // u < 0: not checked (the poles)
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, -1, 0.0},
        {{0, 0, -1}, {0, 1, 0}, {0, 0, 0}, -1, 1.0},
        {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, 0.5},
        {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0.25, 0.5},
        {{0, -1, 0}, {0, 0, 1}, {0, 0, 0}, 0.75, 0.5},
        {{0, 0, 1}, {0, 1, 0}, {1, 1, -1}, -1, 1.0},
        {{1, 0, 0}, {0, 0, 1}, {-1, 1, 1}, -1, 0.5},  // turned to -X: the seam
    };
    for (const auto& c : cases) {
        float inv_view[16];
        looking_along(inv_view, c.dir, c.up);
        set_mat4(prog, "u_inv_view", inv_view);
        set_vec3(prog, "u_env_bg_transform", c.transform[0], c.transform[1], c.transform[2]);
        draw(t, prog, {env});
        const std::vector<float> px = t.color_at(4, 4);
        const double tol = 1.0 / H + 0.004;  // a texel, plus the luminance-scaled dither
        // A negative u also marks the seam, where the sample may land on either edge of the map,
        // near 0 or near 1.
        if (c.u >= 0) {
            EXPECT_NEAR(px[0], c.u, tol) << c.dir[0] << c.dir[1] << c.dir[2];
        }
        EXPECT_NEAR(px[1], c.v, tol) << c.dir[0] << c.dir[1] << c.dir[2];
    }
    // Strength and exposure scale the colour.
    GLuint flat = keep(float_texture(1, 1, {0.3f, 0.3f, 0.3f, 1}));
    // The map is now one texel, so the direction left over from the last case has no influence.
    // The expected value is 0.3 * 2 * 1.5 = 0.9.
    set_float(prog, "u_env_bg_strength", 2.0f);
    set_float(prog, "u_param_env_bg_exposure", 1.5f);
    draw(t, prog, {flat});
    EXPECT_NEAR(t.color_at(2, 6)[0], 0.9, 0.3 / 255 * 3 + 1e-5);
    EXPECT_EQ(t.color_at(2, 6)[3], 1.0f);
}

// Motion vectors of a point at infinity: zero when the previous camera is
// the current one, the projected difference when it turned, and never a
// division by a zero clip w.
TEST_F(PostPasses, BackgroundVelocity) {
    GLuint prog = make("env.vert", "env.frag");
    GLuint env = keep(float_texture(1, 1, {0.5f, 0.5f, 0.5f, 1}));
    // A non-square target, aspect 1.5, makes a missing or swapped aspect factor show up in the
    // result.
    const int W = 12, H = 8;
    Target& t = target(W, H);
    const float fov = 1.1f, aspect = float(W) / H;
    set_int(prog, "u_env_tex", 0);
    set_float(prog, "u_fov", fov);
    set_float(prog, "u_aspect", aspect);
    set_float(prog, "u_env_bg_strength", 1.0f);
    set_float(prog, "u_param_env_bg_exposure", 1.0f);
    set_vec3(prog, "u_env_bg_transform", 0, 0, 0);
    float proj[16];
    // Built from the same fov and aspect as the uniforms. If they differed, an unmoved camera
    // would no longer yield zero motion.
    nivra_mat4_perspective(proj, fov, aspect, 0.1f, 100.0f);
    const float up[3] = {0, 0, 1};
    const float dir[3] = {0.6f, 0.8f, 0.1f}, turned[3] = {0.65f, 0.75f, 0.12f}, behind[3] = {-0.6f, -0.8f, -0.1f};
    float inv_view[16];
    looking_along(inv_view, dir, up);
    inv_view[12] = 3;  // a camera position must not matter for directions
    set_mat4(prog, "u_inv_view", inv_view);

    const float eye[3] = {0, 0, 0};
    // The third camera looks the opposite way, so the directions seen now lie behind it and have
    // no valid projection. Zero motion is expected there.
    const struct {
        const float* prev_dir;
        bool zero;
    } cases[] = {{dir, true}, {turned, false}, {behind, true}};
    for (const auto& c : cases) {
        float prev_view[16], prev_vp[16];
        nivra_mat4_look_at(prev_view, eye, c.prev_dir, up);
        nivra_mat4_multiply(prev_vp, proj, prev_view);
        set_mat4(prog, "u_prev_vp", prev_vp);
        draw(t, prog, {env});
        for (int y = 0; y < H; y += 3)
            for (int x = 0; x < W; x += 5) {
                const std::vector<float> vel = t.velocity_at(x, y);
                ASSERT_TRUE(std::isfinite(vel[0]) && std::isfinite(vel[1]));
                if (c.zero) {
                    EXPECT_NEAR(vel[0], 0.0, 1e-5) << x << "," << y;
                    EXPECT_NEAR(vel[1], 0.0, 1e-5) << x << "," << y;
                    continue;
                }
                // The pixel's world direction, projected by the previous camera.
                const double u = (x + 0.5) / W, v = (y + 0.5) / H, h = std::tan(fov * 0.5);
                // Maps the pixel centre to -1..1, scales by the tangent of half the field of view
                // and looks down -Z. Pixel (0, 0) has u = 0.042 and v = 0.0625, which gives about
                // (-0.843, -0.536, -1) before normalizing.
                V3 ray = normalize(v3((u * 2 - 1) * aspect * h, (v * 2 - 1) * h, -1));
                V3 world = normalize(v3(inv_view[0] * ray.x + inv_view[4] * ray.y + inv_view[8] * ray.z,
                                        inv_view[1] * ray.x + inv_view[5] * ray.y + inv_view[9] * ray.z,
                                        inv_view[2] * ray.x + inv_view[6] * ray.y + inv_view[10] * ray.z));
                double clip[4];
                // Leaves out the translation column, prev_vp[12] to [15], which treats the
                // direction as a point at infinity.
                for (int r = 0; r < 4; ++r)
                    clip[r] = prev_vp[r] * world.x + prev_vp[4 + r] * world.y + prev_vp[8 + r] * world.z;
                // Motion is the current position minus the previous one, in 0..1 screen units
                // rather than pixels or clip units.
                EXPECT_NEAR(vel[0], u - (clip[0] / clip[3] * 0.5 + 0.5), 2e-5) << x << "," << y;
                EXPECT_NEAR(vel[1], v - (clip[1] / clip[3] * 0.5 + 0.5), 2e-5) << x << "," << y;
            }
    }
}

// Resolve at twice the internal size. The current frame is a ramp in red
// (bilinear: exact in the interior), flat in green and blue, so the 3x3
// neighbourhood of an output pixel spans red +-1/8 and nothing else.
TEST_F(PostPasses, TemporalResolve) {
    GLuint prog = make("fullscreen.vert", "taau.frag");
    const int LOW = 8, OUT = 16;
    std::vector<float> ramp;
    for (int j = 0; j < LOW; ++j)
        for (int i = 0; i < LOW; ++i) ramp.insert(ramp.end(), {i / float(LOW), 0.5f, 0.2f, 1});
    GLuint curr = keep(float_texture(LOW, LOW, ramp, GL_LINEAR));
    set_int(prog, "u_curr_color", 0);
    set_int(prog, "u_velocity", 1);
    set_int(prog, "u_history", 2);
    set_vec2(prog, "u_low_size", LOW, LOW);
    Target& t = target(OUT, OUT);
    // Fills the screen with one motion vector. The data is RGBA as float_texture() expects, and
    // the RG32F format drops the two padding zeros.
    auto velocity = [&](float vx, float vy) {
        std::vector<float> v;
        for (int i = 0; i < LOW * LOW; ++i) v.insert(v.end(), {vx, vy, 0, 0});
        return keep(float_texture(LOW, LOW, v, GL_NEAREST, GL_RG32F));
    };
    auto flat_history = [&](float r, float g, float b) {
        std::vector<float> h;
        for (int i = 0; i < OUT * OUT; ++i) h.insert(h.end(), {r, g, b, 1});
        return keep(float_texture(OUT, OUT, h, GL_LINEAR));
    };
    // A history of 9 lies far outside the neighbourhood, so a leak is obvious. With vx = -0.7,
    // column 4 looks up 0.281 + 0.7 = 0.981 and stays on screen, while column 8 reaches 1.231 and
    // must fall back to the current frame.
    const struct {
        int first;
        float vx, vy;
        float hist[3];
        const char* what;
    } cases[] = {
        {1, 0, 0, {9, 9, 9}, "first frame copies the current frame"},
        {0, -0.7f, 0, {9, 9, 9}, "history off screen to the right (columns 8 and 11)"},
        {0, 0, 1.5f, {9, 9, 9}, "history off screen below"},
        {0, 0, 0, {0.9f, 0.1f, 0.2f}, "history clamped onto the neighbourhood"},
        {0, 0.1f, 0.05f, {0.9f, 0.9f, 0.21f}, "moved history clamped"},
    };
    for (const auto& c : cases) {
        set_int(prog, "u_first_frame", c.first);
        draw(t, prog, {curr, velocity(c.vx, c.vy), flat_history(c.hist[0], c.hist[1], c.hist[2])});
        // These columns keep the 3x3 neighbourhood away from the clamped edges, where the ramp
        // would stop being linear.
        for (int x : {4, 8, 11})
            for (int y : {3, 9}) {
                const double u = (x + 0.5) / OUT;
                // Texel i has its centre at (i + 0.5) / 8 but holds i / 8, so the interpolated
                // value is u less half a texel: 0.28125 - 0.0625 = 0.21875 at x = 4.
                const double red = u - 0.5 / LOW;  // the ramp's bilinear value
                const double cur[3] = {red, 0.5, 0.2};
                const double lo[3] = {red - 1.0 / LOW, 0.5, 0.2}, hi[3] = {red + 1.0 / LOW, 0.5, 0.2};
                const double pu = u - c.vx, pv = (y + 0.5) / OUT - c.vy;
                const bool off = pu < 0 || pu > 1 || pv < 0 || pv > 1;
                const std::vector<float> px = t.color_at(x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    double want = cur[ch];
                    // One tenth current frame, nine tenths clamped history. At x = 4 a history red
                    // of 0.9 is clamped to 0.21875 + 0.125 = 0.34375, giving 0.021875 + 0.309375 =
                    // 0.33125.
                    if (!c.first && !off) want = cur[ch] * 0.1 + std::clamp<double>(c.hist[ch], lo[ch], hi[ch]) * 0.9;
                    EXPECT_NEAR(px[ch], want, 2e-3) << c.what << " at " << x << "," << y << " ch " << ch;
                }
                EXPECT_EQ(px[3], 1.0f);
            }
    }
}

// u_rect is x, y, width, height in clip units. The edges fall between pixel centres: column 3 is
// at -0.5625 and column 4 at -0.4375, either side of -0.5, so coverage is unambiguous.
TEST_F(PostPasses, LoaderRectangle) {
    GLuint prog = make("loader.vert", "loader.frag");
    Target& t = target(16, 16);
    const float rect[4] = {-0.5f, -0.25f, 1.0f, 0.75f};
    glProgramUniform4fv(prog, glGetUniformLocation(prog, "u_rect"), 1, rect);
    glProgramUniform4f(prog, glGetUniformLocation(prog, "u_color"), 0.2f, 0.4f, 0.6f, 0.8f);
    t.begin();
    glDisable(GL_DEPTH_TEST);
    // The draw has no vertex attributes, yet a core profile needs a vertex array bound. Six
    // vertices make two triangles, so draw_fullscreen(), which issues three, does not fit.
    static GLuint vao = 0;
    if (!vao) glGenVertexArrays(1, &vao);
    glUseProgram(prog);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    glUseProgram(0);
    glEnable(GL_DEPTH_TEST);
    // Pixel centres inside x in [-0.5, 0.5] (columns 4-11) and y in
    // [-0.25, 0.5] (rows 6-11).
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Pixels outside must keep the zero clear from begin(), alpha included.
            const bool inside = x >= 4 && x <= 11 && y >= 6 && y <= 11;
            const std::vector<float> px = t.color_at(x, y);
            EXPECT_FLOAT_EQ(px[0], inside ? 0.2f : 0.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(px[3], inside ? 0.8f : 0.0f) << x << "," << y;
        }
}
