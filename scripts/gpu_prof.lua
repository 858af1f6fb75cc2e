-- GPU time per named pass with timer queries in a three-frame ring: a query
-- is read back only when the ring returns to its slot, so reading never
-- waits on work issued this frame.
local ffi = require("ffi")
require("ffi_decls")
local gl = require("gl")
local C = ffi.C

local NUM_SLOTS = 3
local TIME_ELAPSED = 0x88BF
local QUERY_RESULT = 0x8866

local slots, cursor, order, seen, sum, count
local report_time, frames_seen = 0, 0
local enabled = true

local function init()
  slots = { {}, {}, {} }
  cursor = 1
  order, seen, sum, count = {}, {}, {}, {}
  report_time, frames_seen = 0, 0
end
init()
-- The queries belong to the gl module; when it releases them the ring starts
-- over.
gl.on_release(init)

local function set_enabled(on) enabled = on and true or false end

local function frame_begin()
  if not enabled or frames_seen < NUM_SLOTS then return end
  local slot = slots[cursor]
  for i = 1, #order do
    local name = order[i]
    local q = slot[name]
    if q then
      local ns = tonumber(C.nivra_gl_get_query_uint64(q, QUERY_RESULT))
      sum[name] = sum[name] + ns
      count[name] = count[name] + 1
    end
  end
end

local function zone_begin(name)
  if not enabled then return end
  if not seen[name] then
    seen[name] = true
    order[#order + 1] = name
    sum[name], count[name] = 0, 0
  end
  local slot = slots[cursor]
  local q = slot[name]
  if not q then
    q = gl.new_query()
    slot[name] = q
  end
  C.nivra_gl_begin_query(TIME_ELAPSED, q)
end

local function zone_end()
  if not enabled then return end
  C.nivra_gl_end_query(TIME_ELAPSED)
end

local function zone(name, fn)
  zone_begin(name)
  fn()
  zone_end()
end

local function frame_end(dt)
  if not enabled then return end
  cursor = (cursor % NUM_SLOTS) + 1
  frames_seen = frames_seen + 1
  report_time = report_time + (dt or 0)
  if report_time < 1.0 then return end
  local total, lines = 0, nil
  for i = 1, #order do
    local name = order[i]
    if count[name] > 0 then
      local avg = sum[name] / count[name] / 1000000
      total = total + avg
      lines = lines or {}
      lines[#lines + 1] = string.format("  %-18s %6.2f ms", name, avg)
      sum[name], count[name] = 0, 0
    end
  end
  if lines then
    print(string.format("[gpu] avg over ~1s (total %.2f ms):", total))
    for i = 1, #lines do print(lines[i]) end
  end
  report_time = 0
end

return {
  NUM_SLOTS = NUM_SLOTS, init = init, set_enabled = set_enabled, frame_begin = frame_begin,
  zone_begin = zone_begin, zone_end = zone_end, zone = zone, frame_end = frame_end,
}
