-- The frame driver: entry points for the host, the playback clock and the
-- order of the passes that render one scene per frame. Every per-frame
-- matrix and array is allocated here, once, at load.
local ffi = require("ffi")
local bit = require("bit")
local D = require("ffi_decls")
local gl = require("gl")
local passes = require("passes")
local input = require("input")
local follow = require("follow")
local hud = require("hud")
local prof = require("gpu_prof")
local uniforms = require("uniforms")
local params = require("params")
local scene_draw = require("scene_draw")
local taau = require("taau")
local camera = require("camera")
local timeline = require("timeline")
local probe = require("probe")
local scene_facts = require("scene_facts")

local C, E, M, S, G = D.C, D.E, D.M, D.S, D.G
local GL, res, shaders = gl.GL, gl.res, gl.shaders
local u = uniforms.u

local MAX_LIGHTS = uniforms.MAX_LIGHTS
local MAX_MESHES = gl.MAX_MESHES
-- Field of view of the rays an orthographic camera's background is drawn
-- with: its own "field of view" is a height, not an angle.
local ORTHO_BG_FOV = math.pi / 3

local mb = passes.mb

-- ---- buffers made once ------------------------------------------------------------

local function mat4() return ffi.new("float[16]") end
local view, proj, inv_proj, pv_mat, inv_v, scratch = mat4(), mat4(), mat4(), mat4(), mat4(), mat4()
local taau_prev_proj, taau_prev_view, taau_prev_vp = mat4(), mat4(), mat4()
local mb_prev_proj, mb_prev_view, mb_prev_vp = mat4(), mat4(), mat4()
local bg_prev_proj, bg_prev_vp = mat4(), mat4()
local mb_bg_prev_vp = mat4()
local sun_dir, sun_col = ffi.new("float[3]"), ffi.new("float[3]")
local sun2_dir, sun2_col = ffi.new("float[3]"), ffi.new("float[3]")
local env_bgx = ffi.new("float[3]")
local cam_pos = ffi.new("float[3]")
local viewport = ffi.new("int[4]")
local win = ffi.new("int[2]")
local light_pos, light_col = {}, {}
for i = 0, MAX_LIGHTS - 1 do
  light_pos[i] = ffi.new("float[3]")
  light_col[i] = ffi.new("float[3]")
end
local mesh_pos = ffi.new("float[?]", MAX_MESHES * 3)

-- ---- state of the script ------------------------------------------------------------

-- The demo cache (timeline.lua).
local demo = timeline.make()
-- Wall-clock time of the previous update without music.
local on_update_last_time = nil

local prof_started = false
local prof_last_music = nil
-- The frame a development run holds, paused, since the music ended (nil
-- when it did not end or the artist has moved on).
local end_hold = nil

local function find_active_strip(gf) return timeline.find_active(demo, gf) end
local function get_local_frame(gf, strip) return timeline.local_frame(demo, gf, strip) end

-- Previous-sample matrices at the internal render size (svw x svh).
local svw, svh = 1, 1
local function compute_prev_vp(si, sample_frame, aspect, jx, jy, out_proj, out_view, out_vp, facts)
  taau.compute_prev_vp(si, sample_frame, aspect, jx, jy, svw, svh, out_proj, out_view, out_vp,
                       scratch, facts)
end

-- The packing loop on its own, for the frame-driver benchmark and the tests
-- (its third result is the packed records).
nivra_pack_instances = scene_draw.pack_instances

-- Mesh positions at `frame` into mesh_pos (one host call for the scene);
-- returns the count used.
local function cache_mesh_positions(si, frame)
  return S.positions(si, frame, mesh_pos, MAX_MESHES)
end

-- ---- the frame context ------------------------------------------------------------------

