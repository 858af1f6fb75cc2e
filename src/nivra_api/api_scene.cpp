// Plain field reads of scenes, materials, textures and environments; each
// returns its fixed default for a missing demo or a bad index.
#include "nivra_api/api_index.h"
#include "nivra_api/nivra_api.h"
#include "scene_env/env_prepare.h"
#include "scene_math/env_brdf.h"

namespace {
// Answers script queries about a scene, its draws, textures and environment by index. Each query
// that takes an index looks its object up through api_scene or api_mesh, then reads a field or
// falls back on a constant when the lookup gives null. Counts are clamped to the capacity of their
// arrays, so a loop up to a returned count stays within them. Three-float values are copied out
// through the two helpers here, and the demo itself is not modified.
void write3(float* out, const float* v) {
    if (!out) return;
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// Goes through write3 so that a null out is ignored here as well.
void zero3(float* out) {
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    write3(out, zero);
}
}  // namespace

// ---- scene ------------------------------------------------------------------
NIVRA_API int nivra_scene_max_meshes(void) { return SCENE_MAX_MESHES; }
NIVRA_API int nivra_scene_max_lights(void) { return SCENE_MAX_LIGHTS; }

// Uses the same cap as api_mesh, so each index below the returned count is one api_mesh accepts; a
// negative stored count reads as 0.
NIVRA_API int nivra_scene_mesh_count(int si) {
    const Scene* s = api_scene(si);
    return s ? api_clamped_count(s->mesh_count, SCENE_MAX_MESHES) : 0;
}

NIVRA_API int nivra_scene_light_count(int si) {
    const Scene* s = api_scene(si);
    return s ? api_clamped_count(s->light_count, SCENE_MAX_LIGHTS) : 0;
}

// The defaults of fov, near and far (1.0, 0.1 and 1000) still give a finite matrix when passed to
// nivra_mat4_perspective with a non-zero aspect.
NIVRA_API float nivra_scene_fov(int si) {
    const Scene* s = api_scene(si);
    return s ? s->fov : 1.0f;
}

NIVRA_API float nivra_scene_near(int si) {
    const Scene* s = api_scene(si);
    return s ? s->near : 0.1f;
}

NIVRA_API float nivra_scene_far(int si) {
    const Scene* s = api_scene(si);
    return s ? s->far : 1000.0f;
}

NIVRA_API int nivra_scene_cam_ortho(int si) {
    const Scene* s = api_scene(si);
    // The && binds tighter than the ?:, so a null scene gives 0 without being read, and any
    // non-zero flag becomes exactly 1.
    return s && s->ortho ? 1 : 0;
}

NIVRA_API int nivra_scene_cam_key_count(int si) {
    const Scene* s = api_scene(si);
    return s ? api_clamped_count(s->cam_key_count, SCENE_MAX_CAM_KEYS) : 0;
}

NIVRA_API int nivra_scene_has_env(int si) {
    const Scene* s = api_scene(si);
    // OpenGL never hands out 0 as a texture name, so 0 stands for no environment. Only env_tex
    // decides; the background, irradiance and prefilter names are not consulted.
    return s && s->env_tex != 0 ? 1 : 0;
}

// Returns a pointer to the scene's own coefficients, not a copy, so it must not be used after the
// demo is gone. The caller has to test for null, as no default set is supplied.
NIVRA_API const float* nivra_scene_sh_coeffs(int si) {
    const Scene* s = api_scene(si);
    return s ? s->sh : nullptr;
}

NIVRA_API int nivra_scene_mb_enabled(int si) {
    const Scene* s = api_scene(si);
    return s && s->mb_enabled ? 1 : 0;
}

// The stored value is returned as it is, without a clamp; only a missing scene gives 1.
NIVRA_API int nivra_scene_mb_steps(int si) {
    const Scene* s = api_scene(si);
    return s ? s->mb_steps : 1;
}

NIVRA_API float nivra_scene_mb_shutter(int si) {
    const Scene* s = api_scene(si);
    return s ? s->mb_shutter : 0.5f;
}

NIVRA_API int nivra_scene_mb_position(int si) {
    const Scene* s = api_scene(si);
    return s ? s->mb_position : 1;
}

NIVRA_API float nivra_scene_mb_bleed_bias(int si) {
    const Scene* s = api_scene(si);
    return s ? s->mb_bleed_bias : 0.0f;
}

NIVRA_API float nivra_scene_mb_max_pixels(int si) {
    const Scene* s = api_scene(si);
    return s ? s->mb_max_pixels : 32.0f;
}

// ---- mesh material ------------------------------------------------------------
NIVRA_API bool nivra_mesh_has_color_keys(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    // Both the array and a positive count are required, so a pointer with a count of 0 reads as no
    // keys.
    return m && m->color_keys && m->color_key_count > 0;
}

// The default is -1 because 0 is a valid index for nivra_tex_id, which answers -1 with texture
// name 0.
NIVRA_API int nivra_mesh_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->tex : -1;
}

