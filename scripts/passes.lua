-- The render passes of one scene, each a function of the frame context that
-- sets the GL state it depends on, binds its targets, program and inputs,
-- sets its uniforms, draws and restores the shared state: depth test on,
-- LESS, depth writes on. Also the loop that runs a declared list of them and
-- the check of what each one reads against what the ones before it wrote.
local ffi = require("ffi")
local D = require("ffi_decls")
local gl = require("gl")
local prof = require("gpu_prof")
local uniforms = require("uniforms")
local params = require("params")
local batcher = require("batcher")
local taau = require("taau")
local motion_blur = require("motion_blur")
local scene_draw = require("scene_draw")
local C, G, M, S = D.C, D.G, D.M, D.S
local GL, res, shaders = gl.GL, gl.res, gl.shaders
local u, N = uniforms.u, uniforms.names
local P = params.INDEX

local PI = 3.14159265358979
local SHADOW_SIZE = gl.SHADOW_MAP_SIZE
local DIR_SIZE = gl.DIR_SHADOW_SIZE
local STRIDE = scene_draw.STRIDE

-- Cube faces in GL order (+X, -X, +Y, -Y, +Z, -Z): look direction and up.
local FACE_DIR = { [0] = { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } }
local FACE_UP = { [0] = { 0, -1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 }, { 0, -1, 0 }, { 0, -1, 0 } }

local eye = ffi.new("float[3]")
local center = ffi.new("float[3]")
local up = ffi.new("float[3]")
local view = ffi.new("float[16]")
local proj = ffi.new("float[16]")
local inverse = ffi.new("float[16]")
local shadow_center = ffi.new("float[3]")
local planes = ffi.new("float[24]")
local draw_bufs = ffi.new("unsigned[2]", GL.COLOR_ATTACHMENT0, GL.COLOR_ATTACHMENT1)

-- Location of `name` in `prog`, resolved when the program linked.
local loc = require("uniforms").loc

-- The tuning value of parameter i in the context, or `default` while it has none.
local function param(c, i, default)
  local v = c.params[i]
  if v == nil then return default end
  return v
end

local function fullscreen_triangle()
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
end

-- Set once the tessellation line has been printed.
local tess_reported = false

-- ---- environment background --------------------------------------------------------

local function draw_env_bg(env_tex, inv_view, fov, aspect, bg_transform, bg_strength, prev_vp,
                           exposure)
  -- At strength 0 the sky is black whatever the map holds; its velocity-only
  -- build writes the same.
  local prog = bg_strength == 0.0 and gl.velocity_twin(shaders.env) or shaders.env
  local n = N.env
  C.nivra_gl_depth_func(GL.LEQUAL)
  C.nivra_gl_depth_mask(0)
  G.program(prog)
  G.mat4(loc(prog, n.inv_view), inv_view)
  G.mat4(loc(prog, n.prev_vp), prev_vp)
  G.f(loc(prog, n.fov), fov)
  G.f(loc(prog, n.aspect), aspect)
  G.f(loc(prog, n.strength), bg_strength or 1.0)
  G.f(loc(prog, n.exposure), exposure)
  G.fv3(loc(prog, n.transform), bg_transform)
  G.texunit(0)
  G.tex2d(env_tex)
  G.i(loc(prog, n.env_tex), 0)
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_depth_mask(1)
  C.nivra_gl_depth_func(GL.LESS)
end

-- The shutter's settings and velocity refresh (motion_blur.lua).
local mb = motion_blur.init({ gl = gl, draw_env_bg = draw_env_bg })

-- ---- sun variance shadow -----------------------------------------------------------

