-- The scene's meshes through the mesh program: each group's material, the
-- frame's camera, lights, shadow maps, ambient occlusion and environment,
-- the instance records and the instanced draws. The main colour pass and the
-- shutter's velocity refresh draw through it; the buffers are made once here.
local ffi = require("ffi")
local D = require("ffi_decls")
local gl = require("gl")
local uniforms = require("uniforms")
local batcher = require("batcher")
local P = require("params").INDEX

local C, G, S = D.C, D.G, D.S
local res, UNITS = gl.res, gl.UNITS
local u, N = uniforms.u, uniforms.names

local RECORD = batcher.RECORD
local STRIDE = RECORD.stride
local MAX_MESHES = gl.MAX_MESHES

local instances = ffi.new("float[?]", MAX_MESHES * STRIDE)
local model = ffi.new("float[16]")
local color4 = ffi.new("float[4]")
local tri_min, tri_max = ffi.new("float[3]"), ffi.new("float[3]")
local env_ltx = ffi.new("float[3]")

-- The uniform names of the shadow cube samplers, formatted once.
local SHADOW_MAP_NAMES = {}
for i = 0, gl.MAX_LIGHTS - 1 do SHADOW_MAP_NAMES[i] = string.format(N.mesh_lights.shadow_map, i) end

local loc = require("uniforms").loc

-- ---- materials ---------------------------------------------------------------------------

-- GL name of texture slot idx, or 0 when the slot is out of range or empty.
local function tex_name(si, idx, tex_count)
  if idx < 0 or idx >= tex_count then return 0 end
  return S.tex_id(si, idx)
end

-- Texture t on `unit` for the sampler uniform `sampler`, with `has` saying
-- whether there is one (t 0: none).
local function bind_map(t, unit, sampler, has)
  if t ~= 0 then
    G.texunit(unit); G.tex2d(t); G.i(sampler, unit); G.i(has, 1)
  else
    G.i(has, 0)
  end
end

local function bind_material(si, mi, frame, tex_count)
  G.f(u.metal, S.m_mval(si, mi))
  G.f(u.rough, S.m_rval(si, mi))
  G.f(u.spec_level, S.m_sval(si, mi))
  G.i(u.refnrm, S.m_refn(si, mi) and 1 or 0)
  local uv_mode = S.m_uvmode(si, mi)
  G.i(u.uv_mode, uv_mode)

  bind_map(tex_name(si, S.m_tex(si, mi), tex_count), UNITS.base_color, u.tex, u.has_tex)

  local nidx = S.m_ntex(si, mi)
  local object_space = nidx <= -2
  if object_space then nidx = -(nidx + 2) end
  local t = tex_name(si, nidx, tex_count)
  bind_map(t, UNITS.normal, u.nrm_tex, u.has_nrm)
  G.i(u.nrm_space, (t ~= 0 and object_space) and 1 or 0)

  bind_map(tex_name(si, S.m_mtex(si, mi), tex_count), UNITS.metallic, u.met_tex, u.has_met)
  bind_map(tex_name(si, S.m_rtex(si, mi), tex_count), UNITS.roughness, u.rgh_tex, u.has_rgh)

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

-- ---- instance records --------------------------------------------------------------------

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
-- When `discover` was given frame - 1, the host wrote every member's record
-- and packing copies each from there. Returns the record count, the largest
-- group and the records.
local REC_BYTES = STRIDE * 4
local function pack_instances(si, frame, n_groups)
  local groups = batcher.groups
  local total, largest = 0, 0
  local prev = frame - 1
  local built = batcher.records_hold(si, frame, prev)
  local kept = batcher.kept_recs
  for g = 1, n_groups do
    local grp = groups[g]
    grp.base = total
    local count = grp.count
    if count > largest then largest = count end
    if built then
      local idx, out = grp.rec_index, instances + total * STRIDE
      for k = 0, count - 1 do
        ffi.copy(out + k * STRIDE, kept + idx[k] * STRIDE, REC_BYTES)
      end
    else
      local members = grp.members
      for k = 0, count - 1 do
        eval_instance(si, members[k], frame, prev, (total + k) * STRIDE)
      end
    end
    total = total + count
  end
  return total, largest, instances