NIVRA_API int nivra_mesh_normal_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->normal_tex : -1;
}

NIVRA_API int nivra_mesh_metallic_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->metallic_tex : -1;
}

NIVRA_API int nivra_mesh_roughness_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->roughness_tex : -1;
}

NIVRA_API float nivra_mesh_metallic_val(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->metallic_val : 0.0f;
}

NIVRA_API float nivra_mesh_roughness_val(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->roughness_val : 0.0f;
}

NIVRA_API float nivra_mesh_specular_val(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->specular_val : 0.5f;
}

NIVRA_API bool nivra_mesh_reflection_normal(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m && m->reflection_normal;
}

NIVRA_API int nivra_mesh_uv_mode(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->uv_mode : 0;
}

// A null mesh is passed on and gets the default key, 127 * 65536 + 127 * 256 + 0 = 8355584. Keys
// stay distinct while normal_tex is within -128..127 and uv_mode within 0..255; beyond that one
// term runs into the next.
NIVRA_API double nivra_mesh_material_key(int si, int mi) { return api_material_key(api_mesh(si, mi)); }

NIVRA_API int nivra_mesh_triplanar_xz_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->triplanar_xz_tex : -1;
}

NIVRA_API int nivra_mesh_triplanar_yz_tex(int si, int mi) {
    const SceneMesh* m = api_mesh(si, mi);
    return m ? m->triplanar_yz_tex : -1;
}

// ---- textures and environment ---------------------------------------------
NIVRA_API int nivra_tex_count(int si) {
    const Scene* s = api_scene(si);
    return s ? api_clamped_count(s->texture_count, SCENE_MAX_TEXTURES) : 0;
}

NIVRA_API unsigned nivra_tex_id(int si, int ti) {
    const Scene* s = api_scene(si);
    // The null test comes first because the bound is read from the scene. A bad index gives 0,
    // which OpenGL takes as no texture.
    if (!s || ti < 0 || ti >= api_clamped_count(s->texture_count, SCENE_MAX_TEXTURES)) return 0;
    return s->textures[ti].gl_id;
}

NIVRA_API unsigned nivra_env_tex(int si) {
    const Scene* s = api_scene(si);
    return s ? s->env_tex : 0;
}

NIVRA_API unsigned nivra_env_bg_tex(int si) {
    const Scene* s = api_scene(si);
    return s ? s->bg_tex : 0;
}

NIVRA_API unsigned nivra_env_irr_tex(int si) {
    const Scene* s = api_scene(si);
    return s ? s->irr_tex : 0;
}

NIVRA_API unsigned nivra_env_prefilter_tex(int si) {
    const Scene* s = api_scene(si);
    return s ? s->prefilter_tex : 0;
}

NIVRA_API int nivra_env_prefilter_mip_count(int si) {
    const Scene* s = api_scene(si);
    return s ? s->prefilter_mip_count : 0;
}

NIVRA_API int nivra_env_prefilter_max_lod(int si) {
    const Scene* s = api_scene(si);
    // Without this test a count of 0 would give level -1 below.
    if (!s || s->prefilter_mip_count <= 0) return 0;
    // Levels count from 0, so a chain of 4 ends at level 3; the result is the smaller of that and
    // ENV_PREFILTER_SMOOTH_LEVEL.
    return s->prefilter_mip_count - 1 < ENV_PREFILTER_SMOOTH_LEVEL ? s->prefilter_mip_count - 1
                                                                   : ENV_PREFILTER_SMOOTH_LEVEL;
}

// Takes no scene index, as one table serves all scenes. Either size pointer may be null, but a
// caller needs the column count to step from row to row.
NIVRA_API const float* nivra_env_brdf_table(int* out_cols, int* out_rows) {
    if (out_cols) *out_cols = ENV_BRDF_NV;
    if (out_rows) *out_rows = ENV_BRDF_ROUGH;
    return env_brdf_table();
}

// A bad index writes zeros rather than leaving out as it was, so stale values from an earlier
// scene do not survive. out needs room for three floats.
NIVRA_API void nivra_env_sun_dir(int si, float* out) {
    const Scene* s = api_scene(si);
    s ? write3(out, s->sun_dir) : zero3(out);
}

NIVRA_API void nivra_env_sun_color(int si, float* out) {
    const Scene* s = api_scene(si);
    s ? write3(out, s->sun_color) : zero3(out);
}

NIVRA_API void nivra_env_bg_transform(int si, float* out) {
    const Scene* s = api_scene(si);
    s ? write3(out, s->bg_transform) : zero3(out);
}

// Follows the same rule as the other vector reads: three floats, zeros for a bad index, nothing
// for a null out.
NIVRA_API void nivra_env_light_transform(int si, float* out) {
    const Scene* s = api_scene(si);
    s ? write3(out, s->light_transform) : zero3(out);
}