-- Sun shadow fit: the mean of the mesh positions and the largest distance
-- from it plus 3, at least 1.
local function shadow_fit(mesh_pos, n)
  local cx, cy, cz = 0, 0, 0
  for mi = 0, n - 1 do
    cx, cy, cz = cx + mesh_pos[3 * mi], cy + mesh_pos[3 * mi + 1], cz + mesh_pos[3 * mi + 2]
  end
  if n > 0 then cx, cy, cz = cx / n, cy / n, cz / n end
  local radius = 1.0
  for mi = 0, n - 1 do
    local dx, dy, dz = mesh_pos[3 * mi] - cx, mesh_pos[3 * mi + 1] - cy, mesh_pos[3 * mi + 2] - cz
    local r = math.sqrt(dx * dx + dy * dy + dz * dz) + 3.0
    if r > radius then radius = r end
  end
  shadow_center[0], shadow_center[1], shadow_center[2] = cx, cy, cz
  return radius
end

-- Into `target` (a moment texture, attached to vsm_fbo), its light
-- view-projection into `light_vp`.
local function vsm_begin(sun_dir, c, radius, target, light_vp)
  C.nivra_gl_bind_framebuffer(res.vsm_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, target, 0)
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
  M.mul(light_vp, proj, view)
  local prog = shaders.vsm
  G.program(prog)
  G.mat4(loc(prog, N.vsm.view), view)
  G.mat4(loc(prog, N.vsm.proj), proj)
end

local function vsm_blur(target)
  local ts = 1.0 / DIR_SIZE
  local prog = shaders.vsm_blur
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_bind_framebuffer(res.vsm_blur_fbo)
  C.nivra_gl_viewport_ex(0, 0, DIR_SIZE, DIR_SIZE)
  G.program(prog)
  G.texunit(0)
  G.tex2d(target)
  G.i(loc(prog, N.vsm_blur.src), 0)
  C.nivra_gl_uniform2f(loc(prog, N.vsm_blur.dir), ts, 0)
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  C.nivra_gl_bind_framebuffer(res.vsm_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, target, 0)
  G.tex2d(res.vsm_blur_tex)
  C.nivra_gl_uniform2f(loc(prog, N.vsm_blur.dir), 0, ts)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
end

local function sun_shadow_map(c, sun_dir, target, light_vp)
  vsm_begin(sun_dir, shadow_center, shadow_fit(c.mesh_pos, c.nmesh), target, light_vp)
  C.nivra_render_meshes_depth(c.si, shaders.vsm, c.frame)
  C.nivra_gl_bind_framebuffer(0)
  vsm_blur(target)
end

local function vsm_shadow(c) sun_shadow_map(c, c.sun_dir, res.vsm_tex, res.vsm_light_vp) end

-- The second sun's (main.lua's c.sun2).
local function vsm2_shadow(c) sun_shadow_map(c, c.sun2_dir, gl.vsm2_ensure(), res.vsm2_light_vp) end

-- ---- point-light shadow cubes --------------------------------------------------

-- Far plane of the point-shadow faces: the largest light-to-mesh distance
-- plus 10, at least 5.
local function shadow_far(light_pos, nl, mesh_pos, n)
  local far = 0
  for li = 0, nl - 1 do
    local p = light_pos[li]
    for mi = 0, n - 1 do
      local dx, dy, dz = mesh_pos[3 * mi] - p[0], mesh_pos[3 * mi + 1] - p[1], mesh_pos[3 * mi + 2] - p[2]
      local d = math.sqrt(dx * dx + dy * dy + dz * dz)
      if d > far then far = d end
    end
  end
  far = far + 10
  if far < 5 then far = 5 end
  return far
end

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
  G.fv3(loc(prog, N.shadow.light_pos), light_pos)
  local d, fu = FACE_DIR[face], FACE_UP[face]
  for k = 0, 2 do
    eye[k] = light_pos[k]
    center[k] = light_pos[k] + d[k + 1]
    up[k] = fu[k + 1]
  end
  C.nivra_mat4_look_at(view, eye, center, up)
  M.persp(proj, PI * 0.5, 1.0, 0.05, far_plane)
  G.mat4(loc(prog, N.shadow.view), view)
  G.mat4(loc(prog, N.shadow.proj), proj)
