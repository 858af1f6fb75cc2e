// The mesh fragment stage against the shading formulas: the light-less
// fallback, image-based lighting on both irradiance paths, point lights with
// their shadow term, the sun's variance shadow and the material inputs.
#include <cmath>

#include "mesh_test_util.h"

using namespace shader_test;

namespace {

// Renders a quad with the mesh program and compares pixels with the same shading computed on the
// CPU by reference functions such as fallback, ibl and point_light. A test sets uniforms on prog_,
// lists its textures in extra_ as unit, target and id, draws, and checks the result with
// expect_pixel or by reading the target. Uniform values stay on the program between the cases of a
// test, so a case has to set again whatever an earlier one changed. Textures are recorded in
// textures_, directly or through keep, and extra_ only refers to them.
const float WHITE[4] = {1, 1, 1, 1};
const V3 BASE = v3(0.8, 0.5, 0.25);
const float BASE_RGBA[4] = {0.8f, 0.5f, 0.25f, 1.0f};
// The constant basis function is 0.282095 and the sphere has an area of 4 pi, which gives a
// coefficient of about 3.545.
const double SH_BAND0 = 0.282095 * 4 * REF_PI;  // coefficient 0 of a uniform radiance of 1
// Several positions vary the direction to the camera and to the lights, so a shader that used one
// fixed direction would not match at all of them.
const int SAMPLE_PIXELS[][2] = {{7, 7}, {2, 3}, {12, 4}, {5, 12}, {13, 13}};

// A uniform environment of radiance c on every lighting input.
class UniformEnv {
   public:
    // Creates the textures and sets the uniforms, but attaches nothing to a texture unit; use_env
    // does that through extra_. The new ids go into the caller's list, which then owns them.
    void bind(GLuint prog, std::vector<GLuint>& keep, double c, int prefilter_levels) {
        const float f = static_cast<float>(c);
        std::vector<float> env(8 * 4 * 4);
        for (size_t i = 0; i < env.size(); i += 4) {
            env[i] = env[i + 1] = env[i + 2] = f;
            env[i + 3] = 1;
        }
        env_ = float_texture(8, 4, env, GL_LINEAR);
        // The irradiance cube stores the mean radiance c, not pi times c, and so agrees with what
        // the SH path yields after its division by pi.
        irr_ = uniform_cube(f, f, f, 4, 1);
        pre_ = uniform_cube(f, f, f, 8, prefilter_levels);
        keep.insert(keep.end(), {env_, irr_, pre_});
        float sh[27] = {};
        // The 27 floats are nine coefficients per channel, red first, then green and blue. A
        // uniform sky has no directional part, so only the first of each nine is set.
        sh[0] = sh[9] = sh[18] = static_cast<float>(c * SH_BAND0);
        glProgramUniform1fv(prog, glGetUniformLocation(prog, "u_sh"), 27, sh);
        set_int(prog, "u_has_env", 1);
        // The highest level is one less than the count: 4 levels give 3.
        set_float(prog, "u_env_prefilter_max_lod", static_cast<float>(prefilter_levels - 1));
    }
    GLuint env_ = 0, irr_ = 0, pre_ = 0;
};

}  // namespace

class MeshLighting : public MeshProgram {
   protected:
    void use_env(double c, int levels = 4) {
        env_.bind(prog_, textures_, c, levels);
        extra_.push_back({1, GL_TEXTURE_2D, env_.env_});
        extra_.push_back({2, GL_TEXTURE_CUBE_MAP, env_.irr_});
        extra_.push_back({3, GL_TEXTURE_CUBE_MAP, env_.pre_});
    }
    // Irradiance from the coefficients `sh` (rgb, nine each) alone: the
    // environment and the reflections black.
    void light_by_sh(const float sh[27]) {
        GLuint black2d = keep(float_texture(2, 2, std::vector<float>(16, 0.0f)));
        GLuint black_cube = keep(uniform_cube(0, 0, 0, 2));
        extra_.push_back({1, GL_TEXTURE_2D, black2d});
        extra_.push_back({3, GL_TEXTURE_CUBE_MAP, black_cube});
        glProgramUniform1fv(prog_, glGetUniformLocation(prog_, "u_sh"), 27, sh);
        set_int(prog_, "u_has_env", 1);
        set_int(prog_, "u_use_sh", 1);
    }
    UniformEnv env_;
};

