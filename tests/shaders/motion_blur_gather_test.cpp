// The motion-blur gather on hand-made inputs, against the same gather
// computed here in double precision: dilation towards nearer, moving
// neighbours, the max_pixels clamp, the half-pixel early exit, off-screen
// samples skipped, the zero weight of still samples and the bleed bias.
#include <algorithm>
#include <cmath>
#include <string>

#include "shader_fixture.h"
#include "support/gl_context.h"

using namespace shader_test;

namespace {

// A 16-pixel step up or down is 16 / 8 = 2 in v at this height, which is off screen, so in
// reference() only the left and right neighbours can change a result.
const int W = 64, H = 8;
const double NEAR = 0.1, FAR = 1000.0, FOV = 0.8, ASPECT = double(W) / H;

// Both grids are stored row by row, pixel (x, y) at y * W + x. offset shifts sample times that run
// over [0, 1): -0.5 centres them on the pixel, -1 puts them behind it along the motion, 0 ahead of
// it.
struct Inputs {
    std::vector<float> vel;    // W x H x 2, uv units
    std::vector<double> dist;  // W x H, view distance
    int steps = 8;
    double max_px = 32, bleed = 0, offset = -0.5;
};

// Colour: a ramp along x (linear filtering keeps it linear between texels).
double ramp_at(double u) { return std::clamp(u * W - 0.5, 0.0, double(W - 1)) / W; }

// Both directions share c and d, so distance() undoes depth_code(): the code is 0 at NEAR and 1 at
// FAR. Distances are positive in front of the camera and must not be zero.
struct Proj {
    double a, b, c, d;  // the perspective's non-zero terms
    Proj() {
        const double t = std::tan(FOV / 2);
        a = 1 / (ASPECT * t), b = 1 / t, c = -(FAR + NEAR) / (FAR - NEAR), d = -2 * FAR * NEAR / (FAR - NEAR);
    }
    double depth_code(double dist) const { return (-c + d / dist) * 0.5 + 0.5; }  // depth-buffer value
    double distance(double code) const { return d / ((code * 2 - 1) + c); }
};

// The clamp matters at u = 1, which the range checks in reference() let through: floor(64) is one
// past the last column and becomes 63.
int texel(double u, int size) { return std::clamp(int(std::floor(u * size)), 0, size - 1); }

// The gather for pixel (x, y), as the formulas state it.
double reference(const Inputs& in, const Proj& p, int x, int y) {
    // The code is rounded to float before it is turned back into a distance, because the shader
    // reads it from a 32-bit float texture and loses the same precision.
    auto dist_at = [&](double u, double v) {
        return p.distance(float(p.depth_code(in.dist[texel(v, H) * W + texel(u, W)])));
    };
    auto vel_at = [&](double u, double v, double* vx, double* vy) {
        const int i = texel(v, H) * W + texel(u, W);
        *vx = in.vel[2 * i];
        *vy = in.vel[2 * i + 1];
    };
    const double u = (x + 0.5) / W, v = (y + 0.5) / H;
    const double d0 = dist_at(u, v);
    double vx, vy;
    vel_at(u, v, &vx, &vy);
    double len = std::hypot(vx * W, vy * H);
    const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& o : dirs) {
        const double nu = u + o[0] * 16.0 / W, nv = v + o[1] * 16.0 / H;
        if (nu < 0 || nu > 1 || nv < 0 || nv > 1) continue;
        const double dn = dist_at(nu, nv);
        // A neighbour counts only if it is nearer, but not by more than a factor of 4: an object
        // at 20 passes against 50, since 50 <= 80, and is dropped against 200. The comparison
        // stays with the pixel's own d0 throughout, and the fastest neighbour wins.
        if (!(dn <= d0 - 0.001) || d0 > 4 * dn) continue;
        double nx, ny;
        vel_at(nu, nv, &nx, &ny);
        const double ln = std::hypot(nx * W, ny * H);
        if (ln > len) vx = nx, vy = ny, len = ln;
    }
    // Only the length is cut, not the direction: 100 pixels with a limit of 32 scales both
    // components by 0.32. The half-pixel exit below therefore tests the length after dilation and
    // clamping.
    if (len > in.max_px) {
        vx *= in.max_px / len, vy *= in.max_px / len;
        len = in.max_px;
    }
    const double centre = ramp_at(u);
    if (in.steps <= 1 || len < 0.5) return centre;
    const double px = x + 0.5, py = y + 0.5;
    // This is interleaved gradient noise: j lies in [0, 1) and depends only on the pixel position,
    // so the jittered sample times can be reproduced here.
    const double g = px * 0.06711056 + py * 0.00583715;
    const double inner = g - std::floor(g);
    const double j = 52.9829189 * inner - std::floor(52.9829189 * inner);
    // The centre enters with weight 1, so if every sample is skipped or still, the result is the
    // centre colour.
    double sum = centre, wsum = 1;
    for (int i = 0; i < in.steps; ++i) {
        const double t = (i + j) / in.steps;
        const double su = u + vx * (t + in.offset), sv = v + vy * (t + in.offset);
        if (su < 0 || su > 1 || sv < 0 || sv > 1) continue;
        double sx, sy;
        vel_at(su, sv, &sx, &sy);
        // The weight rises from 0 at half a pixel of motion to 1 at a full pixel, so 0.75 pixels
        // gives 0.5. It uses the sample's own stored velocity, neither dilated nor clamped.
        double w = std::clamp((std::hypot(sx * W, sy * H) - 0.5) / 0.5, 0.0, 1.0);
        if (in.bleed > 0) {
            const double ds = dist_at(su, sv);
            if (ds > d0 + 0.01) w *= std::exp(-std::fabs(ds - d0) * in.bleed);
        }
        sum += ramp_at(su) * w;
        wsum += w;
    }
    return sum / std::max(wsum, 1e-4);
}