end

-- Every face of every light.
local function point_shadows(c)
  local sfar = shadow_far(c.light_pos, c.nl, c.mesh_pos, c.nmesh)
  local ssh = shaders.shadow
  for li = 0, c.nl - 1 do
    for face = 0, 5 do
      shadow_begin_face(li, face, c.light_pos[li], sfar)
      C.nivra_render_meshes_depth(c.si, ssh, c.frame)
      C.nivra_gl_bind_framebuffer(0)
    end
  end
end

-- ---- depth pre-pass and ambient occlusion -------------------------------------------

-- The scene's depth at the internal size, for the ambient occlusion and the
-- motion blur.
local function depth_prepass(c)
  local w, h = c.svw, c.svh
  gl.ssao_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.depth_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_clear_ex(GL.DEPTH_BUFFER_BIT)
  C.nivra_gl_color_mask(0, 0, 0, 0)
  local dsh = shaders.depth
  G.program(dsh)
  G.mat4(loc(dsh, N.depth.view), c.view)
  G.mat4(loc(dsh, N.depth.proj), c.proj)
  C.nivra_render_meshes_depth(c.si, dsh, c.frame)
  C.nivra_gl_color_mask(1, 1, 1, 1)
  C.nivra_gl_bind_framebuffer(0)
end

