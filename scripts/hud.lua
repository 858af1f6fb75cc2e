-- Screens drawn over or instead of the scene, and the nine tunable rendering
-- parameters. For now: the tuner tables and the loading bar; the refresh
-- screen, the development HUD and the waveform come with the tools.
local ffi = require("ffi")
local D = require("ffi_decls")
local C = D.C

local GL_COLOR_BUFFER_BIT = 0x4000
local GL_DEPTH_BUFFER_BIT = 0x0100
local GL_SCISSOR_TEST = 0x0C11

-- The host API has no scissor wrapper; the executable links GL itself.
ffi.cdef[[void glScissor(int x, int y, int w, int h);]]

local DEFAULTS = { [0] = 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0 }

local params = {}
local param_names = {
  [0] = "exposure", "ibl_diffuse", "ibl_specular", "saturation", "contrast", "gamma",
  "roughness_bias", "env_bg_exposure", "f0_scale",
}
local param_ranges = {
  [0] = { 0.05, 3.0 }, { 0.0, 3.0 }, { 0.0, 3.0 }, { 0.0, 2.0 }, { 0.5, 2.5 }, { 1.0, 3.0 },
  { -0.5, 0.5 }, { 0.0, 5.0 }, { 0.0, 3.0 },
}
local param_pairs = {
  [0] = { 0, 3 }, { 1, 2 }, { 4, 5 }, { 6, 8 }, { 7, 0 }, { 0, 4 }, { 3, 5 }, { 1, 6 }, { 2, 8 },
}
local pair_names = {
  [0] = "1: X=exposure        Y=saturation",
  "2: X=ibl_diffuse     Y=ibl_specular",
  "3: X=contrast        Y=gamma",
  "4: X=roughness_bias  Y=f0_scale",
  "5: X=env_bg_exposure Y=exposure",
  "6: X=exposure        Y=contrast",
  "7: X=saturation      Y=gamma",
  "8: X=ibl_diffuse     Y=roughness_bias",
  "9: X=ibl_specular    Y=f0_scale",
}

local function reset_params()
  for i = 0, 8 do params[i] = DEFAULTS[i] end
end
reset_params()

local function set_param(i, v) params[i] = v end

local function get_param(i) return params[i] or 0.0 end

local function param_name(i) return param_names[i] or "?" end

local function pair_name(i) return pair_names[i] or "?" end

local size = ffi.new("int[2]")

-- A bar along the bottom third, filled up to `progress`, dimmed by `fade`.
local function draw_loader(progress, fade)
  C.nivra_get_window_size(size, size + 1)
  local w, h = size[0], size[1]
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT + GL_DEPTH_BUFFER_BIT)
  local bw = math.floor(w * 0.5)
  local bh = math.max(2, math.floor(h * 0.01))
  local x, y = math.floor((w - bw) / 2), math.floor(h / 3)
  local p = math.max(0, math.min(1, progress))
  C.nivra_gl_enable(GL_SCISSOR_TEST)
  C.glScissor(x, y, bw, bh)
  C.nivra_gl_clear_color(0.15 * fade, 0.15 * fade, 0.15 * fade, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT)
  C.glScissor(x, y, math.floor(bw * p), bh)
  C.nivra_gl_clear_color(0.9 * fade, 0.9 * fade, 0.9 * fade, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT)
  C.nivra_gl_disable(GL_SCISSOR_TEST)
end

local function draw_refresh(progress) end
local function draw_hud(info) end
local function upload_waveform(ptr, n) end

return {
  params = params, param_names = param_names, param_ranges = param_ranges,
  param_pairs = param_pairs, pair_names = pair_names,
  set_param = set_param, get_param = get_param, reset_params = reset_params,
  param_name = param_name, pair_name = pair_name,
  draw_loader = draw_loader, draw_refresh = draw_refresh, draw_hud = draw_hud,
  upload_waveform = upload_waveform,
}