TEST_F(MeshLighting, FallbackWithoutLightsOrEnvironment) {
    // The fallback light comes from (1, -2, 3) normalised, and the factor is 0.15 plus 0.85 times
    // the cosine, which is held at 0 for surfaces facing away. A normal of +z gives about 0.83 and
    // one of +x about 0.38.
    const struct {
        V3 normal;
        double factor;  // expected multiple of the base colour
    } cases[] = {
        {normalize(v3(1, -2, 3)), 1.0},
        {normalize(v3(-1, 2, -3)), 0.15},
        {v3(0, 0, 1), 0.15 + 0.85 * 3 / std::sqrt(14.0)},
        {v3(1, 0, 0), 0.15 + 0.85 * 1 / std::sqrt(14.0)},
    };
    for (const auto& c : cases) {
        draw_quad(c.normal, BASE_RGBA);
        for (const auto& p : SAMPLE_PIXELS) expect_pixel(p[0], p[1], BASE * c.factor, 1e-5, "fallback");
        EXPECT_EQ(target_.color_at(7, 7)[3], 1.0f);
    }
}

TEST_F(MeshLighting, AlphaBelowFivePercentIsDiscarded) {
    // Shading cannot produce a negative colour, so a pixel that still reads -1 was certainly not
    // written.
    const float clear[4] = {-1, -1, -1, -1};
    const struct {
        float alpha;
        bool drawn;
    } cases[] = {{0.04f, false}, {0.0499f, false}, {0.05f, true}, {0.5f, true}};
    // The limit itself is drawn: 0.05 survives and 0.0499 does not. Surviving fragments carry
    // their alpha unchanged into the target.
    for (const auto& c : cases) {
        float color[4] = {0.8f, 0.5f, 0.25f, c.alpha};
        // The temporary matrix lives until the end of this statement, long enough for the calls
        // that read its pointer here.
        Mesh m = quad_mesh(2, {instance_at(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                                           color)});
        draw_mesh(m, clear);
        m.destroy();
        const std::vector<float> px = target_.color_at(7, 7);
        if (c.drawn) {
            const V3 want = fallback(BASE, v3(0, 0, 1));
            EXPECT_NEAR(px[0], want.x, 1e-5) << c.alpha;
            EXPECT_NEAR(px[3], c.alpha, 1e-6) << c.alpha;
        } else {
            EXPECT_EQ(px[0], -1.0f) << c.alpha;
            EXPECT_EQ(px[3], -1.0f) << c.alpha;
        }
    }
}

// A uniform sky lights the surface the same through the SH coefficients and
// through the cube maps, and both match the split-sum formula.
TEST_F(MeshLighting, UniformEnvironmentOnBothIrradiancePaths) {
    const double radiance = 0.75, strength = 1.6;
    use_env(radiance);
    set_float(prog_, "u_env_strength", static_cast<float>(strength));
    // The last case has a roughness below the allowed minimum, so the reference value passes
    // through clamp_roughness first.
    const struct {
        double roughness, metallic;
    } cases[] = {{0.3, 0.0}, {0.8, 0.0}, {0.5, 1.0}, {1.0, 0.5}, {0.02, 0.0}};
    for (const auto& c : cases) {
        set_float(prog_, "u_roughness", static_cast<float>(c.roughness));
        set_float(prog_, "u_metallic", static_cast<float>(c.metallic));
        Material mat{BASE, c.metallic, clamp_roughness(c.roughness, 0)};
        for (int use_sh : {1, 0}) {
            set_int(prog_, "u_use_sh", use_sh);
            draw_quad(v3(0, 0, 1), BASE_RGBA);
            for (const auto& p : SAMPLE_PIXELS) {
                const V3 pos = world_at(p[0], p[1]);
                const V3 v = normalize(v3(0, 0, 5) - pos);
                // Both the diffuse and the reflected input are 0.75 * 1.6 = 1.2. In a uniform sky
                // neither the lookup direction nor the chosen prefilter level can change that,
                // which leaves only the material terms to compare.
                const V3 lit = splat(radiance * strength);
                const V3 want = ibl(mat, v3(0, 0, 1), v, lit, lit);
                // The tolerance grows with the expected red value once that passes 1, and is
                // absolute below it.
                expect_pixel(p[0], p[1], want, 2e-3 * std::max(1.0, want.x),
                             "sh=" + std::to_string(use_sh) + " r=" + std::to_string(c.roughness) +
                                 " m=" + std::to_string(c.metallic));
            }
        }
    }
}