local function ssao_compute(c)
  local p, w, h = c.proj, c.svw, c.svh
  M.inv(inverse, p)
  local prog = shaders.ssao
  local n = N.ssao
  C.nivra_gl_bind_framebuffer(res.ssao_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  G.program(prog)
  G.texunit(0)
  G.tex2d(res.depth_tex)
  G.i(loc(prog, n.depth_tex), 0)
  G.texunit(1)
  G.tex2d(res.ssao_noise_tex)
  G.i(loc(prog, n.noise_tex), 1)
  G.texunit(0)
  G.mat4(loc(prog, n.proj), p)
  G.mat4(loc(prog, n.inv_proj), inverse)
  C.nivra_gl_uniform2f(loc(prog, n.screen), w, h)
  C.nivra_gl_uniform3fv_array(loc(prog, n.samples), 24, res.ssao_kernel)
  G.vao(res.dummy_vao)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)

  prog = shaders.ssao_blur
  C.nivra_gl_bind_framebuffer(res.ssao_blur_fbo)
  G.program(prog)
  G.tex2d(res.ssao_tex)
  G.i(loc(prog, N.ssao_blur.input), 0)
  C.nivra_gl_uniform2f(loc(prog, N.ssao_blur.texel_size), 1.0 / w, 1.0 / h)
  C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
  G.vao(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
end

-- ---- main colour -------------------------------------------------------------------

-- The instanced mesh draws, then the environment background, into the HDR
-- target; the groups and instance records stay for the velocity refresh.
local function main_color(c)
  local si, frame, shader, tess = c.si, c.frame, c.shader, c.tess
  local w, h = c.svw, c.svh
  gl.bind_dummy_textures()
  gl.hdr_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.hdr_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_draw_buffers(2, draw_bufs)
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
  G.program(shader)
  if tess then
    G.patch_verts(3)
    G.f(u.tess_level, 1.0)
  end
  if not tess_reported then
    tess_reported = true
    print(string.format("[render] shader=%d tess_active=%s u.tess_level=%s", shader,
                        tostring(tess), tostring(u.tess_level)))
  end
  scene_draw.bind_frame(c, c.written)
  scene_draw.bind_environment(c, c.written.probe and c.probe_ready)
  scene_draw.bind_params(c)

  local tex_count = S.tex_count(si)
  batcher.frustum_planes(c.pv_mat, planes)
  batcher.reset()
  local n_groups, rendered, culled = batcher.discover(si, frame, planes, c.nmesh, frame - 1)
  local total, largest, instances = scene_draw.pack_instances(si, frame, n_groups)
  if total > 0 then G.inst_upload(instances, total * STRIDE * 4) end

  scene_draw.draw_groups(si, frame, tex_count, n_groups, tess)
  G.vao(0)
  G.program(0)
  local st = batcher.stats
  st.rendered, st.culled, st.groups, st.max_batch = rendered, culled, n_groups, largest
  c.tex_count, c.n_groups, c.total = tex_count, n_groups, total

  if c.has_env then
    draw_env_bg(c.bg, c.inv_v, c.bg_fov, c.aspect, c.env_bgx, S.env_bg_str_at(si, frame), c.bg_prev,
                param(c, P.env_bg_exposure, 1.0))
  end
  C.nivra_gl_bind_framebuffer(0)
end

-- ---- temporal resolve, motion blur, tonemap ------------------------------------------

local function taau_resolve(out_w, out_h)
  local prog = shaders.taau
  if prog == 0 then return end
  local n = N.taau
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
  G.i(loc(prog, n.curr_color), 0)
  G.texunit(1)
  G.tex2d(res.hdr_velocity)
  G.i(loc(prog, n.velocity), 1)
  G.texunit(2)
  G.tex2d(res.taau_history[read + 1])
  G.i(loc(prog, n.history), 2)
  G.texunit(0)
  C.nivra_gl_uniform2f(loc(prog, n.low_size), res.hdr_w, res.hdr_h)
  G.i(loc(prog, n.first_frame), res.taau_first and 1 or 0)
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_bind_framebuffer(0)
  res.taau_idx = read
  -- A scissored resolve (the host's warm-up) wrote a corner of the history
  -- at most: the next resolve must start afresh, as a first frame does.
  res.taau_first = C.nivra_gl_get_integer(GL.SCISSOR_TEST) ~= 0
end

-- The resolved image is the history slot just written.
local function taau_pass(c)
  taau_resolve(c.vw, c.vh)
  c.image = res.taau_history[taau.history_write_lua_idx(res)]
end

local function mb_velocity(c) mb:velocity_pass(c) end

local function motion_blur_apply(s, src_tex, w, h, inv_proj)
  local prog = shaders.motion_blur
  if not s or s.enabled == 0 or s.steps <= 1 or s.shutter <= 0.0 or prog == 0 then
    return src_tex
  end
  local n = N.motion_blur
  gl.motion_blur_ensure_size(w, h)
  C.nivra_gl_bind_framebuffer(res.mb_fbo)
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_disable(GL.BLEND)
  G.program(prog)
  local offset = -0.5
  if s.position == 0 then offset = -1.0 elseif s.position == 2 then offset = 0.0 end
  G.texunit(0)
  G.tex2d(src_tex)
  G.i(loc(prog, n.color), 0)
  G.texunit(1)
  G.tex2d(res.hdr_velocity)
  G.i(loc(prog, n.velocity), 1)
  G.texunit(2)
  G.tex2d(res.depth_tex)
  G.i(loc(prog, n.depth), 2)
  G.texunit(0)
  G.i(loc(prog, n.steps), s.steps)
  G.f(loc(prog, n.max_pixels), s.max_pixels)
  G.f(loc(prog, n.bleed_bias), s.bleed_bias)
  C.nivra_gl_uniform2f(loc(prog, n.screen), w, h)
  G.f(loc(prog, n.pos_offset), offset)
  G.f(loc(prog, n.shutter_scale), 1.0)
  if inv_proj then G.mat4(loc(prog, n.inv_proj), inv_proj) end
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  return res.mb_tex
end

-- The resolved image blurred over the shutter.
local function motion_blur_pass(c)
  c.image = motion_blur_apply(c.shutter, c.image, c.vw, c.vh, c.inv_proj)
end

local function tonemap(c)
  local prog = shaders.tonemap
  if prog == 0 then return end
  local n = N.tonemap
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_viewport_ex(0, 0, c.vw, c.vh)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  C.nivra_gl_disable(GL.BLEND)
  G.program(prog)
  G.texunit(0)
  G.tex2d(c.image)
  G.i(loc(prog, n.hdr_tex), 0)
  G.f(loc(prog, n.exposure), param(c, P.exposure, 1.0))
  G.f(loc(prog, n.saturation), param(c, P.saturation, 1.0))
  G.f(loc(prog, n.contrast), param(c, P.contrast, 1.0))
  G.f(loc(prog, n.gamma), param(c, P.gamma, 1.0))
  G.i(loc(prog, n.view_transform), c.view_transform)
  if c.view_transform > 0 then
    G.i(loc(prog, n.view_look), c.view_look)
    G.f(loc(prog, n.view_exposure), c.view_exposure)
    G.f(loc(prog, n.view_gamma), c.view_gamma)
    G.texunit(1); G.tex2d(res.view_lut); G.i(loc(prog, n.view_lut), 1)
    G.texunit(2); G.tex2d(res.view_curves); G.i(loc(prog, n.view_curves), 2)
    G.texunit(0)
    local r = res.view_range
    C.nivra_gl_uniform2f(loc(prog, n.view_lut_range), r[0], r[1])
    C.nivra_gl_uniform2f(loc(prog, n.view_code_range), r[2], r[3])
  end
  fullscreen_triangle()
  G.program(0)
  C.nivra_gl_enable(GL.DEPTH_TEST)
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

-- Runs a declared list of passes ({ name, enabled(ctx), reads, writes,
-- run(ctx) }, in order) on the frame context `ctx`: each enabled pass in its
-- profiler zone, then the shared state restored. ctx.ran[name] says which
-- ran, ctx.written[resource] which resources a pass that ran wrote.
local function run(list, ctx)
  local ran, written = ctx.ran, ctx.written
  if written then
    for k in pairs(written) do written[k] = false end
  end
  for i = 1, #list do
    local p = list[i]
    if p.enabled(ctx) then
      prof.zone_begin(p.name)
      p.run(ctx)
      prof.zone_end()
      restore_shared_state()
      ran[p.name] = true
      if written and p.writes then
        for k = 1, #p.writes do written[p.writes[k]] = true end
      end
    else
      ran[p.name] = false
    end
  end
end

-- Checks one choice of enabled passes: every resource a pass reads is one
-- the frame context `provides` or one an earlier enabled pass wrote; an
-- optional read (reads.optional) needs only a name some pass writes or the
-- context provides. `on(pass)` says whether a pass is enabled. Returns nil,
-- or a message naming the pass and the resource.
local function check(list, provides, on)
  local have, anywhere = {}, {}
  for i = 1, #provides do have[provides[i]], anywhere[provides[i]] = true, true end
  for i = 1, #list do
    for _, r in ipairs(list[i].writes or {}) do anywhere[r] = true end
  end
  for i = 1, #list do
    local p = list[i]
    local optional = p.reads and p.reads.optional or {}
    for _, r in ipairs(optional) do
      if not anywhere[r] then
        return string.format("pass %s reads %s, which no pass writes", p.name, r)
      end
    end
    if on(p) then
      for _, r in ipairs(p.reads or {}) do
        if not have[r] then
          return string.format("pass %s reads %s, which no earlier enabled pass wrote", p.name, r)
        end
      end
      for _, r in ipairs(p.writes or {}) do have[r] = true end
    end
  end
  return nil
end

return {
  PI = PI, run = run, check = check, restore_shared_state = restore_shared_state, mb = mb,
  vsm_shadow = vsm_shadow, vsm2_shadow = vsm2_shadow, point_shadows = point_shadows, depth_prepass = depth_prepass,
  ssao_compute = ssao_compute, main_color = main_color, taau = taau_pass,
  mb_velocity = mb_velocity, motion_blur = motion_blur_pass, tonemap = tonemap,
  taau_resolve = taau_resolve, draw_env_bg = draw_env_bg, FACE_DIR = FACE_DIR, FACE_UP = FACE_UP,
}
