-- Uniform locations of the mesh program, looked up once per program so the
-- per-frame code never asks GL for a name.
local G = require("ffi_decls").G
local gl = require("gl")

local MAX_LIGHTS = gl.MAX_LIGHTS

local names = {
  view = "u_view", proj = "u_proj", prev_vp = "u_prev_vp", cam_pos = "u_cam_pos",
  light_count = "u_light_count", has_env = "u_has_env", env_tex = "u_env_tex",
  env_str = "u_env_strength", env_lx = "u_env_light_transform",
  env_irr = "u_env_irr_tex", env_pf = "u_env_prefilter_tex",
  env_lod = "u_env_prefilter_max_lod", use_sh = "u_use_sh", sh_coeffs = "u_sh[0]",
  dir_sh_en = "u_dir_shadow_enabled", shadows_en = "u_shadows_enabled",
  metal = "u_metallic", rough = "u_roughness",
  spec_level = "u_specular_level", refnrm = "u_reflection_normal", uv_mode = "u_uv_mode",
  triplanar = "u_triplanar", tri_tex_xz = "u_triplanar_tex_xz",
  tri_tex_yz = "u_triplanar_tex_yz", tri_bmin = "u_triplanar_bbox_min",
  tri_bmax = "u_triplanar_bbox_max", has_tex = "u_has_texture",
  tex = "u_base_color_tex", has_nrm = "u_has_normal_map", nrm_tex = "u_normal_tex",
  nrm_space = "u_normal_map_space", has_met = "u_has_metallic_tex",
  met_tex = "u_metallic_tex", has_rgh = "u_has_roughness_tex",
  rgh_tex = "u_roughness_tex", has_vat = "u_has_vat", vat_pos = "u_vat_pos_tex",
  vat_nrm = "u_vat_normal_tex", vat_fr = "u_vat_frame",
  vat_fs = "u_vat_frame_start", vat_fc = "u_vat_frame_count",
  vat_step = "u_vat_frame_step", tess_level = "u_tess_level",
  p_diff = "u_param_diffuse", p_spec = "u_param_specular",
  p_rbias = "u_param_roughness_bias", p_f0 = "u_param_f0_scale", screen = "u_screen_size",
}

local u = { lp = {}, lc = {}, lr = {} }
local cached_program = 0
-- Locations already looked up, per program: the motion-blur refresh switches
-- to the velocity-only build and back every frame without asking GL again.
local known = {}
-- Program names die on a reload and a driver may give them out again.
gl.on_release(function()
  known = {}
  cached_program = 0
end)

-- Fills `u` for `shader`; a second call with the same program does nothing.
-- A name the program does not use reads -1, which GL ignores.
local function cache(shader)
  if shader == cached_program then return end
  cached_program = shader
  local k = known[shader]
  if not k then
    k = { lp = {}, lc = {}, lr = {} }
    for key, name in pairs(names) do
      k[key] = G.uloc(shader, name)
    end
    for i = 0, MAX_LIGHTS - 1 do
      k.lp[i] = G.uloc(shader, string.format("u_light_pos[%d]", i))
      k.lc[i] = G.uloc(shader, string.format("u_light_color[%d]", i))
      k.lr[i] = G.uloc(shader, string.format("u_light_radius[%d]", i))
    end
    known[shader] = k
  end
  for key in pairs(names) do
    u[key] = k[key]
  end
  for i = 0, MAX_LIGHTS - 1 do
    u.lp[i], u.lc[i], u.lr[i] = k.lp[i], k.lc[i], k.lr[i]
  end
end

return { u = u, cache = cache, MAX_LIGHTS = MAX_LIGHTS }