// A sky of radiance 1 lights a white, purely diffuse surface to 1 on both
// paths: the SH result is the cosine-weighted mean radiance, as the cube's.
TEST_F(MeshLighting, WhiteSkyLightsWhiteDiffuseToOne) {
    use_env(1.0);
    // Both specular controls are set to zero so that no reflected light adds to the diffuse
    // result.
    set_float(prog_, "u_param_specular", 0);
    set_float(prog_, "u_specular_level", 0);
    for (int use_sh : {1, 0}) {
        // On the SH path the coefficient 3.545 times the basis value 0.282095 is 1. An irradiance
        // left undivided by pi would show up as about 3.14.
        set_int(prog_, "u_use_sh", use_sh);
        draw_quad(v3(0, 0, 1), WHITE);
        expect_pixel(7, 7, splat(1.0), 2e-3, "use_sh=" + std::to_string(use_sh));
    }
}

TEST_F(MeshLighting, LightTransformScalesLookupDirections) {
    // Irradiance that depends on n.z only, no reflections.
    const double l0 = 2.0, l2 = 1.5;
    float sh[27] = {};
    for (int ch = 0; ch < 3; ++ch) {
        sh[ch * 9] = static_cast<float>(l0);
        sh[ch * 9 + 2] = static_cast<float>(l2);
    }
    light_by_sh(sh);
    const V3 n = normalize(v3(0.3, 0.2, 0.9));
    const double coeffs[9] = {l0, 0, l2, 0, 0, 0, 0, 0, 0};
    const struct {
        V3 transform;
        V3 lookup;
    } cases[] = {
        {v3(0, 0, 0), n},
        {v3(1, 1, -1), normalize(n * v3(1, 1, -1))},
        {v3(2, 1, 1), normalize(n * v3(2, 1, 1))},
    };
    for (const auto& c : cases) {
        set_vec3(prog_, "u_env_light_transform", (float)c.transform.x, (float)c.transform.y,
                 (float)c.transform.z);
        draw_quad(n, BASE_RGBA);
        const V3 v = v3(0, 0, 1);
        const V3 irr = splat(sh_irradiance(coeffs, c.lookup) / REF_PI);
        const V3 want = ibl(Material{BASE, 0, 0.5}, n, v, irr, splat(0));
        expect_pixel(7, 7, want, 1e-3, "transform z=" + std::to_string(c.transform.z));
    }
}

// Every one of the nine coefficients reaches the SH irradiance with its
// band's cosine factor (the 3z^2 - 1 term included).
TEST_F(MeshLighting, ShIrradianceTakesEveryBandWithItsCosineFactor) {
    const double coeffs[9] = {3.0, 0.4, 0.9, -0.5, 0.3, -0.35, 0.8, 0.25, -0.45};
    float sh[27];
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 9; ++k) sh[ch * 9 + k] = static_cast<float>(coeffs[k]);
    light_by_sh(sh);
    for (V3 n : {v3(0, 0, 1), normalize(v3(0.3, 0.2, 0.9)), normalize(v3(-0.6, 0.5, 0.3)), normalize(v3(0.7, -0.7, 0.1))}) {
        draw_quad(n, BASE_RGBA);
        const V3 irr = splat(sh_irradiance(coeffs, n) / REF_PI);
        const V3 want = ibl(Material{BASE, 0, 0.5}, n, v3(0, 0, 1), irr, splat(0));
        expect_pixel(7, 7, want, 1e-3, "normal z=" + std::to_string(n.z));
    }
}

