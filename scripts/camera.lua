-- The scene camera at a frame, rebuilt from the tracks: the projection
-- (jittered for the temporal resolve) and the view. The frame driver takes
-- this frame's camera from here and the temporal resolve and motion blur
-- their earlier ones, so every motion vector compares like with like.
local D = require("ffi_decls")
local M, S = D.M, D.S

-- Shifts `proj` by the jitter (jx, jy), in pixels of a low_w x low_h target,
-- in normalised device units; a size of 0 (no target yet) leaves it
-- unjittered.
local function apply_jitter(proj, jx, jy, low_w, low_h, is_ortho)
  if not (low_w > 0 and low_h > 0) then return end
  local dx, dy = jx * 2 / low_w, jy * 2 / low_h
  if is_ortho then
    proj[12] = proj[12] + dx
    proj[13] = proj[13] + dy
  else
    proj[8] = proj[8] + dx
    proj[9] = proj[9] + dy
  end
end

-- Scene si's projection at `frame` into out_proj, jittered by (jx, jy)
-- pixels of the low_w x low_h target. An orthographic camera's field of view
-- is its height. Returns the field of view and whether it is orthographic.
-- `facts` (scene_facts.lua), when given, holds the camera's kind and clip
-- planes instead of the host.
local function projection(si, frame, aspect, jx, jy, low_w, low_h, out_proj, facts)
  local fov = S.cam_fov(si, frame)
  local near, far, ortho
  if facts then
    near, far, ortho = facts.near, facts.far, facts.ortho
  else
    near, far, ortho = S.near(si), S.far(si), S.cam_ortho(si) ~= 0
  end
  if ortho then
    local h = fov * 0.5
    local w = h * aspect
    M.ortho(out_proj, -w, w, -h, h, near, far)
  else
    M.persp(out_proj, fov, aspect, near, far)
  end
  apply_jitter(out_proj, jx, jy, low_w, low_h, ortho)
  return fov, ortho
end

-- Scene si's view matrix at `frame` into out_view: a driven camera gives
-- camera-to-world (inverted through `scratch`), a keyed one the view itself;
-- `facts` as for `projection`.
local function view(si, frame, out_view, scratch, facts)
  local driven
  if facts then driven = facts.driver else driven = S.cam_driver(si) end
  if driven then
    S.cam_interp(si, frame, scratch)
    M.inv(out_view, scratch)
  else
    S.cam_interp(si, frame, out_view)
  end
end

return { apply_jitter = apply_jitter, projection = projection, view = view }
