// Every uniform the render passes set is an active uniform of its program,
// so a misspelt or optimised-away name cannot silently do nothing.
#include <string>

#include "shader_fixture.h"
#include "support/gl_context.h"

using namespace shader_test;

namespace {

// Checked against both the plain and the tessellated program, so each name must stay active
// whichever stage before the rasteriser reads it.
const char* const MESH_VERTEX[] = {"u_view", "u_proj", "u_prev_vp", "u_has_vat", "u_vat_pos_tex",
                                   "u_vat_normal_tex", "u_vat_frame", "u_vat_frame_start",
                                   "u_vat_frame_count", "u_vat_frame_step"};
// Arrays are listed by element zero, the form that names an array's first location. Both mesh
// programs link the same fragment shader, so one list serves both.
const char* const MESH_FRAGMENT[] = {
    "u_light_count", "u_light_pos[0]", "u_light_color[0]", "u_light_radius[0]", "u_base_color_tex",
    "u_has_texture", "u_normal_tex", "u_has_normal_map", "u_normal_map_space", "u_metallic_tex",
    "u_has_metallic_tex", "u_roughness_tex", "u_has_roughness_tex", "u_metallic", "u_roughness",
    "u_specular_level", "u_reflection_normal", "u_uv_mode", "u_triplanar", "u_triplanar_tex_xz",
    "u_triplanar_tex_yz", "u_triplanar_bbox_min", "u_triplanar_bbox_max", "u_param_diffuse",
    "u_param_specular", "u_param_roughness_bias", "u_param_f0_scale", "u_cam_pos", "u_has_env",
    "u_env_tex", "u_env_irr_tex", "u_env_prefilter_tex", "u_env_strength", "u_env_prefilter_max_lod",
    "u_env_light_transform", "u_sh[0]", "u_use_sh", "u_shadow_map0", "u_shadow_map1", "u_shadow_map2",
    "u_shadow_map3", "u_shadow_map4", "u_shadow_map5", "u_shadow_map6", "u_shadow_map7",
    "u_shadows_enabled", "u_dir_shadow_map", "u_dir_light_vp", "u_sun_dir", "u_dir_shadow_enabled",
    "u_ssao_tex", "u_ssao_enabled", "u_screen_size"};
// No depth-type fragment stage reads a normal, so the VAT normal map is
// compiled out of those programs; setting it is harmless.
const char* const DEPTH_VERTEX[] = {"u_view", "u_proj", "u_has_vat", "u_vat_pos_tex", "u_vat_frame", "u_vat_frame_start", "u_vat_frame_count",
                                    "u_vat_frame_step"};

// glGetUniformLocation gives -1 for a name that is not an active uniform of the linked program.
// EXPECT rather than ASSERT lets one run report every missing name. With a count of 0, `names` is
// never read.
void expect_active(GLuint prog, const char* program_name, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(glGetUniformLocation(prog, names[i]), -1) << program_name << ": " << names[i];
}

// Takes the length from the array type, so a name added to a list is checked without a count to
// keep in step.
template <size_t N>
void expect_active(GLuint prog, const char* program_name, const char* const (&names)[N]) {
    // Four arguments match only the pointer overload above, so this does not recurse.
    expect_active(prog, program_name, names, N);
}

}  // namespace

TEST(ShaderUniforms, MeshProgramsHaveEveryInput) {
    ASSERT_TRUE(test_gl_context());
    GLuint mesh = program("mesh.vert", "mesh.frag");
    GLuint tess = program_tess("mesh_tess.vert", "mesh_tess.tcs", "mesh_tess.tes", "mesh.frag");
    // Program 0 would give -1 for every name and bury the real cause, a failed build, under dozens
    // of missing uniforms.
    ASSERT_NE(mesh, 0u);
    ASSERT_NE(tess, 0u);
    for (GLuint p : {mesh, tess}) {
        expect_active(p, p == mesh ? "mesh" : "mesh_tess", MESH_VERTEX);
        expect_active(p, p == mesh ? "mesh" : "mesh_tess", MESH_FRAGMENT);
    }
    // The frame driver tells the two apart by this one uniform.
    EXPECT_NE(glGetUniformLocation(tess, "u_tess_level"), -1);
    // The absence matters as much as the presence: if the plain program gained this uniform, the
    // driver could no longer tell them apart.
    EXPECT_EQ(glGetUniformLocation(mesh, "u_tess_level"), -1);
    // All eight lights are addressable.
    EXPECT_NE(glGetUniformLocation(mesh, "u_light_pos[7]"), -1);
    // An element has a location only when the active array reaches it, so index 26 proves at least
    // 27 elements survive, which "u_sh[0]" alone would not.
    EXPECT_NE(glGetUniformLocation(mesh, "u_sh[26]"), -1);
    glDeleteProgram(mesh);
    glDeleteProgram(tess);
}

TEST(ShaderUniforms, AuxiliaryProgramsHaveEveryInput) {
    ASSERT_TRUE(test_gl_context());
    const struct {
        const char* name;
        const char* vert;
        const char* frag;
        // Names beyond the shared depth.vert list; empty when that list is all there is to check.
        std::vector<const char*> uniforms;
    } programs[] = {
        {"shadow", "depth.vert", "shadow.frag", {"u_shadow_light_pos"}},
        {"depth", "depth.vert", "depth.frag", {}},
        {"vsm", "depth.vert", "vsm.frag", {}},
        {"vsm_blur", "fullscreen.vert", "vsm_blur.frag", {"u_src", "u_dir"}},
        {"ssao", "fullscreen.vert", "ssao.frag",
         {"u_depth_tex", "u_noise_tex", "u_proj", "u_inv_proj", "u_screen_size", "u_samples[0]", "u_samples[23]"}},
        {"ssao_blur", "fullscreen.vert", "ssao_blur.frag", {"u_ssao_input", "u_texel_size"}},
        {"env", "env.vert", "env.frag",
         {"u_env_tex", "u_inv_view", "u_prev_vp", "u_fov", "u_aspect", "u_env_bg_strength",
          "u_param_env_bg_exposure", "u_env_bg_transform"}},
        {"tonemap", "fullscreen.vert", "tonemap.frag",
         {"u_hdr_tex", "u_param_exposure", "u_param_saturation", "u_param_contrast", "u_param_gamma"}},
        {"taau", "fullscreen.vert", "taau.frag", {"u_curr_color", "u_velocity", "u_history", "u_low_size", "u_first_frame"}},
        {"loader", "loader.vert", "loader.frag", {"u_rect", "u_color"}},
        {"motion_blur", "fullscreen.vert", "motion_blur.frag",
         {"u_color", "u_velocity", "u_depth", "u_steps", "u_max_pixels", "u_bleed_bias", "u_pos_offset",
          "u_shutter_scale", "u_screen_size", "u_inv_proj"}},
    };
    for (const auto& p : programs) {
        GLuint prog = program(p.vert, p.frag);
        // A program that fails to build ends the test here, so the entries after it go unchecked
        // in that run.
        ASSERT_NE(prog, 0u) << p.name;
        // The std::string compares text; == on two char pointers would compare addresses.
        // "shadow", "depth" and "vsm" take this branch and are checked against both lists.
        if (std::string(p.vert) == "depth.vert") expect_active(prog, p.name, DEPTH_VERTEX);
        // For an empty vector data() may be null, which is fine because the size passed with it is
        // 0.
        expect_active(prog, p.name, p.uniforms.data(), p.uniforms.size());
        glDeleteProgram(prog);
    }
}