-- Everything the passes of one scene render read, built once per render by
-- `build_context` (the matrices and vectors are the buffers above), and
-- what the passes leave for the ones after them (tex_count, n_groups, total:
-- the main colour's groups; image: the picture so far). `ran` says which
-- passes of the list ran this time, `written` which resources they wrote.
local ctx = {
  si = 0, frame = 0, aspect = 1, shader = 0, tess = false,
  vw = 1, vh = 1, svw = 1, svh = 1,
  fov = 0, ortho = false, near = 0, far = 0, jx = 0, jy = 0,
  view = view, proj = proj, inv_proj = inv_proj, pv_mat = pv_mat, inv_v = inv_v,
  cam_pos = cam_pos, nl = 0, light_pos = light_pos, light_col = light_col,
  nmesh = 0, mesh_pos = mesh_pos,
  sun_dir = sun_dir, sun_col = sun_col, has_sun = false, sun_light = false, has_env = false, bg = 0,
  sun2 = false, sun2_dir = sun2_dir, sun2_col = sun2_col,
  bounce = false, probe_ready = false,
  env_bgx = env_bgx,
  view_transform = 0, view_look = 0, view_exposure = 0, view_gamma = 1,
  taau_prev_vp = taau_prev_vp, mb_prev_vp = mb_prev_vp, mb_prev_fr = 0,
  bg_fov = 0, bg_prev = taau_prev_vp, mb_bg_prev_vp = mb_bg_prev_vp,
  params = params.values, shutter = mb.settings,
  tex_count = 0, n_groups = 0, total = 0, image = 0,
  ran = {}, written = {},
}

-- What the context holds for the passes, by resource name: "camera" (view,
-- projection, their inverses and product, position, jitter), "lights",
-- "meshes" (positions), "sun", "environment" (maps, background and its
-- transform), "previous" (the resolve's and the shutter's matrices),
-- "sizes", "params" (the tuning values), "shutter" (motion blur settings),
-- "history" (the resolve of the frame before) and "view" (Blender's view
-- transform).
local PROVIDES = { "camera", "lights", "meshes", "sun", "environment", "previous", "sizes",
                   "params", "shutter", "history", "view" }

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
local function previous_matrices(c, facts)
  local si, frame, aspect = c.si, c.frame, c.aspect
  local pjx, pjy = taau.prev_jitter()
  compute_prev_vp(si, frame - 1, aspect, pjx, pjy, taau_prev_proj, taau_prev_view, taau_prev_vp, facts)
  c.mb_prev_fr = frame - facts.mb.shutter
  compute_prev_vp(si, c.mb_prev_fr, aspect, c.jx, c.jy, mb_prev_proj, mb_prev_view, mb_prev_vp, facts)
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
    -- The shutter's view is the one just built: only the jitter differs.
    camera.projection(si, c.mb_prev_fr, aspect, 0, 0, svw, svh, bg_prev_proj, facts)
    M.mul(mb_bg_prev_vp, bg_prev_proj, mb_prev_view)
  end
end

-- Blender's view transform, when the scene carries one (the importer's
-- "view_*" tracks): 0 the plain display transform, 1 Standard, 2 Filmic
-- (Standard when the player was built without Filmic's table).
local scalar = scene_facts.scalar
local function read_view(c, si, frame, facts)
  local vt = math.floor(scalar(facts, si, "view_transform", 0, frame) + 0.5)
  if vt < 0 or vt > 2 then vt = 0 end
  if vt == 2 and res.view_lut == 0 then vt = 1 end
  c.view_transform = vt
  local look = math.floor(scalar(facts, si, "view_look", 0, frame) + 0.5)
  c.view_look = math.max(0, math.min(look, res.view_looks - 1))
  c.view_exposure = scalar(facts, si, "view_exposure", 0, frame)
  c.view_gamma = scalar(facts, si, "view_gamma", 1, frame)
end

-- A second sun from the scene's scalar tracks "sun2_dir_x/y/z" (the
-- direction its light travels) and "sun2_color_r/g/b" (the irradiance it
-- gives a surface facing it), lit directly and shadowed like the first: the
-- importer's way to carry the sky's sun of a scene whose sun lamp points
-- elsewhere. No direction or no light: no second sun.
local SUN2_DIR = { "sun2_dir_x", "sun2_dir_y", "sun2_dir_z" }
local SUN2_COLOR = { "sun2_color_r", "sun2_color_g", "sun2_color_b" }
local function read_sun2(c, si, frame, facts)
  local len2, light = 0, 0
  for k = 1, 3 do
    local d, e = scalar(facts, si, SUN2_DIR[k], 0, frame), scalar(facts, si, SUN2_COLOR[k], 0, frame)
    sun2_dir[k - 1], sun2_col[k - 1] = d, math.max(e, 0)
    len2, light = len2 + d * d, light + math.max(e, 0)
  end
  c.sun2 = len2 > 1e-12 and light > 0
  if c.sun2 then
    local len = math.sqrt(len2)
    for k = 0, 2 do sun2_dir[k] = sun2_dir[k] / len end
  end
