-- The frame driver: entry points for the host, the playback clock and the
-- order of the passes that render one scene per frame. Every per-frame
-- matrix and array is allocated here, once, at load.
local ffi = require("ffi")
local bit = require("bit")
local D = require("ffi_decls")
local gl = require("gl")
local passes = require("passes")
local input = require("input")
local hud = require("hud")
local prof = require("gpu_prof")
local uniforms = require("uniforms")
local motion_blur = require("motion_blur")
local batcher = require("batcher")
local taau = require("taau")
local camera = require("camera")
local timeline = require("timeline")

local C, E, M, S, G = D.C, D.E, D.M, D.S, D.G
local GL, res, shaders, UNITS = gl.GL, gl.res, gl.shaders, gl.UNITS
local u = uniforms.u

local MAX_LIGHTS = uniforms.MAX_LIGHTS
local MAX_MESHES = 4096
local RECORD = batcher.RECORD
local INST_STRIDE_F = RECORD.stride
-- Field of view of the rays an orthographic camera's background is drawn
-- with: its own "field of view" is a height, not an angle.
local ORTHO_BG_FOV = math.pi / 3

local R = {
  shader = function() return shaders.mesh_tess ~= 0 and shaders.mesh_tess or shaders.mesh end,
  shadow_sh = function() return shaders.shadow end,
  vsm_sh = function() return shaders.vsm end,
  depth_sh = function() return shaders.depth end,
  clear = function(r, g, b, a)
    C.nivra_gl_clear_color(r, g, b, a)
    C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
  end,
  dummy_tex = gl.bind_dummy_textures,
  has_shadows = function() return res.shadows_ok end,
  has_ssao = function() return res.ssao_ok end,
  has_vsm = function() return res.vsm_ok end,
  hdr_begin = passes.hdr_begin, hdr_end = passes.hdr_end,
  taau_resolve = passes.taau_resolve, tonemap_to_screen = passes.tonemap_to_screen,
  motion_blur_apply = passes.motion_blur_apply,
  env_bg = passes.draw_env_bg,
  sh_face = passes.shadow_begin_face, sh_face_end = passes.shadow_end_face,
  sh_bind = passes.shadow_bind,
  vsm_begin = passes.vsm_begin, vsm_end = passes.vsm_end, vsm_blur = passes.vsm_blur,
  vsm_bind = passes.vsm_bind,
  ssao_db = passes.ssao_begin_depth, ssao_de = passes.ssao_end_depth,
  ssao_comp = passes.ssao_compute, ssao_bind = passes.ssao_bind,
  depth_meshes = C.nivra_render_meshes_depth,
}

local mb = motion_blur.init({ gl = gl, draw_env_bg = passes.draw_env_bg })

-- ---- buffers made once ------------------------------------------------------------

local function mat4() return ffi.new("float[16]") end
local view, proj, inv_proj, pv_mat, inv_v, model, scratch = mat4(), mat4(), mat4(), mat4(),
  mat4(), mat4(), mat4()
local taau_prev_proj, taau_prev_view, taau_prev_vp = mat4(), mat4(), mat4()
local mb_prev_proj, mb_prev_view, mb_prev_vp = mat4(), mat4(), mat4()
local bg_prev_proj, bg_prev_vp = mat4(), mat4()
local mb_bg_prev_vp = mat4()
local planes = ffi.new("float[24]")
local sun_dir, sun_col = ffi.new("float[3]"), ffi.new("float[3]")
local env_bgx, env_ltx = ffi.new("float[3]"), ffi.new("float[3]")
local cam_pos, shadow_center = ffi.new("float[3]"), ffi.new("float[3]")
local viewport = ffi.new("int[4]")
local win = ffi.new("int[2]")
local tri_min, tri_max = ffi.new("float[3]"), ffi.new("float[3]")
local pos3, color4 = ffi.new("float[3]"), ffi.new("float[4]")
local light_pos, light_col = {}, {}
for i = 0, MAX_LIGHTS - 1 do
  light_pos[i] = ffi.new("float[3]")
  light_col[i] = ffi.new("float[3]")
