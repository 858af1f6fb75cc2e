-- Per-scene motion blur. Until the shutter pass lands the settings always
-- read as disabled, so frames go straight from the resolve to the tonemap.
local function init(deps)
  local self = {
    settings = { enabled = 0, steps = 1, shutter = 0.0, position = 1, bleed_bias = 0.0,
                 max_pixels = 32.0 },
  }
  function self:read_settings(si) end
  function self:enabled()
    local s = self.settings
    return s.enabled ~= 0 and s.steps > 1 and s.shutter > 0.0
  end
  function self:velocity_pass(ctx) end
  return self
end

return { init = init }
