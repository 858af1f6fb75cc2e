-- The music's beat grid on the timeline: where the HUD draws beat ticks and
-- bar lines, its "bar:beat" and tempo text, and the bar starts that the
-- development keys jump between. The grid comes from the host
-- (nivra_beat_grid: the timeline's override, else the detected one); global
-- frames map to music seconds as (frame - demo start) / demo fps.
local ffi = require("ffi")
require("ffi_decls")
local C = ffi.C

local M = {}

-- Ticks closer than this many pixels are left out (bar lines first kept).
M.MIN_TICK_SPACING = 3
-- At most this many ticks are placed, however long the demo.
M.MAX_TICKS = 4096

local gbuf = ffi.new("double[2]")
local ibuf = ffi.new("int[1]")

-- The grid as { bpm, first, per_bar, source }, or nil without one. The
-- table is the module's own, refilled on every call (the HUD asks every frame).
local current = { bpm = 0, first = 0, per_bar = 1, source = 0 }
function M.grid()
  local source = C.nivra_beat_grid(gbuf, gbuf + 1, ibuf)
  if source == 0 or gbuf[0] <= 0 then return nil end
  current.bpm, current.first, current.per_bar, current.source = gbuf[0], gbuf[1], math.max(1, ibuf[0]), source
  return current
end

-- Fractional beat of a global frame, and the frame of a (fractional) beat.
function M.beat_of(g, frame, start, fps)
  return ((frame - start) / fps - g.first) * g.bpm / 60
end
function M.frame_of(g, beat, start, fps)
  return start + (g.first + beat * 60 / g.bpm) * fps
end

-- "bar:beat" of a frame: bars counted from 0 at the first beat, beats from
-- 1 within the bar (before the first beat the bars are negative).
function M.label(g, frame, start, fps)
  local b = math.floor(M.beat_of(g, frame, start, fps) + 1e-6)
  local bar = math.floor(b / g.per_bar)
  return string.format("%d:%d", bar, b - bar * g.per_bar + 1)
end

function M.bpm_text(g)
  return string.format("%.1f BPM", g.bpm)
end

-- The columns of the grid's beats between the demo's start and end on a
-- w-pixel timeline (the markers' mapping: w - 1 for the whole length):
-- out.x[i] and out.bar[i] (true on a bar's first beat) for i = 1..out.n, in
-- the module's own arrays, refilled on every call. Beats are left out when
-- closer than MIN_TICK_SPACING, then bars too.
local ticks = { n = 0, x = {}, bar = {} }
for i = 1, M.MAX_TICKS do ticks.x[i], ticks.bar[i] = 0, false end
function M.ticks(g, start, stop, fps, w)
  local out = ticks
  out.n = 0
  if not g or fps <= 0 or w < 2 then return out end
  local length = math.max(1, stop - start)
  local px_per_beat = (60 / g.bpm) * fps / length * (w - 1)
  local every = 1
  if px_per_beat < M.MIN_TICK_SPACING then every = g.per_bar end
  if px_per_beat * g.per_bar < M.MIN_TICK_SPACING then return out end
  local k0 = math.ceil(M.beat_of(g, start, start, fps) - 1e-9)
  local k1 = math.floor(M.beat_of(g, stop, start, fps) + 1e-9)
  k0 = math.ceil(k0 / every) * every
  for k = k0, k1, every do
    if out.n >= M.MAX_TICKS then break end
    local f = M.frame_of(g, k, start, fps)
    out.n = out.n + 1
    out.x[out.n] = math.floor((f - start) / length * (w - 1) + 0.5)
    out.bar[out.n] = k % g.per_bar == 0
  end
  return out
end

-- The bar start to jump to: dir -1 the last one before ref (less half a
-- frame, so a press on a bar start goes one further back), dir 1 the first
-- one after frame (plus half a frame); nil outside the demo's range or
-- without a grid.
function M.bar_target(g, dir, frame, ref, start, stop, fps)
  if not g or fps <= 0 then return nil end
  local bars = 1 / g.per_bar
  local target
  if dir < 0 then
    local n = math.ceil(M.beat_of(g, ref - 0.5, start, fps) * bars - 1e-9) - 1
    target = M.frame_of(g, n * g.per_bar, start, fps)
  elseif dir > 0 then
    local n = math.floor(M.beat_of(g, frame + 0.5, start, fps) * bars + 1e-9) + 1
    target = M.frame_of(g, n * g.per_bar, start, fps)
  end
  if target == nil or target < start or target > stop then return nil end
  return target
end

return M
