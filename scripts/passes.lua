-- One function per render pass (or pass half). Each sets the GL state its
-- pass depends on, binds its targets and program, sets its uniforms, draws
-- and restores the shared state: depth test on, LESS, depth writes on.
local ffi = require("ffi")
local D = require("ffi_decls")
local gl = require("gl")
local hud = require("hud")
local prof = require("gpu_prof")
local C, G, M = D.C, D.G, D.M
local GL, res, shaders, UNITS = gl.GL, gl.res, gl.shaders, gl.UNITS

local PI = 3.14159265358979
local SHADOW_SIZE = gl.SHADOW_MAP_SIZE
local DIR_SIZE = gl.DIR_SHADOW_SIZE

-- Cube faces in GL order (+X, -X, +Y, -Y, +Z, -Z): look direction and up.
local FACE_DIR = { [0] = { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } }
local FACE_UP = { [0] = { 0, -1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 }, { 0, -1, 0 }, { 0, -1, 0 } }

local eye = ffi.new("float[3]")
local center = ffi.new("float[3]")
local up = ffi.new("float[3]")
local view = ffi.new("float[16]")
local proj = ffi.new("float[16]")
local inverse = ffi.new("float[16]")
local draw_bufs = ffi.new("unsigned[2]", GL.COLOR_ATTACHMENT0, GL.COLOR_ATTACHMENT1)

-- The uniform names of sampler units and arrays, formatted once.
local SHADOW_MAP_NAMES = {}
for i = 0, gl.MAX_LIGHTS - 1 do SHADOW_MAP_NAMES[i] = string.format("u_shadow_map%d", i) end

-- Location of `name` in `prog`, looked up on every call (passes are few).
local function loc(prog, name) return G.uloc(prog, name) end

local P = hud.PARAM

-- The tuning value of parameter i, or `default` while it has none.
local function param(i, default)
  local v = hud.params[i]
  if v == nil then return default end
  return v
end

local function fullscreen_triangle()
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
end

-- ---- point-light shadow cubes --------------------------------------------------

local function shadow_begin_face(light_idx, face, light_pos, far_plane)
  C.nivra_gl_bind_framebuffer(res.shadow_fbo)
  C.nivra_gl_framebuffer_texture2d_target(GL.COLOR_ATTACHMENT0, GL.TEXTURE_CUBE_MAP_PX + face,
                                          res.shadow_cubemaps[light_idx] or 0, 0)
  C.nivra_gl_draw_buffer(GL.COLOR_ATTACHMENT0)
  C.nivra_gl_viewport_ex(0, 0, SHADOW_SIZE, SHADOW_SIZE)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_depth_func(GL.LESS)
  C.nivra_gl_depth_mask(1)
  C.nivra_gl_color_mask(1, 1, 1, 1)
  C.nivra_gl_disable(GL.BLEND)
  C.nivra_gl_clear_color(10000, 0, 0, 1)
  C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
  local prog = shaders.shadow
  G.program(prog)
  G.fv3(loc(prog, "u_shadow_light_pos"), light_pos)
  local d, u = FACE_DIR[face], FACE_UP[face]
  for k = 0, 2 do
    eye[k] = light_pos[k]
    center[k] = light_pos[k] + d[k + 1]
    up[k] = u[k + 1]
  end
  C.nivra_mat4_look_at(view, eye, center, up)
  M.persp(proj, PI * 0.5, 1.0, 0.05, far_plane)
  G.mat4(loc(prog, "u_view"), view)
  G.mat4(loc(prog, "u_proj"), proj)
end

local function shadow_end_face()
  C.nivra_gl_bind_framebuffer(0)
end

local function shadow_bind(shader)
  for i = 0, gl.MAX_LIGHTS - 1 do
    G.texunit(UNITS.shadow_cubes + i)
    G.texcube(res.shadow_cubemaps[i] or 0)
    G.i(loc(shader, SHADOW_MAP_NAMES[i]), UNITS.shadow_cubes + i)
  end
  G.texunit(0)