TEST_F(MeshLighting, PointLightInFrontOfQuad) {
    // The light is held twice, in double precision for the reference and as floats for the
    // uniforms; the two sets must be kept equal.
    const V3 lp = v3(0.3, -0.2, 1.5), lc = v3(40, 30, 20);
    const float pos[3] = {0.3f, -0.2f, 1.5f};
    const float col[3] = {40, 30, 20};
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_pos"), 1, pos);
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_color"), 1, col);
    set_int(prog_, "u_light_count", 1);
    const struct {
        double roughness, metallic;
    } cases[] = {{0.4, 0.2}, {0.9, 0.0}, {0.2, 1.0}};
    for (const auto& c : cases) {
        set_float(prog_, "u_roughness", (float)c.roughness);
        set_float(prog_, "u_metallic", (float)c.metallic);
        draw_quad(v3(0, 0, 1), BASE_RGBA);
        for (const auto& p : SAMPLE_PIXELS) {
            // These roughness values lie inside the allowed range, so the reference takes them
            // without clamping.
            const V3 want = point_light(Material{BASE, c.metallic, c.roughness}, v3(0, 0, 1),
                                        world_at(p[0], p[1]), v3(0, 0, 5), lp, lc);
            expect_pixel(p[0], p[1], want, 1e-3 * std::max(1.0, want.x), "r=" + std::to_string(c.roughness));
        }
    }
    // Behind the surface the light contributes nothing, and with a light in
    // the scene the fallback stays off.
    const float behind[3] = {0, 0, -1};
    // The quad faces +z and the light is now at z = -1. The expected black also tells the fallback
    // apart, which would give about 0.83 of the base colour for this normal.
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_pos"), 1, behind);
    draw_quad(v3(0, 0, 1), BASE_RGBA);
    expect_pixel(7, 7, splat(0), 1e-6, "light behind");
}

TEST_F(MeshLighting, RoughnessBiasIsClampedToRange) {
    const float pos[3] = {0.2f, 0.1f, 1.0f};
    const float col[3] = {20, 20, 20};
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_pos"), 1, pos);
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_color"), 1, col);
    set_int(prog_, "u_light_count", 1);
    set_int(prog_, "u_has_roughness_tex", 1);
    // The roughness is map plus bias, held within 0.045 and 1: 0 - 0.5 ends at 0.045, 0.9 + 0.5
    // ends at 1, and 0.3 + 0.2 passes through as 0.5.
    const struct {
        float map, bias;
        double shaded;
    } cases[] = {{0.0f, -0.5f, 0.045}, {0.9f, 0.5f, 1.0}, {0.3f, 0.2f, 0.5}};
    for (const auto& c : cases) {
        GLuint tex = keep(float_texture(1, 1, {c.map, 0, 0, 1}));
        // Assigning the whole list drops the previous case's map, so unit 18 has a single entry.
        extra_ = {{18, GL_TEXTURE_2D, tex}};
        set_float(prog_, "u_param_roughness_bias", c.bias);
        draw_quad(v3(0, 0, 1), BASE_RGBA);
        for (const auto& p : SAMPLE_PIXELS) {
            const V3 want = point_light(Material{BASE, 0, c.shaded}, v3(0, 0, 1), world_at(p[0], p[1]),
                                        v3(0, 0, 5), v3(0.2, 0.1, 1.0), splat(20));
            expect_pixel(p[0], p[1], want, 2e-3 * std::max(1.0, want.x), "map=" + std::to_string(c.map));
        }
    }
}

