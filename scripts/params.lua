-- The tunable parameters: names, defaults, ranges and the tuner's pairs as
-- the host declares them, and the current values. The HUD tunes them, the
-- passes read them through the frame context.
local ffi = require("ffi")
local C = require("ffi_decls").C

local M = {}

-- The host declares them (nivra_param_info, nivra_param_pair); read once.
local DEFAULTS = {}
M.values = {}
M.names = {}
M.ranges = {}
M.pairs = {}
do
  local name, value = ffi.new("const char*[1]"), ffi.new("double[1]")
  local lo, hi = ffi.new("double[1]"), ffi.new("double[1]")
  local i = 0
  while C.nivra_param_info(i, name, value, lo, hi) ~= 0 do
    M.names[i], DEFAULTS[i], M.ranges[i] = ffi.string(name[0]), value[0], { lo[0], hi[0] }
    i = i + 1
  end
  M.count = i
  local x, y = ffi.new("int[1]"), ffi.new("int[1]")
  i = 0
  while C.nivra_param_pair(i, x, y) ~= 0 do
    M.pairs[i] = { x[0], y[0] }
    i = i + 1
  end
  M.pair_count = i
end
-- Index of each parameter by its name: values[INDEX.gamma].
M.INDEX = {}
for i = 0, M.count - 1 do M.INDEX[M.names[i]] = i end
-- "1: X=exposure        Y=saturation": the names padded to the longest.
M.pair_names = {}
for i = 0, M.pair_count - 1 do
  local pair = M.pairs[i]
  M.pair_names[i] = string.format("%d: X=%-15s Y=%s", i + 1, M.names[pair[1]], M.names[pair[2]])
end

-- In place: other modules hold the table itself.
function M.reset()
  local v = M.values
  for k in pairs(v) do v[k] = nil end
  for i = 0, M.count - 1 do v[i] = DEFAULTS[i] end
end
M.reset()

-- The value of parameter i, or `default` while it has none.
function M.get(i, default)
  local v = M.values[i]
  if v == nil then return default end
  return v
end

return M