end

-- ---- sun variance shadow -----------------------------------------------------------

local function vsm_begin(sun_dir, c, radius)
  C.nivra_gl_bind_framebuffer(res.vsm_fbo)
  C.nivra_gl_viewport_ex(0, 0, DIR_SIZE, DIR_SIZE)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_depth_func(GL.LESS)
  C.nivra_gl_depth_mask(1)
  C.nivra_gl_clear_color(1, 1, 0, 1)
  C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
  for k = 0, 2 do
    eye[k] = c[k] - sun_dir[k] * radius * 2
    center[k] = c[k]
  end
  if math.abs(sun_dir[2]) > 0.9 then
    up[0], up[1], up[2] = 1, 0, 0
  else
    up[0], up[1], up[2] = 0, 0, 1
  end
  C.nivra_mat4_look_at(view, eye, center, up)
  local s, d = radius * 1.5, radius * 4.0
  M.ortho(proj, -s, s, -s, s, 0, d)
  M.mul(res.vsm_light_vp, proj, view)
  local prog = shaders.vsm
  G.program(prog)
  G.mat4(loc(prog, "u_view"), view)
  G.mat4(loc(prog, "u_proj"), proj)
end

local function vsm_end()
  C.nivra_gl_bind_framebuffer(0)
end

local function vsm_blur()
  local ts = 1.0 / DIR_SIZE
  local prog = shaders.vsm_blur
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_bind_framebuffer(res.vsm_blur_fbo)
  C.nivra_gl_viewport_ex(0, 0, DIR_SIZE, DIR_SIZE)
  G.program(prog)
  G.texunit(0)
  G.tex2d(res.vsm_tex)
  G.i(loc(prog, "u_src"), 0)
  C.nivra_gl_uniform2f(loc(prog, "u_dir"), ts, 0)
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  C.nivra_gl_bind_framebuffer(res.vsm_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.vsm_tex, 0)
  G.tex2d(res.vsm_blur_tex)
  C.nivra_gl_uniform2f(loc(prog, "u_dir"), 0, ts)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
end

local function vsm_bind(shader, sun_dir, sun_color)
  G.texunit(UNITS.dir_shadow)
  G.tex2d(res.vsm_tex)
  G.texunit(0)
  G.i(loc(shader, "u_dir_shadow_map"), UNITS.dir_shadow)
  G.mat4(loc(shader, "u_dir_light_vp"), res.vsm_light_vp)
  G.fv3(loc(shader, "u_sun_dir"), sun_dir)
  G.i(loc(shader, "u_dir_shadow_enabled"), 1)
end

-- ---- depth pre-pass and ambient occlusion -------------------------------------------

local function ssao_begin_depth(w, h)
  gl.ssao_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.depth_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_clear_ex(GL.DEPTH_BUFFER_BIT)
  C.nivra_gl_color_mask(0, 0, 0, 0)
end

local function ssao_end_depth()
  C.nivra_gl_color_mask(1, 1, 1, 1)
  C.nivra_gl_bind_framebuffer(0)
end

local function ssao_compute(p, w, h)
  M.inv(inverse, p)
  local prog = shaders.ssao
  C.nivra_gl_bind_framebuffer(res.ssao_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  G.program(prog)
  G.texunit(0)
  G.tex2d(res.depth_tex)
  G.i(loc(prog, "u_depth_tex"), 0)
  G.texunit(1)
  G.tex2d(res.ssao_noise_tex)
  G.i(loc(prog, "u_noise_tex"), 1)
  G.texunit(0)
  G.mat4(loc(prog, "u_proj"), p)
  G.mat4(loc(prog, "u_inv_proj"), inverse)
  C.nivra_gl_uniform2f(loc(prog, "u_screen_size"), w, h)
  C.nivra_gl_uniform3fv_array(loc(prog, "u_samples[0]"), 24, res.ssao_kernel)
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)

  prog = shaders.ssao_blur
  C.nivra_gl_bind_framebuffer(res.ssao_blur_fbo)
  G.program(prog)
  G.tex2d(res.ssao_tex)
  G.i(loc(prog, "u_ssao_input"), 0)
  C.nivra_gl_uniform2f(loc(prog, "u_texel_size"), 1.0 / w, 1.0 / h)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
