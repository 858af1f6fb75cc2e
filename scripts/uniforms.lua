-- Every uniform name the scripts set, by program, and their locations,
-- resolved when each program links so the per-frame code never asks GL for a
-- name. The passes and the tests read the names from here.
local G = require("ffi_decls").G
local gl = require("gl")

local MAX_LIGHTS = gl.MAX_LIGHTS

local names = {
  -- The mesh programs (plain and tessellated, and their velocity-only
  -- builds); each of these is looked up by `cache`.
  mesh = {
    view = "u_view", proj = "u_proj", prev_vp = "u_prev_vp", cam_pos = "u_cam_pos",
    light_count = "u_light_count", has_env = "u_has_env", env_tex = "u_env_tex",
    env_str = "u_env_strength", env_lx = "u_env_light_transform",
    env_irr = "u_env_irr_tex", env_pf = "u_env_prefilter_tex",
    env_lod = "u_env_prefilter_max_lod", env_brdf = "u_env_brdf_tex", use_sh = "u_use_sh", sh_coeffs = "u_sh[0]",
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
    env_probe = "u_env_probe", probe_point = "u_probe_point", probe_floor = "u_probe_floor",
  },
  -- Per light (string.format with the light's index, 0 .. MAX_LIGHTS - 1).
  mesh_lights = {
    light_pos = "u_light_pos[%d]", light_color = "u_light_color[%d]",
    light_radius = "u_light_radius[%d]", shadow_map = "u_shadow_map%d",
  },
  -- The other passes' outputs, set on the main colour's program only.
  mesh_inputs = {
    dir_shadow_map = "u_dir_shadow_map", dir_light_vp = "u_dir_light_vp", sun_dir = "u_sun_dir",
    sun_light = "u_sun_light", sun_color = "u_sun_color",
    sun2_light = "u_sun2_light", sun2_shadowed = "u_sun2_shadowed", sun2_dir = "u_sun2_dir", sun2_color = "u_sun2_color",
    dir_shadow_map2 = "u_dir_shadow_map2", dir_light_vp2 = "u_dir_light_vp2",
    ssao_tex = "u_ssao_tex", ssao_enabled = "u_ssao_enabled",
  },
  -- The depth-type programs' camera (the host sets their animation inputs).
  depth = { view = "u_view", proj = "u_proj" },
  vsm = { view = "u_view", proj = "u_proj" },
  shadow = { view = "u_view", proj = "u_proj", light_pos = "u_shadow_light_pos" },
  vsm_blur = { src = "u_src", dir = "u_dir" },
  ssao = {
    depth_tex = "u_depth_tex", noise_tex = "u_noise_tex", proj = "u_proj", inv_proj = "u_inv_proj",
    screen = "u_screen_size", samples = "u_samples[0]",
  },
  ssao_blur = { input = "u_ssao_input", texel_size = "u_texel_size" },
  env = {
    env_tex = "u_env_tex", inv_view = "u_inv_view", prev_vp = "u_prev_vp", fov = "u_fov",
    aspect = "u_aspect", strength = "u_env_bg_strength", exposure = "u_param_env_bg_exposure",
    transform = "u_env_bg_transform",
  },
  taau = {
    curr_color = "u_curr_color", velocity = "u_velocity", history = "u_history",
    low_size = "u_low_size", first_frame = "u_first_frame",
  },
  motion_blur = {
    color = "u_color", velocity = "u_velocity", depth = "u_depth", steps = "u_steps",
    max_pixels = "u_max_pixels", bleed_bias = "u_bleed_bias", screen = "u_screen_size",
    pos_offset = "u_pos_offset", shutter_scale = "u_shutter_scale", inv_proj = "u_inv_proj",
  },
  tonemap = {
    hdr_tex = "u_hdr_tex", exposure = "u_param_exposure", saturation = "u_param_saturation",
    contrast = "u_param_contrast", gamma = "u_param_gamma",
    view_transform = "u_view_transform", view_look = "u_view_look", view_exposure = "u_view_exposure",
    view_gamma = "u_view_gamma", view_lut = "u_view_lut", view_curves = "u_view_curves",
    view_lut_range = "u_view_lut_range", view_code_range = "u_view_code_range",
  },
  loader = { rect = "u_rect", color = "u_color" },
  probe_filter = {
    src = "u_src", face = "u_face", mode = "u_mode", roughness = "u_roughness", src_level = "u_src_level",
    src_size = "u_src_size", src_max_lod = "u_src_max_lod",
  },
}

local mesh = names.mesh
local LIGHTS = names.mesh_lights

-- Every name above, the per-light ones formatted for each light.
local all_names = {}
for kind, set in pairs(names) do
  for _, name in pairs(set) do
    if kind == "mesh_lights" then
      for i = 0, MAX_LIGHTS - 1 do all_names[#all_names + 1] = string.format(name, i) end
    else
      all_names[#all_names + 1] = name
    end
  end
end

-- Locations by program and name, resolved when the program links: a frame
-- asks GL for none. A name a program does not use reads -1, which GL ignores.
-- A new program under a reused GL name gets a fresh table at its link.
local locations = {}
gl.on_link(function(prog)
  local t = {}
  for i = 1, #all_names do t[all_names[i]] = G.uloc(prog, all_names[i]) end
  locations[prog] = t
end)

-- The location of `name` in `prog`; a name outside the table above (or a
-- program linked elsewhere) is looked up once and kept.
local function loc(prog, name)
  local t = locations[prog]
  if not t then
    t = {}
    locations[prog] = t
  end
  local l = t[name]
  if not l then
    l = G.uloc(prog, name)
    t[name] = l
  end
  return l
end
local u = { lp = {}, lc = {}, lr = {} }
local cached_program = 0
-- The mesh program's uniform keys in a fixed order: a switch of program (the
-- motion-blur refresh makes two a frame) copies them in a loop the JIT
-- compiles, where walking the names table with pairs it does not.
local MESH_KEYS = {}
for key in pairs(mesh) do MESH_KEYS[#MESH_KEYS + 1] = key end
table.sort(MESH_KEYS)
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
    for j = 1, #MESH_KEYS do
      local key = MESH_KEYS[j]
      k[key] = loc(shader, mesh[key])
    end
    for i = 0, MAX_LIGHTS - 1 do
      k.lp[i] = loc(shader, string.format(LIGHTS.light_pos, i))
      k.lc[i] = loc(shader, string.format(LIGHTS.light_color, i))
      k.lr[i] = loc(shader, string.format(LIGHTS.light_radius, i))
    end
    known[shader] = k
  end
  for j = 1, #MESH_KEYS do
    local key = MESH_KEYS[j]
    u[key] = k[key]
  end
  for i = 0, MAX_LIGHTS - 1 do
    u.lp[i], u.lc[i], u.lr[i] = k.lp[i], k.lc[i], k.lr[i]
  end
end

-- Drops every location resolved so far: each is looked up again at its next
-- use (what a test that watches the lookups needs).
local function forget()
  locations, known, cached_program = {}, {}, 0
end

return { u = u, cache = cache, names = names, loc = loc, forget = forget, MAX_LIGHTS = MAX_LIGHTS }
