-- The nine tunable parameters: names, defaults, ranges, the tuner's pairs and
-- the current values. The HUD tunes them, the passes read them through the
-- frame context.
local M = {}

local DEFAULTS = { [0] = 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0 }

M.values = {}
M.names = {
  [0] = "exposure", "ibl_diffuse", "ibl_specular", "saturation", "contrast", "gamma",
  "roughness_bias", "env_bg_exposure", "f0_scale",
}
-- Index of each parameter by its name: values[INDEX.gamma].
M.INDEX = {}
for i = 0, #M.names do M.INDEX[M.names[i]] = i end
M.ranges = {
  [0] = { 0.05, 3.0 }, { 0.0, 3.0 }, { 0.0, 3.0 }, { 0.0, 2.0 }, { 0.5, 2.5 }, { 1.0, 3.0 },
  { -0.5, 0.5 }, { 0.0, 5.0 }, { 0.0, 3.0 },
}
M.pairs = {
  [0] = { 0, 3 }, { 1, 2 }, { 4, 5 }, { 6, 8 }, { 7, 0 }, { 0, 4 }, { 3, 5 }, { 1, 6 }, { 2, 8 },
}
-- "1: X=exposure        Y=saturation": the names padded to the longest.
M.pair_names = {}
for i = 0, #M.pairs do
  local pair = M.pairs[i]
  M.pair_names[i] = string.format("%d: X=%-15s Y=%s", i + 1, M.names[pair[1]], M.names[pair[2]])
end

-- In place: other modules hold the table itself.
function M.reset()
  local v = M.values
  for k in pairs(v) do v[k] = nil end
  for i = 0, #M.names do v[i] = DEFAULTS[i] end
end
M.reset()

-- The value of parameter i, or `default` while it has none.
function M.get(i, default)
  local v = M.values[i]
  if v == nil then return default end
  return v
end

return M