end

-- The context of scene si at the scene-local `frame`: program, sizes,
-- camera (jittered for the temporal resolve), lights, mesh positions, sun
-- and environment, previous matrices and the motion-blur settings. What does
-- not move within the demo comes from the scene's facts (scene_facts.lua).
local function build_context(c, si, frame, aspect)
  local facts = scene_facts.get(si)
  c.si, c.frame, c.aspect = si, frame, aspect
  c.shader = shaders.mesh_tess ~= 0 and shaders.mesh_tess or shaders.mesh
  uniforms.cache(c.shader)
  c.tess = u.tess_level ~= -1
  frame_sizes(c)

  c.jx, c.jy = taau.advance_jitter(frame)
  c.fov, c.ortho = camera.projection(si, frame, aspect, c.jx, c.jy, svw, svh, proj, facts)
  c.near, c.far = facts.near, facts.far
  M.inv(inv_proj, proj)
  camera.view(si, frame, view, scratch, facts)
  M.inv(inv_v, view)
  cam_pos[0], cam_pos[1], cam_pos[2] = inv_v[12], inv_v[13], inv_v[14]
  M.mul(pv_mat, proj, view)

  local nl = S.light_count(si)
  if nl > MAX_LIGHTS then nl = MAX_LIGHTS end
  if nl < 0 then nl = 0 end
  for i = 0, nl - 1 do S.l_interp(si, i, frame, light_pos[i], light_col[i]) end
  c.nl = nl

  c.nmesh = cache_mesh_positions(si, frame)

  local fd, fc = facts.sun_dir, facts.sun_col
  for k = 0, 2 do sun_dir[k], sun_col[k] = fd[k], fc[k] end
  c.has_sun = facts.has_sun
  c.sun_light = facts.sun_light
  read_sun2(c, si, frame, facts)
  c.has_env = facts.has_env
  c.bounce = facts.bounce
  c.probe_ready = false
  c.bg = facts.bg
  if c.has_env then
    local fx = facts.env_bgx
    env_bgx[0], env_bgx[1], env_bgx[2] = fx[0], fx[1], fx[2]
  end

  read_view(c, si, frame, facts)
  previous_matrices(c, facts)
  mb:read_settings(si, facts.mb)
end

-- ---- the passes ---------------------------------------------------------------------------

-- The passes of one scene render, in order (passes.lua): each runs in its
-- own profiler zone, under its name, when it is enabled for the context.
-- `reads` names what a pass needs from the context or an earlier pass
-- (`optional`: what it uses when a pass that ran this frame wrote it),
-- `writes` what it leaves for the passes after it.
local function always() return true end
-- The depth program is one of gl.lua's essentials: the scripts do not
-- render without it.
local function depth_wanted() return res.ssao_ok or mb:enabled() end