// Each light reads its own distance cube; the term applies only when the
// shadows are switched on.
TEST_F(MeshLighting, PointShadowTermFollowsTheSwitch) {
    // Positions and colours are packed as three floats per light, in the order of the light index.
    const float pos[6] = {0, 0, 1.5f, 0.5f, 0.5f, 1.2f};
    const float col[6] = {30, 30, 30, 10, 20, 30};
    const float radius[2] = {0.1f, 0.1f};
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_pos"), 2, pos);
    glProgramUniform3fv(prog_, glGetUniformLocation(prog_, "u_light_color"), 2, col);
    glProgramUniform1fv(prog_, glGetUniformLocation(prog_, "u_light_radius"), 2, radius);
    set_int(prog_, "u_light_count", 2);
    // The lights are about 1.5 and 1.39 units from the tested point, so a stored distance of 1
    // blocks both. The cubes hold one value in all directions, so any filter samples agree and the
    // term is fully on or off.
    GLuint near_cube = keep(uniform_cube(1.0f, 0, 0, 4));   // an occluder 1 unit from the light
    GLuint far_cube = keep(uniform_cube(10000.0f, 0, 0, 4));  // nothing in the way
    const Material mat{BASE, 0, 0.5};
    const V3 pos0 = world_at(7, 7);
    const V3 light0 = point_light(mat, v3(0, 0, 1), pos0, v3(0, 0, 5), v3(0, 0, 1.5), splat(30));
    const V3 light1 = point_light(mat, v3(0, 0, 1), pos0, v3(0, 0, 5), v3(0.5, 0.5, 1.2), v3(10, 20, 30));
    // With the switch off, near occluders must change nothing. The two mixed cases expect
    // different lights, so they would fail if the cubes on units 6 and 7 were swapped.
    const struct {
        int enabled;
        GLuint cube0, cube1;
        V3 want;
    } cases[] = {
        {0, near_cube, near_cube, light0 + light1},
        {1, far_cube, far_cube, light0 + light1},
        {1, near_cube, far_cube, light1},
        {1, far_cube, near_cube, light0},
        {1, near_cube, near_cube, splat(0)},
    };
    for (const auto& c : cases) {
        extra_ = {{6, GL_TEXTURE_CUBE_MAP, c.cube0}, {7, GL_TEXTURE_CUBE_MAP, c.cube1}};
        set_int(prog_, "u_shadows_enabled", c.enabled);
        draw_quad(v3(0, 0, 1), BASE_RGBA);
        expect_pixel(7, 7, c.want, 1e-3 * std::max(1.0, c.want.x), "shadow case");
    }
}

// The sun shadow darkens only the diffuse part of the environment light.
TEST_F(MeshLighting, SunVarianceShadowInsideAndOutsideTheMap) {
    use_env(0.6);
    set_int(prog_, "u_use_sh", 1);
    set_int(prog_, "u_dir_shadow_enabled", 1);
    // The sampler must name the same unit as the entry pushed onto extra_ in the loop below.
    set_int(prog_, "u_dir_shadow_map", 15);
    set_vec3(prog_, "u_sun_dir", 0, 0, -1);  // straight down onto the quad
    float shift[16];
    identity(shift);
    shift[12] = 5;  // moves every fragment out of the map in x
    float id[16];
    identity(id);
    // The quad at z = 0 lies at light depth 0.5 under the identity matrix.
    const double var = std::max(0.0401 - 0.04, 0.00001), d = 0.5 - 0.2;
    // This is Chebyshev's upper bound on the lit fraction. With a variance of 0.0001 and a
    // distance of 0.3 it is about 0.0011.
    const double p = var / (var + d * d);
    // Values under 0.15 are cut to zero and the rest is stretched back to 0..1 before smoothing.
    // Here the bound falls below the cut, so occluded is 0.
    const double t = std::clamp((p - 0.15) / 0.85, 0.0, 1.0);
    const double occluded = t * t * (3 - 2 * t);
    // The shifted case stores the same moments as the occluded one, so it comes out lit only if
    // the lookup outside the map is skipped. At the mean itself the surface counts as lit.
    const struct {
        const float* vp;
        float m1, m2;
        double sun;
    } cases[] = {
        {shift, 0.2f, 0.0401f, 1.0},  // outside the frustum: fully lit
        {id, 0.9f, 0.81f, 1.0},       // in front of the stored mean
        {id, 0.5f, 0.25f, 1.0},       // exactly at the stored mean
        {id, 0.2f, 0.0401f, occluded},
    };
    const Material mat{BASE, 0, 0.5};
    for (const auto& c : cases) {
        std::vector<float> moments(16);
        for (int i = 0; i < 4; ++i) {
            moments[i * 4] = c.m1;
            moments[i * 4 + 1] = c.m2;
        }
        GLuint tex = keep(float_texture(2, 2, moments));
        // Keeps the three environment entries from use_env and drops the moment map of the
        // previous case.
        extra_.resize(3);
        extra_.push_back({15, GL_TEXTURE_2D, tex});
        set_mat4(prog_, "u_dir_light_vp", c.vp);
        draw_quad(v3(0, 0, 1), BASE_RGBA);
        const V3 lit = splat(0.6);
        // The sun factor scales the diffuse part alone, so even the occluded case keeps its
        // reflected light and is not black.
        const V3 want = ibl(mat, v3(0, 0, 1), v3(0, 0, 1), lit, lit, c.sun);
        expect_pixel(7, 7, want, 2e-3, "sun m1=" + std::to_string(c.m1));
    }
}

