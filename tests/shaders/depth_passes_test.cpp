// The depth-type passes and the shadow and occlusion inputs of the main
// pass: distance cubes, variance moments and their blur, ambient occlusion
// and its blur.
#include <cmath>
#include <cstdint>

#include "nivra_api/nivra_api.h"
#include "shader_fixture.h"
#include "support/gl_context.h"

using namespace shader_test;

namespace {

// Renders known quads and textures into a small square target and compares pixels read back with
// values worked out on the CPU. Depth shaders draw through draw_depth_quad, while the blurs and
// the occlusion pass read a texture through fullscreen. The DepthPasses fixture owns the target
// and whatever passes through make and keep, and frees it after each test. A test sets its
// uniforms before it draws.
const int SIZE = 16;
const float WHITE[4] = {1, 1, 1, 1};

// The pipeline's occlusion kernel and noise generator.
double kernel_hash(uint32_t seed) {
    // Unsigned arithmetic wraps modulo 2^32, which the mixing relies on.
    seed = (seed ^ 61u) ^ (seed >> 16);
    seed *= 9u;
    seed ^= seed >> 4;
    seed *= 0x27d4eb2du;
    seed ^= seed >> 15;
    // Dropping the top bit keeps the quotient between 0 and 1, both ends included.
    return (seed & 0x7FFFFFFFu) / double(0x7FFFFFFF);
}

// Each sample takes three consecutive seeds. x and y are spread over -1 to 1 but z only over 0 to
// 1, so the directions fill the half space around +z.
std::vector<float> ssao_kernel() {
    std::vector<float> k;
    for (int i = 0; i < 24; ++i) {
        double x = kernel_hash(3 * i) * 2 - 1, y = kernel_hash(3 * i + 1) * 2 - 1, z = kernel_hash(3 * i + 2);
        double len = std::sqrt(x * x + y * y + z * z);
        // Avoids dividing by a length near zero; such a vector just stays short.
        if (len < 0.001) len = 1;
        double s = (i + 1) / 24.0;
        // Squaring packs samples near the origin: i = 0 gives a length of about 0.102, i = 11
        // gives 0.325 and i = 23 gives 1.
        s = 0.1 + 0.9 * s * s;
        k.insert(k.end(), {float(x / len * s), float(y / len * s), float(z / len * s)});
    }
    return k;
}

// Sixteen random vectors with z = 0, so they vary only in the xy plane. Repeat wrapping lets the 4
// by 4 tile cover a larger screen.
GLuint ssao_noise() {
    std::vector<float> n;
    for (int i = 0; i < 16; ++i)
        n.insert(n.end(), {float(kernel_hash(7 * i + 100) * 2 - 1), float(kernel_hash(7 * i + 200) * 2 - 1), 0, 1});
    GLuint tex = float_texture(4, 4, n, GL_NEAREST, GL_RGBA16F);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return tex;
}

class DepthPasses : public testing::Test {
   protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(test_gl_context());
        target_.create(SIZE, SIZE);
    }
    void TearDown() override {
        target_.destroy();
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        for (GLuint p : programs_) glDeleteProgram(p);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    GLuint make(const char* vert, const char* frag) {
        GLuint p = program(vert, frag);
        EXPECT_NE(p, 0u) << frag;
        // A failed program is stored as 0, which glDeleteProgram ignores.
        programs_.push_back(p);
        return p;
    }
    // Takes ownership and returns the same name, so a texture can be created inside the call that
    // uses it.
    GLuint keep(GLuint t) {
        textures_.push_back(t);
        return t;
    }
    // The quad from (-1, -1, z) to (1, 1, z) through depth.vert with
    // identity view and projection.
    void draw_depth_quad(GLuint prog, float z) {
        float id[16];
        identity(id);
        // Element 14 is the z translation of a column-major matrix.
        id[14] = z;
        Mesh m = quad_mesh(1, {instance_at(id, WHITE)});
        float eye[16];
        identity(eye);
        set_mat4(prog, "u_view", eye);
        set_mat4(prog, "u_proj", eye);
        set_int(prog, "u_has_vat", 0);
        target_.begin();
        glUseProgram(prog);
        m.draw();
        glUseProgram(0);
        m.destroy();
    }
    void fullscreen(GLuint prog, GLuint tex) {
        target_.begin();
        // Depth testing is off so that the pass covers every pixel, and on again afterwards for
        // later depth quads.
        glDisable(GL_DEPTH_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        draw_fullscreen(prog);
        glEnable(GL_DEPTH_TEST);
    }
    Target target_;
    std::vector<GLuint> textures_, programs_;
};

}  // namespace

// With identity matrices w is 1, so window depth is z * 0.5 + 0.5: z = -0.8 gives 0.1. The second
// moment is its square, 0.5625 for z = 0.5.
TEST_F(DepthPasses, VarianceMomentsOfWindowDepth) {
    GLuint prog = make("depth.vert", "vsm.frag");
    const struct {
        float z;
        double depth;
    } cases[] = {{0.0f, 0.5}, {0.5f, 0.75}, {-0.8f, 0.1}};
    for (const auto& c : cases) {
        draw_depth_quad(prog, c.z);
        const std::vector<float> px = target_.color_at(5, 9);
        EXPECT_NEAR(px[0], c.depth, 1e-6) << c.z;
        EXPECT_NEAR(px[1], c.depth * c.depth, 1e-6) << c.z;
        EXPECT_EQ(px[3], 1.0f);
    }
}

TEST_F(DepthPasses, DistanceFromThePointLight) {
    GLuint prog = make("depth.vert", "shadow.frag");
    set_vec3(prog, "u_shadow_light_pos", 0.25f, -0.5f, 2.0f);
    draw_depth_quad(prog, 0.0f);
    for (int p : {0, 5, 11, 15}) {
        // Pixel centres along the anti-diagonal, where x and y differ, so swapped axes would show.
        // For p = 0 the point is (-0.9375, 0.9375) and the distance about 2.734; the 4.0 below is
        // the squared z offset of the light.
        const double x = (p + 0.5) / SIZE * 2 - 1, y = ((15 - p) + 0.5) / SIZE * 2 - 1;
        const double want = std::sqrt((x - 0.25) * (x - 0.25) + (y + 0.5) * (y + 0.5) + 4.0);
        EXPECT_NEAR(target_.color_at(p, 15 - p)[0], want, 1e-5) << p;
    }
}

TEST_F(DepthPasses, DepthOnlyProgramWritesDepth) {
    GLuint prog = make("depth.vert", "depth.frag");
    draw_depth_quad(prog, 0.5f);
    float d = 0;
    // The depth attachment is read directly, as color_at returns only colour.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
    glReadPixels(7, 7, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    EXPECT_NEAR(d, 0.75, 1e-6);
}

TEST_F(DepthPasses, VarianceBlurKeepsAConstantAndSpreadsAnImpulse) {
    GLuint prog = make("fullscreen.vert", "vsm_blur.frag");
    set_int(prog, "u_src", 0);
    // One texel along x, so this is the horizontal pass alone.
    set_vec2(prog, "u_dir", 1.0f / SIZE, 0);
    std::vector<float> constant(SIZE * SIZE * 4);
    for (int i = 0; i < SIZE * SIZE; ++i) {
        constant[i * 4] = 0.3f;
        constant[i * 4 + 1] = 0.09f;
    }
    fullscreen(prog, keep(float_texture(SIZE, SIZE, constant)));
    // The five weights are rounded to four places and sum to 0.9998.
    for (int x : {0, 3, 8, 15}) {
        const std::vector<float> px = target_.color_at(x, 6);
        // The weights lose 0.0002 of the value, 6e-5 here, which fits in the tolerance of 7.5e-5.
        EXPECT_NEAR(px[0], 0.3, 0.3 * 2.5e-4);
        EXPECT_NEAR(px[1], 0.09, 0.09 * 2.5e-4);
        EXPECT_EQ(px[2], 0.0f);
    }
    // A column of ones at x = 8 spreads over x = 4..12 with the weights.
    std::vector<float> impulse(SIZE * SIZE * 4, 0.0f);
    for (int y = 0; y < SIZE; ++y) impulse[(y * SIZE + 8) * 4] = 1;
    fullscreen(prog, keep(float_texture(SIZE, SIZE, impulse)));
    const double weights[5] = {0.2270, 0.1945, 0.1216, 0.0541, 0.0162};
    // Starts and ends outside the kernel's reach, so x = 3 and x = 13, five texels from the
    // column, must be 0.
    for (int x = 2; x < 15; ++x) {
        const int d = std::abs(x - 8);
        EXPECT_NEAR(target_.color_at(x, 3)[0], d <= 4 ? weights[d] : 0.0, 1e-6) << x;
    }
}

TEST_F(DepthPasses, OcclusionOfBackgroundAndOfAnOpenWall) {
    GLuint prog = make("fullscreen.vert", "ssao.frag");
    float proj[16], inv[16];
    nivra_mat4_perspective(proj, 1.0f, 1.0f, 0.1f, 100.0f);
    // The inverse of a perspective matrix, written out.
    for (float& v : inv) v = 0;
    // Clip w is -z, so z = -w_clip and w = (z_clip + proj[10] * w_clip) / proj[14]; the entries
    // below are those two rows in column-major order.
    inv[0] = 1 / proj[0];
    inv[5] = 1 / proj[5];
    inv[11] = 1 / proj[14];
    inv[14] = -1;
    inv[15] = proj[10] / proj[14];
    set_mat4(prog, "u_proj", proj);
    set_mat4(prog, "u_inv_proj", inv);
    set_vec2(prog, "u_screen_size", SIZE, SIZE);
    set_int(prog, "u_depth_tex", 0);
    set_int(prog, "u_noise_tex", 1);
    const std::vector<float> kernel = ssao_kernel();
    // The location of element 0 lets one call fill all 24 vectors.
    glProgramUniform3fv(prog, glGetUniformLocation(prog, "u_samples[0]"), 24, kernel.data());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, keep(ssao_noise()));

    // A wall facing the camera 5 units away: its window depth everywhere.
    const double z = -5, ndc = (proj[10] * z + proj[14]) / -z;
    // Depth at or just short of the far plane must give exactly 1. The wall's NDC depth is mapped
    // to window depth, and its result may dip to 0.9 because samples lie close to its own surface.
    const struct {
        float depth;
        double min_ao, max_ao;
    } cases[] = {{1.0f, 1.0, 1.0}, {0.99995f, 1.0, 1.0}, {float(ndc * 0.5 + 0.5), 0.9, 1.0}};
    for (const auto& c : cases) {
        fullscreen(prog, keep(float_texture(SIZE, SIZE, std::vector<float>(SIZE * SIZE * 4, c.depth))));
        for (int p : {2, 7, 12}) {
            const std::vector<float> px = target_.color_at(p, p + 1);
            EXPECT_GE(px[0], c.min_ao - 1e-6) << c.depth;
            EXPECT_LE(px[0], c.max_ao + 1e-6) << c.depth;
            EXPECT_EQ(px[0], px[1]);
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(DepthPasses, OcclusionBlurIsTheFiveByFiveMean) {
    GLuint prog = make("fullscreen.vert", "ssao_blur.frag");
    set_int(prog, "u_ssao_input", 0);
    set_vec2(prog, "u_texel_size", 1.0f / SIZE, 1.0f / SIZE);
    fullscreen(prog, keep(float_texture(SIZE, SIZE, std::vector<float>(SIZE * SIZE * 4, 0.6f))));
    EXPECT_NEAR(target_.color_at(8, 8)[0], 0.6, 1e-6);
    std::vector<float> spot(SIZE * SIZE * 4, 0.0f);
    // A single lit texel adds 1/25 to each pixel within two texels on both axes. (10, 6) is a
    // corner of that square, while (11, 8) and (8, 5) are three away and stay 0.
    spot[(8 * SIZE + 8) * 4] = 1;
    fullscreen(prog, keep(float_texture(SIZE, SIZE, spot)));
    const struct {
        int x, y;
        double want;
    } cases[] = {{8, 8, 1 / 25.0}, {10, 6, 1 / 25.0}, {11, 8, 0}, {8, 5, 0}};
    for (const auto& c : cases) {
        const std::vector<float> px = target_.color_at(c.x, c.y);
        EXPECT_NEAR(px[0], c.want, 1e-6) << c.x << "," << c.y;
        // Only red is set in the input, so blue matching the mean shows that the red result is
        // written there too.
        EXPECT_NEAR(px[2], c.want, 1e-6);
    }
}