// Velocity is given in pixels along x and stored in uv units, so 6 becomes 6 / 64 = 0.09375.
Inputs uniform(double px_x, double dist) {
    Inputs in;
    in.vel.assign(W * H * 2, 0.0f);
    for (int i = 0; i < W * H; ++i) in.vel[2 * i] = float(px_x / W);
    in.dist.assign(W * H, dist);
    return in;
}

}  // namespace

// Each case is uploaded as textures, drawn once, read back and compared with reference() at its
// columns in rows 2 and 5. Green is constant in the source, so a correctly normalised weighted
// mean must return 0.5 whatever the weights are.
TEST(MotionBlurGather, MatchesTheFormulas) {
    ASSERT_TRUE(test_gl_context());
    GLuint prog = program("fullscreen.vert", "motion_blur.frag");
    ASSERT_NE(prog, 0u);
    const Proj p;
    std::vector<float> ramp;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ramp.insert(ramp.end(), {float(x) / W, 0.5f, 0.25f, 0.75f});
    GLuint color = float_texture(W, H, ramp, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, color);
    // ramp_at() holds the end values beyond the outer texel centres, as clamping to the edge does;
    // a repeating texture would blend in the opposite end.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    struct Case {
        const char* what;
        Inputs in;
        std::vector<int> columns;
    };
    std::vector<Case> cases;
    cases.push_back({"under half a pixel: unchanged", uniform(0.4, 5), {3, 30}});
    {
        Inputs in = uniform(6, 5);
        in.steps = 1;
        cases.push_back({"one step: unchanged", in, {30}});
    }
    cases.push_back({"centred shutter", uniform(6, 5), {10, 30, 50}});
    {
        Inputs in = uniform(6, 5);
        in.offset = -1.0;
        cases.push_back({"shutter from the frame, samples off the left edge skipped", in, {1, 3, 30}});
    }
    {
        Inputs in = uniform(100, 5);
        in.max_px = 32;
        in.offset = 0.0;
        cases.push_back({"100 pixels clamped to 32", in, {5, 20, 40, 62}});
    }
    {
        Inputs in = uniform(6, 5);
        for (int y = 0; y < H; ++y)
            for (int x = 32; x < W; ++x) in.dist[y * W + x] = 7;  // 2 units behind
        // push_back stores a copy of in, so switching the bias off afterwards leaves the first
        // case intact. Six centred pixels reach about 3 each way, which brings the depth step at
        // column 32 within range of these columns.
        in.bleed = 1.0;
        cases.push_back({"bleed bias: samples 2 units behind keep exp(-2)", in, {29, 30, 31}});
        in.bleed = 0.0;
        cases.push_back({"no bleed bias: depth ignored", in, {29, 30, 31}});
    }
    {
        Inputs in = uniform(0, 50);  // still background
        for (int y = 0; y < H; ++y)
            for (int x = 40; x < 56; ++x) {
                in.dist[y * W + x] = 20;  // a moving object in front
                in.vel[2 * (y * W + x)] = float(8.0 / W);
            }
        // These columns are background with the object 16 pixels to one side: 26 + 16 = 42 and 57
        // - 16 = 41 both fall within 40 to 55.
        cases.push_back({"still background takes the motion of the object in front", in, {26, 30, 38, 57, 60}});
        for (float& d : in.vel) d = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 40; x < 56; ++x) in.vel[2 * (y * W + x)] = float(8.0 / W);
        for (double& d : in.dist) d = d == 50 ? 200 : d;  // a sky far behind: no dilation
        cases.push_back({"background more than 4x farther keeps its own motion", in, {26, 30, 38}});
    }

    GLuint fbo, out;
    glGenTextures(1, &out);
    glBindTexture(GL_TEXTURE_2D, out);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, W, H, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // After the divide by w', view z is -d / (z + c), the negative of Proj::distance(), so this
    // matrix and the reference recover depth from the same terms.
    float inv[16] = {};
    // Column-major: z' = -w, w' = (z + c w) / d.
    inv[0] = float(1 / p.a), inv[5] = float(1 / p.b), inv[14] = -1, inv[11] = float(1 / p.d), inv[15] = float(p.c / p.d);
    for (const Case& c : cases) {
        std::vector<float> vel4, depth4;
        for (int i = 0; i < W * H; ++i) {
            vel4.insert(vel4.end(), {c.in.vel[2 * i], c.in.vel[2 * i + 1], 0, 0});
            const float code = float(p.depth_code(c.in.dist[i]));
            depth4.insert(depth4.end(), {code, 0, 0, 1});
        }
        GLuint vel = float_texture(W, H, vel4, GL_NEAREST, GL_RG32F);
        GLuint depth = float_texture(W, H, depth4, GL_NEAREST, GL_R32F);
        glUseProgram(prog);
        set_int(prog, "u_color", 0);
        set_int(prog, "u_velocity", 1);
        set_int(prog, "u_depth", 2);
        set_int(prog, "u_steps", c.in.steps);
        set_float(prog, "u_max_pixels", float(c.in.max_px));
        set_float(prog, "u_bleed_bias", float(c.in.bleed));
        set_float(prog, "u_pos_offset", float(c.in.offset));
        set_float(prog, "u_shutter_scale", 1.0f);
        set_vec2(prog, "u_screen_size", W, H);
        set_mat4(prog, "u_inv_proj", inv);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, W, H);
        glDisable(GL_DEPTH_TEST);
        const GLuint units[3] = {color, vel, depth};
        for (int u = 0; u < 3; ++u) {
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, units[u]);
        }
        glActiveTexture(GL_TEXTURE0);
        draw_fullscreen(prog);
        glEnable(GL_DEPTH_TEST);
        std::vector<float> px(W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, px.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
        for (int x : c.columns) {
            for (int y : {2, 5}) {
                const float* got = &px[(y * W + x) * 4];
                const double want = reference(c.in, p, x, y);
                EXPECT_NEAR(got[0], want, 2e-3) << c.what << " at " << x << "," << y;
                EXPECT_NEAR(got[1], 0.5, 1e-5) << c.what;
                // Unchanged pixels keep their alpha; gathered ones write 1.
                const bool unchanged = c.in.steps <= 1 || std::fabs(c.in.vel[2 * (y * W + x)] * W) < 0.5;
                // The flag sees only the pixel's own velocity, so it is also true for still
                // background blurred by a neighbour's motion. The name check limits the exact
                // comparison to the cases that never gather.
                if (unchanged && std::string(c.what).find("unchanged") != std::string::npos) {
                    EXPECT_EQ(got[0], ramp[(y * W + x) * 4]) << c.what;
                    EXPECT_EQ(got[3], 0.75f) << c.what;
                }
            }
        }
        glDeleteTextures(1, &vel);
        glDeleteTextures(1, &depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &out);
    glDeleteTextures(1, &color);
    glDeleteProgram(prog);
}