end

-- One instanced draw per batcher group with its first member's material, as
-- patches for the tessellated program.
local function draw_groups(si, frame, tex_count, n_groups, tess)
  local groups = batcher.groups
  for g = 1, n_groups do
    local grp = groups[g]
    bind_material(si, grp.mesh_first, frame, tex_count)
    G.vao(grp.vao)
    if tess then
      G.draw_patches_inst(grp.ic, grp.count, grp.base)
    else
      G.draw_inst(grp.ic, grp.count, grp.base)
    end
  end
end

-- ---- what the frame's other passes made -----------------------------------------------

-- Every point-light cube on its unit; `enabled` says whether they hold this
-- frame's distances.
local function bind_point_shadows(shader, enabled)
  for i = 0, gl.MAX_LIGHTS - 1 do
    G.texunit(UNITS.shadow_cubes + i)
    G.texcube(res.shadow_cubemaps[i] or 0)
    G.i(loc(shader, SHADOW_MAP_NAMES[i]), UNITS.shadow_cubes + i)
  end
  G.texunit(0)
  G.i(u.shadows_en, enabled and 1 or 0)
end

local function bind_sun_shadow(shader, c, enabled)
  if not enabled then
    G.i(u.dir_sh_en, 0)
    return
  end
  G.texunit(UNITS.dir_shadow)
  G.tex2d(res.vsm_tex)
  G.texunit(0)
  G.i(loc(shader, N.mesh_inputs.dir_shadow_map), UNITS.dir_shadow)
  G.mat4(loc(shader, N.mesh_inputs.dir_light_vp), res.vsm_light_vp)
  G.fv3(loc(shader, N.mesh_inputs.sun_dir), c.sun_dir)
  G.i(loc(shader, N.mesh.dir_sh_en), 1)
end