end
local mesh_pos = ffi.new("float[?]", MAX_MESHES * 3)
local instances = ffi.new("float[?]", MAX_MESHES * INST_STRIDE_F)
-- What the shutter velocity pass needs from the frame; filled per frame.
local mb_ctx = {
  view = view, proj = proj, cam_pos = cam_pos, inv_view = inv_v, bg_transform = env_bgx,
  mb_prev_vp = mb_prev_vp, u = u, groups = batcher.groups, instances = instances,
  scratch = scratch, stride = INST_STRIDE_F,
}

-- ---- state of the script ------------------------------------------------------------

-- The tuning values' indices by name (hud.lua declares them).
local P = hud.PARAM
-- The demo cache (timeline.lua).
local demo = timeline.make()
-- Wall-clock time of the previous update without music.
local on_update_last_time = nil
-- Set once the tessellation line has been printed.
local tess_reported = false

local prof_started = false
local prof_last_music = nil

local function find_active_strip(gf) return timeline.find_active(demo, gf) end
local function get_local_frame(gf, strip) return timeline.local_frame(demo, gf, strip) end

-- Previous-sample matrices at the internal render size (svw x svh).
local svw, svh = 1, 1
local function compute_prev_vp(si, sample_frame, aspect, jx, jy, out_proj, out_view, out_vp)
  taau.compute_prev_vp(si, sample_frame, aspect, jx, jy, svw, svh, out_proj, out_view, out_vp,
                       scratch)
end

-- ---- materials ---------------------------------------------------------------------------

-- GL name of texture slot idx, or 0 when the slot is out of range or empty.
local function tex_name(si, idx, tex_count)
  if idx < 0 or idx >= tex_count then return 0 end
  return S.tex_id(si, idx)
end

local function bind_mesh_material(si, mi, frame, tex_count)
  G.f(u.metal, S.m_mval(si, mi))
  G.f(u.rough, S.m_rval(si, mi))
  G.f(u.spec_level, S.m_sval(si, mi))
  G.i(u.refnrm, S.m_refn(si, mi) and 1 or 0)
  local uv_mode = S.m_uvmode(si, mi)
  G.i(u.uv_mode, uv_mode)

  local t = tex_name(si, S.m_tex(si, mi), tex_count)
  if t ~= 0 then
    G.texunit(UNITS.base_color); G.tex2d(t); G.i(u.tex, UNITS.base_color); G.i(u.has_tex, 1)
  else
    G.i(u.has_tex, 0)
  end

  local nidx = S.m_ntex(si, mi)
  local object_space = nidx <= -2
  if object_space then nidx = -(nidx + 2) end
  t = tex_name(si, nidx, tex_count)
  if t ~= 0 then
    G.texunit(UNITS.normal); G.tex2d(t); G.i(u.nrm_tex, UNITS.normal); G.i(u.has_nrm, 1)
    G.i(u.nrm_space, object_space and 1 or 0)
  else
    G.i(u.has_nrm, 0); G.i(u.nrm_space, 0)
  end

  t = tex_name(si, S.m_mtex(si, mi), tex_count)
  if t ~= 0 then
    G.texunit(UNITS.metallic); G.tex2d(t); G.i(u.met_tex, UNITS.metallic); G.i(u.has_met, 1)
  else
    G.i(u.has_met, 0)
  end

  t = tex_name(si, S.m_rtex(si, mi), tex_count)
  if t ~= 0 then
    G.texunit(UNITS.roughness); G.tex2d(t); G.i(u.rgh_tex, UNITS.roughness); G.i(u.has_rgh, 1)
  else
    G.i(u.has_rgh, 0)
  end

  local tri = false
  if uv_mode == 2 then
    local txz = tex_name(si, S.m_tri_xz(si, mi), tex_count)
    local tyz = tex_name(si, S.m_tri_yz(si, mi), tex_count)
    if txz ~= 0 and tyz ~= 0 then
      G.texunit(UNITS.triplanar_xz); G.tex2d(txz); G.i(u.tri_tex_xz, UNITS.triplanar_xz)
      G.texunit(UNITS.triplanar_yz); G.tex2d(tyz); G.i(u.tri_tex_yz, UNITS.triplanar_yz)
      S.m_tri_bbox(si, mi, tri_min, tri_max)
      G.fv3(u.tri_bmin, tri_min); G.fv3(u.tri_bmax, tri_max)
      tri = true
    end
  end
  G.i(u.triplanar, tri and 1 or 0)

  if S.m_hasvat(si, mi) then
    G.texunit(UNITS.vat_pos); G.tex2d(S.m_vpos(si, mi)); G.i(u.vat_pos, UNITS.vat_pos)
    G.texunit(UNITS.vat_normal); G.tex2d(S.m_vnrm(si, mi)); G.i(u.vat_nrm, UNITS.vat_normal)
    G.i(u.has_vat, 1)
    G.f(u.vat_fr, frame)
    G.f(u.vat_fs, S.m_vfs(si, mi))
    G.f(u.vat_fc, S.m_vfc(si, mi))
    G.f(u.vat_step, S.m_vstep(si, mi))
  else
    G.i(u.has_vat, 0)
  end
  G.texunit(0)
