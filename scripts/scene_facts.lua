-- What every frame of a scene reads the same: camera kind and clip planes,
-- the environment's maps, sun and background transform, the shutter, whether
-- the named tracks the frame driver asks for exist. Read from the host once
-- per demo (re)load, so that a frame asks the host only for what moves and
-- looks up no track by name that the scene does not have.
local ffi = require("ffi")
local D = require("ffi_decls")
local S = D.S

-- The named scalar tracks a frame reads (main.lua's view transform and
-- second sun).
local TRACKS = { "view_transform", "view_look", "view_exposure", "view_gamma",
                 "sun2_dir_x", "sun2_dir_y", "sun2_dir_z",
                 "sun2_color_r", "sun2_color_g", "sun2_color_b" }

-- Facts by scene index; entries of an earlier, larger demo stay beyond the
-- count, as the timeline's do.
local facts = {}

-- A track is there when it answers the same whatever the default: an
-- absent one answers the default given.
local function has_track(si, name)
  return S.scalar(si, name, 0, 0) == S.scalar(si, name, 1, 0)
end

local function read(si)
  local f = facts[si] or {
    env_bgx = ffi.new("float[3]"), sun_dir = ffi.new("float[3]"), sun_col = ffi.new("float[3]"),
    mb = {}, tracks = {},
  }
  facts[si] = f
  f.near, f.far = S.near(si), S.far(si)
  f.ortho = S.cam_ortho(si) ~= 0
  f.driver = S.cam_driver(si) and true or false
  S.env_sd(si, f.sun_dir)
  S.env_sc(si, f.sun_col)
  f.has_sun = f.sun_dir[0] ~= 0 or f.sun_dir[1] ~= 0 or f.sun_dir[2] ~= 0
  f.sun_light = f.has_sun and S.sun_light(si) ~= 0
  f.has_env = S.has_env(si) ~= 0
  f.bounce = f.has_env and S.bounce_light(si) ~= 0
  f.bg = 0
  f.env_bgx[0], f.env_bgx[1], f.env_bgx[2] = 0, 0, 0
  if f.has_env then
    local bg = S.env_bg(si)
    if bg == 0 then bg = S.env_tex(si) end
    f.bg = bg
    S.env_bgx(si, f.env_bgx)
  end
  local mb = f.mb
  mb.enabled, mb.steps, mb.shutter = S.mb_enabled(si), S.mb_steps(si), S.mb_shutter(si)
  mb.position, mb.bleed_bias, mb.max_pixels = S.mb_position(si), S.mb_bleed_bias(si), S.mb_max_pixels(si)
  for i = 1, #TRACKS do f.tracks[TRACKS[i]] = has_track(si, TRACKS[i]) end
  return f
end

-- Reads every scene of the demo (after each load and each change of its
-- counts).
local function cache(scene_count)
  for si = 0, scene_count - 1 do read(si) end
end

-- Scene si's facts (read now when the cache has not seen it).
local function get(si) return facts[si] or read(si) end

-- Scene si's track `name` at `frame`, or `default` without asking the host
-- when the scene has no such track.
local function scalar(f, si, name, default, frame)
  if not f.tracks[name] then return default end
  return S.scalar(si, name, default, frame)
end

return { cache = cache, get = get, scalar = scalar, TRACKS = TRACKS }