TEST_F(MeshLighting, WindowCoordinateUvsStartAtTheTopLeft) {
    // An 8 x 8 map whose texel (i, j) holds (i, j) / 8; row 0 is v = 0.
    std::vector<float> map;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) map.insert(map.end(), {i / 8.0f, j / 8.0f, 0.5f, 1});
    GLuint tex = keep(float_texture(8, 8, map));
    extra_ = {{0, GL_TEXTURE_2D, tex}};
    set_int(prog_, "u_has_texture", 1);
    // Target rows count from the bottom, so the top row has the highest y.
    const int top = MESH_TARGET - 1, right = MESH_TARGET - 1;
    // Red identifies the texel's column and green its row. The quad spans -2..2 and the view shows
    // -1..1, so mesh UVs run from 0.25 to 0.75, which is texels 2 to 5. They grow upwards from the
    // bottom left, whereas mode 1 starts at the top.
    const struct {
        int mode, x, y;
        int ti, tj;  // texel expected
    } cases[] = {
        {1, 0, top, 0, 0},   {1, 0, 0, 0, 7},   {1, right, top, 7, 0},
        {0, 0, 0, 2, 2},     {0, right, top, 5, 5},  // mesh UVs of the 2x oversized quad
        {2, 0, 0, 2, 2},
    };
    const V3 lit = normalize(v3(1, -2, 3));  // the fallback's factor is exactly 1
    for (const auto& c : cases) {
        set_int(prog_, "u_uv_mode", c.mode);
        draw_quad(lit, WHITE);
        expect_pixel(c.x, c.y, v3(c.ti / 8.0, c.tj / 8.0, 0.5), 1e-5, "uv mode " + std::to_string(c.mode));
    }
}