end

-- ---- one scene ----------------------------------------------------------------------------

-- One member's instance record at float offset o, evaluated from scratch.
local function eval_instance(si, mi, frame, prev, o)
  S.m_model(si, mi, frame, instances + o + RECORD.model)
  local c = o + RECORD.color
  if S.m_hascol(si, mi) then
    S.m_color(si, mi, frame, color4)
    instances[c], instances[c + 1] = color4[0], color4[1]
    instances[c + 2], instances[c + 3] = color4[2], color4[3]
  else
    instances[c], instances[c + 1], instances[c + 2], instances[c + 3] = 1, 1, 1, 1
  end
  S.m_model(si, mi, prev, model)
  batcher.put_prev_rows(instances, o, model)
end

-- Instance records of every group member, in group order (batcher.RECORD):
-- current model matrix, base colour, previous model matrix as three rows.
-- When `discover` was given frame - 1, each group already holds its members'
-- records in member order and packing is one copy per group.
local function pack_instances(si, frame, n_groups)
  local groups = batcher.groups
  local total, largest = 0, 0
  local prev = frame - 1
  local built = batcher.records_hold(si, frame, prev)
  for g = 1, n_groups do
    local grp = groups[g]
    grp.base = total
    local count = grp.count
    if count > largest then largest = count end
    if built then
      ffi.copy(instances + total * INST_STRIDE_F, grp.recs, count * INST_STRIDE_F * 4)
    else
      local members = grp.members
      for k = 0, count - 1 do
        eval_instance(si, members[k], frame, prev, (total + k) * INST_STRIDE_F)
      end
    end
    total = total + count
  end
  return total, largest, instances
end

-- The packing loop on its own, for the frame-driver benchmark and the tests
-- (its third result is the packed records).
nivra_pack_instances = pack_instances

-- Mesh positions at `frame` into mesh_pos; returns the count used.
local function cache_mesh_positions(si, frame)
  local n = S.mesh_count(si)
  if n > MAX_MESHES then n = MAX_MESHES end
  for mi = 0, n - 1 do
    S.m_pos(si, mi, frame, pos3)
    mesh_pos[3 * mi], mesh_pos[3 * mi + 1], mesh_pos[3 * mi + 2] = pos3[0], pos3[1], pos3[2]
  end
  return n
end

-- Sun shadow fit: the mean of the mesh positions and the largest distance
-- from it plus 3, at least 1.
local function shadow_fit(n)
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

-- Far plane of the point-shadow faces: the largest light-to-mesh distance
-- plus 10, at least 5.
local function shadow_far(nl, n)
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

-- ---- the frame context ------------------------------------------------------------------

-- Everything the passes of one scene render read, built once per render by
-- `build_context` (the matrices and vectors are the buffers above). `ran`
-- says which passes of the list ran this time.
local ctx = {
  si = 0, frame = 0, aspect = 1, shader = 0, tess = false,
  vw = 1, vh = 1, svw = 1, svh = 1,
  fov = 0, ortho = false, near = 0, far = 0, jx = 0, jy = 0,
  view = view, proj = proj, inv_proj = inv_proj, pv_mat = pv_mat, inv_v = inv_v,
  cam_pos = cam_pos, nl = 0, light_pos = light_pos, light_col = light_col, nmesh = 0,
  sun_dir = sun_dir, sun_col = sun_col, has_sun = false, has_env = false,
  taau_prev_vp = taau_prev_vp, mb_prev_vp = mb_prev_vp, mb_prev_fr = 0,
  bg_fov = 0, bg_prev = taau_prev_vp, mb_bg_prev_vp = mb_bg_prev_vp,
  tex_count = 0, n_groups = 0, total = 0, bg = 0, image = 0,
  ran = {},
}