local PASSES = {
  { name = "vsm_shadow", run = passes.vsm_shadow,
    enabled = function(c) return res.vsm_ok and c.has_sun and (c.has_env or c.sun_light) end,
    reads = { "sun", "meshes" }, writes = { "sun_shadow" } },
  { name = "vsm2_shadow", run = passes.vsm2_shadow,
    enabled = function(c) return res.vsm_ok and c.sun2 end,
    reads = { "sun", "meshes" }, writes = { "sun2_shadow" } },
  { name = "point_shadows", run = passes.point_shadows,
    enabled = function(c) return res.shadows_ok and c.nl > 0 end,
    reads = { "lights", "meshes" }, writes = { "point_shadows" } },
  -- Light bounced off the scene, for a scene that asks for it (probe.lua).
  { name = "bounce_probe", run = probe.pass, enabled = function(c) return c.bounce end,
    reads = { "camera", "lights", "meshes", "sun", "environment", "params",
              optional = { "sun_shadow", "sun2_shadow", "point_shadows" } },
    writes = { "probe" } },
  { name = "depth_prepass", run = passes.depth_prepass, enabled = depth_wanted,
    reads = { "camera", "sizes" }, writes = { "depth" } },
  { name = "ssao_compute", run = passes.ssao_compute, enabled = function() return res.ssao_ok end,
    reads = { "depth", "camera", "sizes" }, writes = { "ssao" } },
  { name = "main_color", run = passes.main_color, enabled = always,
    reads = { "camera", "lights", "meshes", "sun", "environment", "previous", "sizes", "params",
              optional = { "sun_shadow", "sun2_shadow", "point_shadows", "ssao", "probe" } },
    writes = { "hdr_color", "frame_velocity", "groups" } },
  { name = "taau", run = passes.taau, enabled = always,
    reads = { "hdr_color", "frame_velocity", "history", "sizes" }, writes = { "image" } },
  { name = "mb_velocity", run = passes.mb_velocity, enabled = function() return mb:enabled() end,
    reads = { "groups", "camera", "environment", "previous", "params", "sizes", "shutter",
              optional = { "point_shadows" } },
    writes = { "shutter_velocity" } },
  { name = "motion_blur", run = passes.motion_blur, enabled = function() return mb:enabled() end,
    reads = { "image", "shutter_velocity", "depth", "camera", "sizes", "shutter" },
    writes = { "image" } },
  { name = "tonemap", run = passes.tonemap, enabled = always,
    reads = { "image", "params", "sizes", "view" }, writes = { "screen" } },
}

-- The list, what the context provides and the context itself, for the tests.
nivra_frame_passes = { list = PASSES, provides = PROVIDES, ctx = ctx }

local function clear_screen()
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
end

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
  scene_facts.cache(demo.scene_count)
  probe.forget()  -- the scene it saw may have changed with the same lights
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
    scene_facts.cache(demo.scene_count)
    gl.init()
  end
  if ps.dev_mode ~= 0 then input.handle_input(ps, demo) end

  local now = E.time()
  local last = on_update_last_time or now
  on_update_last_time = now
  if ps.paused ~= 0 then
    follow.stop()  -- a pause by any hand ends following the authoring tool
    return
  end
  end_hold = nil

  local start = demo.frame_start
  if ps.has_audio ~= 0 then
    local playing = E.audio_playing()
    if not playing and ps.frame <= start + 1 then
      ps.frame = start
      return
    end
    local t = E.audio_time()
    ps.frame = start + t * ps.fps
    if follow.active() then
      -- The authoring tool's clock, with the music kept on it.
      local f = follow.frame_at(now, ps.fps)
      if playing then follow.keep_music(f, ps.frame, start, ps.fps, now) end
      ps.frame = f
    end
    if not playing and t > 0 then
      follow.stop()
      if ps.dev_mode == 0 then
        C.nivra_request_quit()
      else
        -- The artist is still working: keep the window and the last frame.
        ps.paused, ps.paused_frame = 1, ps.frame
        C.nivra_audio_pause()
        end_hold = ps.frame
        print(string.format("[play] end of the music: holding frame %g, paused", ps.frame))
        io.stdout:flush()
      end
    end
  else
    if follow.active() then
      ps.frame = follow.frame_at(now, ps.fps)
    else
      ps.frame = ps.frame + (now - last) * ps.fps
    end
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
  clear_screen()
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
    clear_screen()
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
function draw_hud(info)
  if type(info) == "table" and end_hold then
    local ps = C.nivra_get_play_state()
    if ps.paused ~= 0 and ps.frame == end_hold then info.at_end = true else end_hold = nil end
  end
  hud.draw_hud(info)
end
function upload_waveform(ptr, n) hud.upload_waveform(ptr, n) end
function upload_flash_spans(ptr, n) hud.upload_flash_spans(ptr, n) end
