-- Per-scene motion blur: the scene's shutter settings and the velocity
-- refresh. The temporal resolve needs frame-to-frame motion, the blur needs
-- motion over the shutter; so once the resolve has consumed the main pass's
-- vectors, the visible surfaces are drawn again into the velocity target with
-- the previous pose taken at the start of the shutter. The gather itself is
-- the motion-blur pass in passes.lua.
local ffi = require("ffi")
local D = require("ffi_decls")
local uniforms = require("uniforms")
local params = require("params")
local batcher = require("batcher")
local scene_draw = require("scene_draw")
local C, G, S = D.C, D.G, D.S
local u = uniforms.u
local STRIDE = scene_draw.STRIDE
local scratch = ffi.new("float[16]")

-- The user's switch (M key), over every scene's own setting: false turns
-- motion blur off, anything else leaves it to the scene.
local module = { user_enabled = true }

local function init(deps)
  local gl, draw_env_bg = deps.gl, deps.draw_env_bg
  local GL, res = gl.GL, gl.res
  -- Output 0 (colour) dropped, output 1 (velocity) written.
  local draw_bufs = ffi.new("unsigned[2]", GL.NONE, GL.COLOR_ATTACHMENT1)

  local self = {
    settings = { enabled = 0, steps = 1, shutter = 0.0, position = 1, bleed_bias = 0.0,
                 max_pixels = 32.0 },
  }

  -- `mb`, when given, holds scene si's settings (scene_facts.lua) instead
  -- of the host.
  function self:read_settings(si, mb)
    local s = self.settings
    if mb then
      s.enabled, s.steps, s.shutter = mb.enabled, mb.steps, mb.shutter
      s.position, s.bleed_bias, s.max_pixels = mb.position, mb.bleed_bias, mb.max_pixels
    else
      s.enabled, s.steps, s.shutter = S.mb_enabled(si), S.mb_steps(si), S.mb_shutter(si)
      s.position, s.bleed_bias, s.max_pixels = S.mb_position(si), S.mb_bleed_bias(si), S.mb_max_pixels(si)
    end
    -- The user's switch (M key) overrides every scene; unset counts as on.
    if module.user_enabled == false then s.enabled = 0 end
  end

  function self:enabled()
    local s = self.settings
    return s.enabled ~= 0 and s.steps > 1 and s.shutter > 0.0
  end

  -- c: the frame context, after the main colour pass (its groups, instance
  -- records and texture count) and the shutter's previous matrices.
  function self:velocity_pass(c)
    C.nivra_gl_bind_framebuffer(res.hdr_fbo)
    C.nivra_gl_viewport_ex(0, 0, c.svw, c.svh)
    C.nivra_gl_draw_buffers(2, draw_bufs)
    C.nivra_gl_clear_color(0, 0, 0, 0)
    C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT)
    C.nivra_gl_enable(GL.DEPTH_TEST)
    C.nivra_gl_depth_func(GL.LEQUAL)
    C.nivra_gl_depth_mask(0)
    C.nivra_gl_disable(GL.BLEND)

    -- The sky's rays may not be the camera's (orthographic cameras): the
    -- context names its own field of view and shutter reference.
    if c.has_env then
      draw_env_bg(c.bg, c.inv_v, c.bg_fov, c.aspect, c.env_bgx, 0.0, c.mb_bg_prev_vp,
                  c.params[params.INDEX.env_bg_exposure] or 1.0)
      C.nivra_gl_depth_func(GL.LEQUAL)
      C.nivra_gl_depth_mask(0)
    end

    -- Only the velocity output survives: draw with the velocity-only build of
    -- the mesh program (the same vertex stages, so the same depths), whose
    -- uniforms are its own.
    local shader = gl.velocity_twin(c.shader)
    uniforms.cache(shader)
    G.program(shader)
    G.mat4(u.view, c.view)
    G.mat4(u.proj, c.proj)
    G.fv3(u.cam_pos, c.cam_pos)
    if u.prev_vp ~= -1 then G.mat4(u.prev_vp, c.mb_prev_vp) end
    G.i(u.shadows_en, c.written.point_shadows and 1 or 0)
    if c.tess then G.f(u.tess_level, 1.0) end
    C.nivra_gl_uniform2f(u.screen, c.svw, c.svh)

    local si, prev_fr = c.si, c.mb_prev_fr
    local groups, n_groups = batcher.groups, c.n_groups
    local inst = scene_draw.instances
    for g = 1, n_groups do
      local grp = groups[g]
      local members, base = grp.members, grp.base
      for k = 0, grp.count - 1 do
        local mi = members[k]
        local o = (base + k) * STRIDE
        S.m_model(si, mi, prev_fr, scratch)
        batcher.put_prev_rows(inst, o, scratch)
        if C.nivra_mesh_has_geom_keys(si, mi) ~= 0 then
          C.nivra_mesh_upload_prev_geom(si, mi, prev_fr)
        end
      end
    end
    if c.total > 0 then G.inst_upload(inst, c.total * STRIDE * 4) end

    scene_draw.draw_groups(si, c.frame, c.tex_count, n_groups, c.tess)

    G.vao(0)
    G.program(0)
    C.nivra_gl_depth_mask(1)
    C.nivra_gl_depth_func(GL.LESS)
    C.nivra_gl_bind_framebuffer(0)
  end

  return self
end

module.init = init
return module