-- Output and internal size: half resolution from 1440 lines up. Known
-- before the projection: its jitter is a fraction of an internal pixel of
-- this frame (the targets of the last frame may have had another size).
local function frame_sizes(c)
  G.viewport(viewport)
  local vw, vh = viewport[2], viewport[3]
  if vh == 0 then vh = 1 end
  if vh >= 1440 then
    svw, svh = math.max(1, math.floor(vw / 2)), math.max(1, math.floor(vh / 2))
  else
    svw, svh = vw, vh
  end
  c.vw, c.vh, c.svw, c.svh = vw, vh, svw, svh
end

-- Previous sample times: the last frame for the resolve, the shutter for
-- motion blur; both rebuilt from the tracks.
local function previous_matrices(c)
  local si, frame, aspect = c.si, c.frame, c.aspect
  local pjx, pjy = taau.prev_jitter()
  compute_prev_vp(si, frame - 1, aspect, pjx, pjy, taau_prev_proj, taau_prev_view, taau_prev_vp)
  c.mb_prev_fr = frame - S.mb_shutter(si)
  compute_prev_vp(si, c.mb_prev_fr, aspect, c.jx, c.jy, mb_prev_proj, mb_prev_view, mb_prev_vp)
  -- The sky's rays are not jittered, so its shutter reference is not either:
  -- with the jitter in it, a still sky would read as moving by up to half a
  -- pixel and be blurred.
  c.bg_fov, c.bg_prev = c.fov, taau_prev_vp
  if c.ortho then
    c.bg_fov = ORTHO_BG_FOV
    M.persp(bg_prev_proj, ORTHO_BG_FOV, aspect, c.near, c.far)
    taau.apply_jitter_to_proj(bg_prev_proj, pjx, pjy, svw, svh, false)
    M.mul(bg_prev_vp, bg_prev_proj, taau_prev_view)
    c.bg_prev = bg_prev_vp
    M.persp(bg_prev_proj, ORTHO_BG_FOV, aspect, c.near, c.far)
    M.mul(mb_bg_prev_vp, bg_prev_proj, mb_prev_view)
  else
    compute_prev_vp(si, c.mb_prev_fr, aspect, 0, 0, bg_prev_proj, mb_prev_view, mb_bg_prev_vp)
  end
end

-- The context of scene si at the scene-local `frame`: program, sizes,
-- camera (jittered for the temporal resolve), lights, mesh positions, sun
-- and environment, previous matrices and the motion-blur settings.
local function build_context(c, si, frame, aspect)
  c.si, c.frame, c.aspect = si, frame, aspect
  c.shader = R.shader()
  uniforms.cache(c.shader)
  c.tess = u.tess_level ~= -1
  frame_sizes(c)

  c.jx, c.jy = taau.advance_jitter(frame)
  c.fov, c.ortho = camera.projection(si, frame, aspect, c.jx, c.jy, svw, svh, proj)
  c.near, c.far = S.near(si), S.far(si)
  M.inv(inv_proj, proj)
  camera.view(si, frame, view, scratch)
  M.inv(inv_v, view)
  cam_pos[0], cam_pos[1], cam_pos[2] = inv_v[12], inv_v[13], inv_v[14]
  M.mul(pv_mat, proj, view)

  local nl = S.light_count(si)
  if nl > MAX_LIGHTS then nl = MAX_LIGHTS end
  if nl < 0 then nl = 0 end
  for i = 0, nl - 1 do S.l_interp(si, i, frame, light_pos[i], light_col[i]) end
  c.nl = nl

  R.dummy_tex()
  c.nmesh = cache_mesh_positions(si, frame)

  S.env_sd(si, sun_dir)
  S.env_sc(si, sun_col)
  c.has_sun = sun_dir[0] ~= 0 or sun_dir[1] ~= 0 or sun_dir[2] ~= 0
  c.has_env = S.has_env(si) ~= 0

  previous_matrices(c)
  mb:read_settings(si)
end

-- ---- the passes ---------------------------------------------------------------------------

