-- Sub-pixel jitter sequence and the previous sample time's view-projection
-- for the temporal resolve. The resolve pass itself lives in passes.lua.
local D = require("ffi_decls")
local camera = require("camera")
local M = D.M

local PHASE_COUNT = 16

local frame_index = 0
local prev_jx, prev_jy = 0.0, 0.0
local last_frame = -1.0e30

-- Radical inverse of i in base b, in [0, 1).
local function halton(b, i)
  local r, f = 0.0, 1.0
  while i > 0 do
    f = f / b
    r = r + f * (i % b)
    i = math.floor(i / b)
  end
  return r
end

-- Jitter for `frame` in internal pixels. A repeated frame (pause, repeated
-- screenshot renders) keeps its jitter so the history can converge.
local function advance_jitter(frame)
  if frame ~= last_frame then
    frame_index = (frame_index + 1) % PHASE_COUNT
    last_frame = frame
  end
  local phase = frame_index + 1
  return halton(2, phase) - 0.5, halton(3, phase) - 0.5
end

local function prev_jitter() return prev_jx, prev_jy end

local function commit_jitter(jx, jy) prev_jx, prev_jy = jx, jy end

-- Projection, view and view-projection of the camera at `sample_frame`,
-- rebuilt from the tracks so that paused and single-frame renders get the
-- same motion vectors as playback; `facts` as for camera.projection.
local function compute_prev_vp(si, sample_frame, aspect, jitter_x, jitter_y, low_w, low_h,
                               out_proj, out_view, out_vp, mat4_tmp, facts)
  camera.projection(si, sample_frame, aspect, jitter_x, jitter_y, low_w, low_h, out_proj, facts)
  camera.view(si, sample_frame, out_view, mat4_tmp, facts)
  M.mul(out_vp, out_proj, out_view)
end

-- 1-based history slot the last resolve wrote (the resolve flips taau_idx).
local function history_write_lua_idx(res)
  return (res.taau_idx == 0 and 1 or 0) + 1
end

-- Restarts the sequence (tests; a script reload does the same).
local function reset()
  frame_index, prev_jx, prev_jy, last_frame = 0, 0.0, 0.0, -1.0e30
end

return {
  PHASE_COUNT = PHASE_COUNT, halton = halton, advance_jitter = advance_jitter,
  prev_jitter = prev_jitter, commit_jitter = commit_jitter,
  apply_jitter_to_proj = camera.apply_jitter, compute_prev_vp = compute_prev_vp,
  history_write_lua_idx = history_write_lua_idx, reset = reset,
}