-- The direct sun, when the demo asks for it (main.lua's c.sun_light).
local function bind_sun_light(shader, c)
  G.i(loc(shader, N.mesh_inputs.sun_light), c.sun_light and 1 or 0)
  if c.sun_light then
    G.fv3(loc(shader, N.mesh_inputs.sun_dir), c.sun_dir)
    G.fv3(loc(shader, N.mesh_inputs.sun_color), c.sun_col)
  end
end

-- The second sun, shadowed when its map was made this frame (`enabled`),
-- as the first is lit without shadow when there is no map.
local function bind_sun2(shader, c, enabled)
  local shadowed = c.sun2 and enabled
  G.i(loc(shader, N.mesh_inputs.sun2_light), c.sun2 and 1 or 0)
  G.i(loc(shader, N.mesh_inputs.sun2_shadowed), shadowed and 1 or 0)
  G.i(loc(shader, N.mesh_inputs.dir_shadow_map2), UNITS.dir_shadow2)
  if not c.sun2 then return end
  if shadowed then
    G.texunit(UNITS.dir_shadow2)
    G.tex2d(res.vsm2_tex)
    G.texunit(0)
    G.mat4(loc(shader, N.mesh_inputs.dir_light_vp2), res.vsm2_light_vp)
  end
  G.fv3(loc(shader, N.mesh_inputs.sun2_dir), c.sun2_dir)
  G.fv3(loc(shader, N.mesh_inputs.sun2_color), c.sun2_col)
end

local function bind_ssao(shader, w, h, written)
  local enabled = written and res.ssao_blur_tex ~= 0
  if enabled then
    G.texunit(UNITS.ssao)
    G.tex2d(res.ssao_blur_tex)
    G.texunit(0)
    G.i(loc(shader, N.mesh_inputs.ssao_tex), UNITS.ssao)
  end
  G.i(loc(shader, N.mesh_inputs.ssao_enabled), enabled and 1 or 0)
  C.nivra_gl_uniform2f(loc(shader, N.mesh.screen), w, h)
end

-- ---- the frame's camera, lights and environment ----------------------------------------

-- The mesh program's per-frame uniforms; `written` says which of the
-- optional inputs an earlier pass made this frame.
local function bind_frame(c, written)
  local si, shader, nl = c.si, c.shader, c.nl
  G.mat4(u.view, c.view)
  G.mat4(u.proj, c.proj)
  G.fv3(u.cam_pos, c.cam_pos)
  if u.prev_vp ~= -1 then G.mat4(u.prev_vp, c.taau_prev_vp) end
  G.i(u.light_count, nl)
  local light_pos, light_col = c.light_pos, c.light_col
  for i = 0, nl - 1 do
    G.fv3(u.lp[i], light_pos[i])
    G.fv3(u.lc[i], light_col[i])
    G.f(u.lr[i], S.l_radius(si, i))
  end
  bind_point_shadows(shader, written.point_shadows)
  bind_ssao(shader, c.svw, c.svh, written.ssao)
  bind_sun_shadow(shader, c, written.sun_shadow)
  bind_sun_light(shader, c)
  bind_sun2(shader, c, written.sun2_shadow)
end

-- The tuning parameters the mesh program reads.
local function bind_params(c)
  local p = c.params
  G.f(u.p_diff, p[P.ibl_diffuse])
  G.f(u.p_spec, p[P.ibl_specular])
  G.f(u.p_rbias, p[P.roughness_bias])
  G.f(u.p_f0, p[P.f0_scale])
end

-- The scene probe's irradiance and reflections (probe.lua) in place of the
-- environment's, once the sky's maps are bound: its directions are the
-- world's and its light already carries the environment's strength.
local function bind_probe()
  G.texunit(UNITS.env_irradiance); G.texcube(res.probe_irr)
  G.texunit(UNITS.env_prefilter); G.texcube(res.probe_pf)
  G.texunit(0)
  G.f(u.env_lod, gl.PROBE_PF_LEVELS - 1)
  G.i(u.env_probe, 1)
  G.fv3(u.probe_point, res.probe_at)
  G.f(u.probe_floor, res.probe_at[3])
end

-- The environment's lighting; the scene probe's instead when `probe` (it was
-- made for this frame).
local function bind_environment(c, probe)
  local si, frame = c.si, c.frame
  G.i(u.env_probe, 0)
  if c.has_env then
    G.texunit(UNITS.env); G.tex2d(S.env_tex(si)); G.i(u.env_tex, UNITS.env)
    G.i(u.has_env, 1)
    G.f(u.env_str, S.env_light_str_at(si, frame))
    S.env_ltx(si, env_ltx)
    G.fv3(u.env_lx, env_ltx)
    G.texunit(UNITS.env_irradiance); G.texcube(S.env_irr(si)); G.i(u.env_irr, UNITS.env_irradiance)
    G.texunit(UNITS.env_prefilter); G.texcube(S.env_pf(si)); G.i(u.env_pf, UNITS.env_prefilter)
    G.texunit(UNITS.env_brdf); G.tex2d(res.env_brdf_tex); G.i(u.env_brdf, UNITS.env_brdf)
    G.texunit(0)
    -- Roughness 1 reads the smoothest level that is not flat (8 x 8).
    G.f(u.env_lod, S.env_maxlod(si))
    -- Irradiance from the cube: a sum over the whole map, within 0.5% of
    -- the integral at the axes with a sun in the sky, where order-2 SH is
    -- off by more than the sky itself (it cannot hold a small source).
    G.i(u.use_sh, 0)
    if probe then bind_probe() end
  else
    G.i(u.has_env, 0)
    G.i(u.use_sh, 0)
    G.i(u.env_brdf, UNITS.env_brdf)
    -- The cube samplers still need their own units: left at unit 0 beside
    -- the 2D base-colour sampler, every draw would fail.
    G.i(u.env_tex, UNITS.env)
    G.i(u.env_irr, UNITS.env_irradiance)
    G.i(u.env_pf, UNITS.env_prefilter)
  end
end

return {
  bind_material = bind_material, pack_instances = pack_instances, draw_groups = draw_groups,
  bind_frame = bind_frame, bind_environment = bind_environment, bind_params = bind_params,
  instances = instances,
  STRIDE = STRIDE,
}