-- One instanced draw per batcher group with its first member's material, as
-- patches for the tessellated program.
local function draw_groups(si, frame, tex_count, n_groups, tess)
  local groups = batcher.groups
  for g = 1, n_groups do
    local grp = groups[g]
    bind_mesh_material(si, grp.mesh_first, frame, tex_count)
    G.vao(grp.vao)
    if tess then
      G.draw_patches_inst(grp.ic, grp.count, grp.base)
    else
      G.draw_inst(grp.ic, grp.count, grp.base)
    end
  end
end

local function set_frame_uniforms(c)
  local si, shader, nl = c.si, c.shader, c.nl
  G.mat4(u.view, view)
  G.mat4(u.proj, proj)
  G.fv3(u.cam_pos, cam_pos)
  if u.prev_vp ~= -1 then G.mat4(u.prev_vp, taau_prev_vp) end
  G.i(u.light_count, nl)
  for i = 0, nl - 1 do
    G.fv3(u.lp[i], light_pos[i])
    G.fv3(u.lc[i], light_col[i])
    G.f(u.lr[i], S.l_radius(si, i))
  end
  R.sh_bind(shader)
  G.i(u.shadows_en, c.ran.point_shadows and 1 or 0)
  R.ssao_bind(shader, c.svw, c.svh)
  if c.ran.vsm_shadow then
    R.vsm_bind(shader, sun_dir, sun_col)
  else
    G.i(u.dir_sh_en, 0)
  end
end

local function set_env_uniforms(si, frame, has_env)
  if has_env then
    G.texunit(UNITS.env); G.tex2d(S.env_tex(si)); G.i(u.env_tex, UNITS.env)
    G.i(u.has_env, 1)
    G.f(u.env_str, S.env_light_str_at(si, frame))
    S.env_ltx(si, env_ltx)
    G.fv3(u.env_lx, env_ltx)
    G.texunit(UNITS.env_irradiance); G.texcube(S.env_irr(si)); G.i(u.env_irr, UNITS.env_irradiance)
    G.texunit(UNITS.env_prefilter); G.texcube(S.env_pf(si)); G.i(u.env_pf, UNITS.env_prefilter)
    G.texunit(0)
    local mips = S.env_mips(si)
    G.f(u.env_lod, mips > 0 and mips - 1 or 0)
    local sh = C.nivra_scene_sh_coeffs(si)
    if sh ~= nil and u.sh_coeffs ~= -1 then
      C.nivra_gl_uniform1fv(u.sh_coeffs, 27, sh)
      G.i(u.use_sh, 1)
    else
      G.i(u.use_sh, 0)
    end
  else
    G.i(u.has_env, 0)
    G.i(u.use_sh, 0)
    -- The cube samplers still need their own units: left at unit 0 beside
    -- the 2D base-colour sampler, every draw would fail.
    G.i(u.env_tex, UNITS.env)
    G.i(u.env_irr, UNITS.env_irradiance)
    G.i(u.env_pf, UNITS.env_prefilter)
  end
end

-- Sun variance shadow.
local function vsm_shadow(c)
  R.vsm_begin(sun_dir, shadow_center, shadow_fit(c.nmesh))
  R.depth_meshes(c.si, R.vsm_sh(), c.frame)
  R.vsm_end()
  R.vsm_blur()
end

-- Point-light distance cubes, every face of every light.
local function point_shadows(c)
  local sfar = shadow_far(c.nl, c.nmesh)
  local ssh = R.shadow_sh()
  for li = 0, c.nl - 1 do
    for face = 0, 5 do
      R.sh_face(li, face, light_pos[li], sfar)
      R.depth_meshes(c.si, ssh, c.frame)
      R.sh_face_end()
    end
  end
end

-- Depth pre-pass of the ambient occlusion.
local function ssao_depth(c)
  R.ssao_db(c.svw, c.svh)
  local dsh = R.depth_sh()
  G.program(dsh)
  G.mat4(G.uloc(dsh, "u_view"), view)
  G.mat4(G.uloc(dsh, "u_proj"), proj)
  R.depth_meshes(c.si, dsh, c.frame)
end

local function ssao_compute(c)
  R.ssao_de()
  R.ssao_comp(proj, c.svw, c.svh)
end