// On an axis-aligned face only one projection contributes, however the
// vertex normals are tilted.
TEST_F(MeshLighting, TriplanarTakesOneProjectionOnAnAxisAlignedFace) {
    // Each projection has its own flat colour, so the channel that lights up names the projection
    // used: red for z, green for y and blue for x. With a single texel the UVs have no influence.
    const GLuint red = keep(float_texture(1, 1, {1, 0, 0, 1}));
    const GLuint green = keep(float_texture(1, 1, {0, 1, 0, 1}));
    const GLuint blue = keep(float_texture(1, 1, {0, 0, 1, 1}));
    extra_ = {{0, GL_TEXTURE_2D, red}, {19, GL_TEXTURE_2D, green}, {20, GL_TEXTURE_2D, blue}};
    set_int(prog_, "u_triplanar", 1);
    set_int(prog_, "u_has_texture", 1);
    set_vec3(prog_, "u_triplanar_bbox_min", -2, -2, -2);
    set_vec3(prog_, "u_triplanar_bbox_max", 2, 2, 2);
    // Each model matrix turns a local face (plane z, y or x) towards the camera.
    const float face_z[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Columns are stored one after another. This matrix swaps y and z, taking local (a, 0, b) to
    // world (a, b, 0); face_x takes local (0, a, b) to the same place.
    const float face_y[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const float face_x[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const struct {
        const float* model;
        int local_axis;  // the axis the face is perpendicular to
        int channel;     // the only channel lit
    } cases[] = {{face_z, 2, 0}, {face_y, 1, 1}, {face_x, 0, 2}};
    for (const auto& c : cases) {
        std::vector<Vertex> verts(4);
        const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
        for (int i = 0; i < 4; ++i) {
            // World (a, b, 0) back to the local axes of this face.
            float local[3] = {0, 0, 0};
            const float a = corners[i][0], b = corners[i][1];
            if (c.local_axis == 2) { local[0] = a; local[1] = b; local[2] = 0; }
            if (c.local_axis == 1) { local[0] = a; local[1] = 0; local[2] = b; }
            if (c.local_axis == 0) { local[0] = 0; local[1] = a; local[2] = b; }
            // The tilt runs from -0.45 to 0.45 in x and is 0 or 0.2 in y. The component along the
            // face axis is then overwritten with 1.
            float n[3] = {0.3f * (i - 1.5f), 0.2f * (i % 2), 0};
            n[c.local_axis] = 1;  // smooth-shaded: tilted corner normals
            verts[i] = Vertex{{local[0], local[1], local[2]}, {n[0], n[1], n[2]}, {0, 0}, (float)i, {1, 0, 0, 1}};
        }
        Mesh m;
        m.create(verts, {0, 1, 2, 0, 2, 3}, {instance_at(c.model, WHITE)});
        draw_mesh(m);
        m.destroy();
        for (const auto& p : SAMPLE_PIXELS) {
            const std::vector<float> px = target_.color_at(p[0], p[1]);
            for (int ch = 0; ch < 3; ++ch) {
                // The fallback light never falls below 0.15, so the chosen channel passes 0.1 for
                // any tilt. The others must be exactly 0, which rules out even a slight blend from
                // the tilted normals.
                if (ch == c.channel)
                    EXPECT_GT(px[ch], 0.1f) << "axis " << c.local_axis;
                else
                    EXPECT_EQ(px[ch], 0.0f) << "axis " << c.local_axis << " channel " << ch;
            }
        }
    }
}

// The shading normal from tangent-space and object-space maps and from the
// reflection switch, seen through the fallback light.
TEST_F(MeshLighting, ShadingNormalFromMapsAndReflection) {
    const float rot_z[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // +90 degrees about z
    float id[16];
    identity(id);
    const V3 t = v3(0.6, -0.4, 0.8);  // the stored texel, decoded
    // A pixel away from the centre is used because the view direction is slanted there, so the
    // reflected normal differs visibly from the plain one.
    const V3 pos = world_at(2, 3);
    const V3 view = normalize(v3(0, 0, 5) - pos);
    // A sign of -1 flips the bitangent and with it y, from -0.4 to 0.4. The quarter turn takes (x,
    // y) to (-y, x), so (0.6, -0.4) becomes (0.4, 0.6) for both map spaces.
    const struct {
        int map, space, reflection;
        float sign;
        const float* model;
        V3 normal;
    } cases[] = {
        {1, 0, 0, 1, id, normalize(t)},
        {1, 0, 0, -1, id, normalize(v3(0.6, 0.4, 0.8))},
        {1, 0, 0, 1, rot_z, normalize(v3(0.4, 0.6, 0.8))},   // tangent follows the model
        {1, 1, 0, 1, rot_z, normalize(v3(0.4, 0.6, 0.8))},   // object space through the model
        {0, 0, 1, 1, id, v3(-view.x, -view.y, view.z)},      // reflect(-V, Ng)
    };
    // Texels decode as value * 2 - 1, so (0.8, 0.3, 0.9) gives the vector t.
    const GLuint map = keep(float_texture(1, 1, {0.8f, 0.3f, 0.9f, 1}));
    extra_ = {{16, GL_TEXTURE_2D, map}};
    for (const auto& c : cases) {
        set_int(prog_, "u_has_normal_map", c.map);
        set_int(prog_, "u_normal_map_space", c.space);
        set_int(prog_, "u_reflection_normal", c.reflection);
        Mesh m = quad_mesh(2, {instance_at(c.model, WHITE)});
        // The handedness is written straight into the uploaded vertices. The buffer has to be
        // unmapped before the draw, as GL rejects drawing from a mapped one.
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        Vertex* v = static_cast<Vertex*>(glMapBuffer(GL_ARRAY_BUFFER, GL_READ_WRITE));
        for (int i = 0; i < 4; ++i) v[i].tangent[3] = c.sign;
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        draw_mesh(m);
        m.destroy();
        expect_pixel(2, 3, fallback(splat(1), c.normal), 2e-5,
                     "map " + std::to_string(c.map) + " space " + std::to_string(c.space) + " sign " +
                         std::to_string(c.sign) + " reflect " + std::to_string(c.reflection));
    }
}
