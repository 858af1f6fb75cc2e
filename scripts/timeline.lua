-- The global timeline: which strip covers a frame, the scene-local frame it
-- shows, and the script-side cache of the demo's structure.
local ffi = require("ffi")
require("ffi_decls")
local C = ffi.C

-- Out-parameters for nivra_get_strip, allocated once.
local out = ffi.new("int[5]")

local function make()
  return {
    frame_start = 0, frame_end = 0, fps = 60, scene_count = 0, strip_count = 0,
    strips = {}, scenes = {},
  }
end

-- Fills the cache from the host. Entries of an earlier, larger demo stay in
-- the tables beyond the counts.
local function cache(demo)
  demo.frame_start = C.nivra_get_frame_start()
  demo.frame_end = C.nivra_get_frame_end()
  demo.fps = C.nivra_get_fps()
  demo.scene_count = C.nivra_get_scene_count()
  demo.strip_count = C.nivra_get_strip_count()
  for i = 0, demo.strip_count - 1 do
    C.nivra_get_strip(i, out, out + 1, out + 2, out + 3, out + 4)
    demo.strips[i] = {
      scene = out[0], channel = out[1], gstart = out[2], gend = out[3], sstart = out[4],
    }
  end
  for si = 0, demo.scene_count - 1 do
    local cut_count = C.nivra_cam_cut_count(si)
    local cuts = {}
    for c = 0, cut_count - 1 do cuts[c] = C.nivra_cam_cut_frame(si, c) end
    demo.scenes[si] = {
      name = ffi.string(C.nivra_get_scene_name(si)),
      mesh_count = C.nivra_scene_mesh_count(si),
      light_count = C.nivra_scene_light_count(si),
      cam_cut_count = cut_count,
      cam_cuts = cuts,
    }
  end
end

-- (strip index, scene index) of the highest-channel strip covering the whole
-- frame floor(gf); the earlier strip wins a tie; -1, -1 when none.
local function find_active(demo, gf)
  local f = math.floor(gf)
  local best_channel, best_strip, best_scene = -1, -1, -1
  for i = 0, demo.strip_count - 1 do
    local s = demo.strips[i]
    if s.gstart <= f and f < s.gend and s.channel > best_channel then
      best_channel, best_strip, best_scene = s.channel, i, s.scene
    end
  end
  return best_strip, best_scene
end

-- Scene-local frame; the fraction of gf passes through.
local function local_frame(demo, gf, strip)
  local s = demo.strips[strip]
  return s.sstart + (gf - s.gstart)
end

return { make = make, cache = cache, find_active = find_active, local_frame = local_frame }