-- Main colour: the instanced mesh draws, then the environment background,
-- into the HDR target.
local function main_color(c)
  local si, frame, shader, tess = c.si, c.frame, c.shader, c.tess
  R.hdr_begin(c.svw, c.svh)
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
  set_frame_uniforms(c)
  set_env_uniforms(si, frame, c.has_env)
  local p = hud.params
  G.f(u.p_diff, p[P.ibl_diffuse])
  G.f(u.p_spec, p[P.ibl_specular])
  G.f(u.p_rbias, p[P.roughness_bias])
  G.f(u.p_f0, p[P.f0_scale])

  local tex_count = S.tex_count(si)
  batcher.frustum_planes(pv_mat, planes)
  batcher.reset()
  local n_groups, rendered, culled = batcher.discover(si, frame, planes, c.nmesh, frame - 1)
  local total, largest = pack_instances(si, frame, n_groups)
  if total > 0 then G.inst_upload(instances, total * INST_STRIDE_F * 4) end

  draw_groups(si, frame, tex_count, n_groups, tess)
  G.vao(0)
  G.program(0)
  local st = batcher.stats
  st.rendered, st.culled, st.groups, st.max_batch = rendered, culled, n_groups, largest
  c.tex_count, c.n_groups, c.total = tex_count, n_groups, total

  c.bg = 0
  if c.has_env then
    local bg = S.env_bg(si)
    if bg == 0 then bg = S.env_tex(si) end
    c.bg = bg
    S.env_bgx(si, env_bgx)
    R.env_bg(bg, inv_v, c.bg_fov, c.aspect, env_bgx, S.env_bg_str_at(si, frame), c.bg_prev)
  end
  R.hdr_end()
end

local function taau_resolve(c) R.taau_resolve(c.vw, c.vh) end

-- The shutter's velocity refresh (motion_blur.lua).
local function mb_velocity(c)
  local m = mb_ctx
  m.si, m.frame, m.tex_count, m.w, m.h, m.shader = c.si, c.frame, c.tex_count, c.svw, c.svh, c.shader
  m.fov, m.aspect, m.has_env, m.bg_tex, m.bg_fov, m.bg_prev_vp = c.fov, c.aspect, c.has_env, c.bg,
    c.bg_fov, mb_bg_prev_vp
  m.mb_prev_fr, m.n_groups, m.total, m.tess = c.mb_prev_fr, c.n_groups, c.total, c.tess
  m.bind_material, m.draw_groups = bind_mesh_material, draw_groups
  m.shadows_enabled = c.ran.point_shadows
  mb:velocity_pass(m)
end

-- The resolved image (the history slot just written), blurred or not.
local function motion_blur_pass(c)
  local image = res.taau_history[taau.history_write_lua_idx(res)]
  c.image = R.motion_blur_apply(mb.settings, image, c.vw, c.vh, inv_proj)
end

local function tonemap(c) R.tonemap_to_screen(c.image, c.vw, c.vh) end

local function always() return true end

-- The passes of one scene render, in order; each runs in its own profiler
-- zone when it is enabled for the context.
local PASSES = {
  { name = "vsm_shadow", run = vsm_shadow,
    enabled = function(c) return R.has_vsm() and c.has_env and c.has_sun end },
  { name = "point_shadows", run = point_shadows,
    enabled = function(c) return R.has_shadows() and c.nl > 0 end },
  { name = "ssao_depth", run = ssao_depth, enabled = function() return R.has_ssao() end },
  { name = "ssao_compute", run = ssao_compute, enabled = function() return R.has_ssao() end },
  { name = "main_color", run = main_color, enabled = always },
  { name = "taau", run = taau_resolve, enabled = always },
  { name = "mb_velocity", run = mb_velocity, enabled = function() return mb:enabled() end },
  { name = "motion_blur", run = motion_blur_pass, enabled = always },
  { name = "tonemap", run = tonemap, enabled = always },
}

local function render_scene(si, frame, aspect)
  build_context(ctx, si, frame, aspect)
  passes.run(PASSES, ctx)
  taau.commit_jitter(ctx.jx, ctx.jy)
end

-- ---- entry points -------------------------------------------------------------------------

function init_gl()
  gl.init()
  return true
end

function on_demo_loaded()
  timeline.cache(demo)
  local path = C.nivra_get_scene_path()
  input.init(path ~= nil and ffi.string(path) or "")
  print(string.format("[lua] on_demo_loaded: %d scene(s), %d strip(s), %.0f fps", demo.scene_count,
                      demo.strip_count, demo.fps))