end

local function ssao_bind(shader, w, h)
  local enabled = res.ssao_ok and res.ssao_blur_tex ~= 0
  if enabled then
    G.texunit(UNITS.ssao)
    G.tex2d(res.ssao_blur_tex)
    G.texunit(0)
    G.i(loc(shader, "u_ssao_tex"), UNITS.ssao)
  end
  G.i(loc(shader, "u_ssao_enabled"), enabled and 1 or 0)
  C.nivra_gl_uniform2f(loc(shader, "u_screen_size"), w, h)
end

-- ---- HDR target, temporal resolve, motion blur, tonemap ------------------------------

local function hdr_begin(w, h)
  gl.hdr_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.hdr_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_draw_buffers(2, draw_bufs)
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
end

local function hdr_end()
  C.nivra_gl_bind_framebuffer(0)
end

local function taau_resolve(out_w, out_h)
  local prog = shaders.taau
  if prog == 0 then return end
  gl.taau_ensure_size(out_w, out_h)
  local write = res.taau_idx
  local read = 1 - write
  C.nivra_gl_bind_framebuffer(res.taau_fbo[write + 1])
  C.nivra_gl_viewport_ex(0, 0, out_w, out_h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_disable(GL.BLEND)
  G.program(prog)
  G.texunit(0)
  G.tex2d(res.hdr_color)
  G.i(loc(prog, "u_curr_color"), 0)
  G.texunit(1)
  G.tex2d(res.hdr_velocity)
  G.i(loc(prog, "u_velocity"), 1)
  G.texunit(2)
  G.tex2d(res.taau_history[read + 1])
  G.i(loc(prog, "u_history"), 2)
  G.texunit(0)
  C.nivra_gl_uniform2f(loc(prog, "u_low_size"), res.hdr_w, res.hdr_h)
  G.i(loc(prog, "u_first_frame"), res.taau_first and 1 or 0)
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_bind_framebuffer(0)
  res.taau_idx = read
  -- A scissored resolve (the host's warm-up) wrote a corner of the history
  -- at most: the next resolve must start afresh, as a first frame does.
  res.taau_first = C.nivra_gl_get_integer(GL.SCISSOR_TEST) ~= 0
end

local function motion_blur_apply(mb, src_tex, w, h, inv_proj)
  local prog = shaders.motion_blur
  if not mb or mb.enabled == 0 or mb.steps <= 1 or mb.shutter <= 0.0 or prog == 0 then
    return src_tex
  end
  gl.motion_blur_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.mb_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_disable(GL.BLEND)
  G.program(prog)
  local offset = -0.5
  if mb.position == 0 then offset = -1.0 elseif mb.position == 2 then offset = 0.0 end
  G.texunit(0)
  G.tex2d(src_tex)
  G.i(loc(prog, "u_color"), 0)
  G.texunit(1)
  G.tex2d(res.hdr_velocity)
  G.i(loc(prog, "u_velocity"), 1)
  G.texunit(2)
  G.tex2d(res.depth_tex)
  G.i(loc(prog, "u_depth"), 2)
  G.texunit(0)
  G.i(loc(prog, "u_steps"), mb.steps)
  G.f(loc(prog, "u_max_pixels"), mb.max_pixels)
  G.f(loc(prog, "u_bleed_bias"), mb.bleed_bias)
  C.nivra_gl_uniform2f(loc(prog, "u_screen_size"), w, h)
  G.f(loc(prog, "u_pos_offset"), offset)
  G.f(loc(prog, "u_shutter_scale"), 1.0)
  if inv_proj then G.mat4(loc(prog, "u_inv_proj"), inv_proj) end
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  return res.mb_tex
end

local function tonemap_to_screen(src_tex, w, h)
  local prog = shaders.tonemap
  if prog == 0 then return end
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_disable(GL.BLEND)
  G.program(prog)
  G.texunit(0)
  G.tex2d(src_tex)
  G.i(loc(prog, "u_hdr_tex"), 0)
  G.f(loc(prog, "u_param_exposure"), param(P.exposure, 1.0))
  G.f(loc(prog, "u_param_saturation"), param(P.saturation, 1.0))
  G.f(loc(prog, "u_param_contrast"), param(P.contrast, 1.0))
  G.f(loc(prog, "u_param_gamma"), param(P.gamma, 1.0))
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
end

-- ---- environment background --------------------------------------------------------

local function draw_env_bg(env_tex, inv_view, fov, aspect, bg_transform, bg_strength, prev_vp)
  -- At strength 0 the sky is black whatever the map holds; its velocity-only
  -- build writes the same.
  local prog = bg_strength == 0.0 and gl.velocity_twin(shaders.env) or shaders.env
  C.nivra_gl_depth_func(GL.LEQUAL)
  C.nivra_gl_depth_mask(0)
  G.program(prog)
  G.mat4(loc(prog, "u_inv_view"), inv_view)
  G.mat4(loc(prog, "u_prev_vp"), prev_vp)
  G.f(loc(prog, "u_fov"), fov)
  G.f(loc(prog, "u_aspect"), aspect)
  G.f(loc(prog, "u_env_bg_strength"), bg_strength or 1.0)
  G.f(loc(prog, "u_param_env_bg_exposure"), param(P.env_bg_exposure, 1.0))
  G.fv3(loc(prog, "u_env_bg_transform"), bg_transform)
  G.texunit(0)
  G.tex2d(env_tex)
  G.i(loc(prog, "u_env_tex"), 0)
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_depth_mask(1)
  C.nivra_gl_depth_func(GL.LESS)
end

-- ---- the pass loop ----------------------------------------------------------------

-- The GL state every pass may take for granted when it starts, and leaves:
-- the window's framebuffer, no program, vertex array or colour mask, texture
-- unit 0 active, depth test on with LESS and depth writes.
local function restore_shared_state()
  C.nivra_gl_bind_framebuffer(0)
  G.program(0)
  G.vao(0)
  G.texunit(0)
  C.nivra_gl_color_mask(1, 1, 1, 1)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_depth_func(GL.LESS)
  C.nivra_gl_depth_mask(1)
end

-- Runs a declared list of passes ({ name, enabled(ctx), run(ctx) }, in
-- order) on the frame context `ctx`: each enabled pass in its profiler zone,
-- then the shared state restored. ctx.ran[name] says which ran.
local function run(list, ctx)
  local ran = ctx.ran
  for i = 1, #list do
    local p = list[i]
    if p.enabled(ctx) then
      prof.zone_begin(p.name)
      p.run(ctx)
      prof.zone_end()
      restore_shared_state()
      ran[p.name] = true
    else
      ran[p.name] = false
    end
  end
end

return {
  PI = PI, run = run, restore_shared_state = restore_shared_state,
  shadow_begin_face = shadow_begin_face, shadow_end_face = shadow_end_face,
  shadow_bind = shadow_bind, vsm_begin = vsm_begin, vsm_end = vsm_end, vsm_blur = vsm_blur,
  vsm_bind = vsm_bind, ssao_begin_depth = ssao_begin_depth, ssao_end_depth = ssao_end_depth,
  ssao_compute = ssao_compute, ssao_bind = ssao_bind, hdr_begin = hdr_begin, hdr_end = hdr_end,
  taau_resolve = taau_resolve, motion_blur_apply = motion_blur_apply,
  tonemap_to_screen = tonemap_to_screen, draw_env_bg = draw_env_bg,
}