end

function on_load()
  -- After an edit the failing file and line say more than the program names.
  local ok, err = pcall(init_gl)
  if not ok then
    local detail = gl.first_error()
    error(detail and (tostring(err) .. "\n" .. detail) or err, 0)
  end
  on_demo_loaded()
end

-- Every GL object the scripts made goes with the script state.
function on_unload() gl.release() end

-- A file the scripts read changed on disk (development mode): a shader is
-- compiled again in place; false asks the host to reload the scripts.
function on_file_changed(path) return gl.reload_file(path) end

function on_update()
  local ps = C.nivra_get_play_state()
  if input.check_esc() then return end
  if E.scene_count() ~= demo.scene_count or E.strip_count() ~= demo.strip_count then
    print("[lua] Demo data changed, recaching...")
    timeline.cache(demo)
    gl.init()
  end
  if ps.dev_mode ~= 0 then input.handle_input(ps, demo) end

  local now = E.time()
  local last = on_update_last_time or now
  on_update_last_time = now
  if ps.paused ~= 0 then return end

  local start = demo.frame_start
  if ps.has_audio ~= 0 then
    local playing = E.audio_playing()
    if not playing and ps.frame <= start + 1 then
      ps.frame = start
      return
    end
    local t = E.audio_time()
    ps.frame = start + t * ps.fps
    if not playing and t > 0 and not (ps.dev_mode ~= 0 and ps.hud_visible ~= 0) then
      C.nivra_request_quit()
    end
  else
    ps.frame = ps.frame + (now - last) * ps.fps
    local stop = demo.frame_end
    if stop > start and ps.frame > stop then
      ps.frame = start + math.fmod(ps.frame - start, stop - start)
    end
  end
end

-- Renders `frame`, the frame the host asks for.
function on_render(frame, aspect)
  local ps = C.nivra_get_play_state()
  if not prof_started then
    prof.init()
    prof_started = true
  end
  local dt = 0
  if ps.has_audio ~= 0 then
    local t = E.audio_time()
    if prof_last_music then dt = t - prof_last_music end
    prof_last_music = t
  end
  prof.frame_begin()
  R.clear(0, 0, 0, 1)
  local strip, scene = find_active_strip(frame)
  if strip >= 0 then render_scene(scene, get_local_frame(frame, strip), aspect) end
  prof.frame_end(dt)
  return true
end

-- In development mode a broken edit keeps the last picture and says why
-- on it: a script that failed to load (the host sets nivra_script_error) or
-- a shader that failed to compile.
function on_post_render(w, h)
  if C.nivra_get_play_state().dev_mode == 0 then return end
  local msg = rawget(_G, "nivra_script_error") or gl.first_error()
  if msg then hud.draw_message(msg, w, h) end
end

-- Renders frames first .. first + n - 1 of the benchmark's sequence (the
-- demo's frames from its start, over and over); first defaults to 0, so the
-- host can render the sequence in pieces.
function bench_render(n, first)
  first = first or 0
  E.win_size(win, win + 1)
  local h = win[1]
  if h == 0 then h = 1 end
  local aspect = win[0] / h
  local r = demo.frame_end - demo.frame_start
  if r < 1 then r = 1 end
  prof.set_enabled(false)
  local t0 = E.time()
  for i = 0, n - 1 do
    local f = demo.frame_start + ((first + i) % r)
    R.clear(0, 0, 0, 1)
    local strip, scene = find_active_strip(f)
    if strip >= 0 then render_scene(scene, get_local_frame(f, strip), aspect) end
  end
  G.finish()
  local seconds = E.time() - t0
  prof.set_enabled(true)
  return seconds
end

function set_param(i, v) hud.set_param(i, v) end
function get_param(i) return hud.get_param(i) end
function reset_params() hud.reset_params() end
function param_name(i) return hud.param_name(i) end
function pair_name(i) return hud.pair_name(i) end
function draw_loader(progress, fade) hud.draw_loader(progress, fade) end
function draw_refresh(progress) hud.draw_refresh(progress) end
function draw_hud(info) hud.draw_hud(info) end
function upload_waveform(ptr, n) hud.upload_waveform(ptr, n) end
