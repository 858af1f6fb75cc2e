-- Every 2D screen of the player, drawn with one rectangle program: the
-- loading screen, the refresh screen shown while a demo reloads, and the
-- development HUD (timeline with waveform, strips, camera cuts, playhead, a
-- text row and a mesh-statistics line). Also the nine tunable parameters.
local ffi = require("ffi")
local bit = require("bit")
require("ffi_decls")
local batcher = require("batcher")
local beat_grid = require("beat_grid")
local params = require("params")
local C = ffi.C

local M = {}

-- GL enumerants used here.
local GL_DEPTH_TEST = 0x0B71
local GL_BLEND = 0x0BE2
local GL_SRC_ALPHA = 0x0302
local GL_ONE_MINUS_SRC_ALPHA = 0x0303
local GL_TRIANGLES = 0x0004
local GL_COLOR_BUFFER_BIT = 0x4000

-- ---- tunable parameters ---------------------------------------------------

-- Declared in params.lua; the HUD's names for them are kept for its callers.
M.params = params.values
M.param_names = params.names
M.PARAM = params.INDEX
M.param_ranges = params.ranges
M.param_pairs = params.pairs
M.pair_names = params.pair_names
M.reset_params = params.reset

function M.set_param(i, v) M.params[i] = v end
function M.get_param(i) return M.params[i] or 0.0 end
function M.param_name(i) return M.param_names[i] or "?" end
function M.pair_name(i) return M.pair_names[i] or "?" end

-- ---- the 3x5 font -----------------------------------------------------------

-- Rows top first; bit 2 is the left column. Characters 0x20 to 0x5A.
local GLYPH_ROWS = {
  { 0, 0, 0, 0, 0 }, { 2, 2, 2, 0, 2 }, { 5, 5, 0, 0, 0 }, { 5, 7, 5, 7, 5 }, -- space ! " #
  { 2, 6, 2, 3, 2 }, { 5, 1, 2, 4, 5 }, { 2, 5, 6, 5, 3 }, { 2, 2, 0, 0, 0 }, -- $ % & '
  { 1, 2, 2, 2, 1 }, { 4, 2, 2, 2, 4 }, { 5, 2, 7, 2, 5 }, { 0, 2, 7, 2, 0 }, -- ( ) * +
  { 0, 0, 0, 2, 4 }, { 0, 0, 7, 0, 0 }, { 0, 0, 0, 0, 2 }, { 1, 1, 2, 4, 4 }, -- , - . /
  { 2, 5, 5, 5, 2 }, { 2, 6, 2, 2, 7 }, { 6, 1, 2, 4, 7 }, { 7, 1, 3, 1, 7 }, -- 0 1 2 3
  { 5, 5, 7, 1, 1 }, { 7, 4, 6, 1, 6 }, { 3, 4, 6, 5, 2 }, { 7, 1, 2, 2, 2 }, -- 4 5 6 7
  { 2, 5, 2, 5, 2 }, { 2, 5, 3, 1, 6 }, { 0, 2, 0, 2, 0 }, { 0, 2, 0, 2, 4 }, -- 8 9 : ;
  { 1, 2, 4, 2, 1 }, { 0, 7, 0, 7, 0 }, { 4, 2, 1, 2, 4 }, { 6, 1, 2, 0, 2 }, -- < = > ?
  { 3, 5, 7, 4, 3 }, { 2, 5, 7, 5, 5 }, { 6, 5, 6, 5, 6 }, { 3, 4, 4, 4, 3 }, -- @ A B C
  { 6, 5, 5, 5, 6 }, { 7, 4, 6, 4, 7 }, { 7, 4, 6, 4, 4 }, { 3, 4, 5, 5, 3 }, -- D E F G
  { 5, 5, 7, 5, 5 }, { 7, 2, 2, 2, 7 }, { 1, 1, 1, 5, 2 }, { 5, 5, 6, 5, 5 }, -- H I J K
  { 4, 4, 4, 4, 7 }, { 5, 7, 5, 5, 5 }, { 5, 7, 7, 5, 5 }, { 2, 5, 5, 5, 2 }, -- L M N O
  { 6, 5, 6, 4, 4 }, { 2, 5, 5, 3, 1 }, { 6, 5, 6, 5, 5 }, { 3, 4, 2, 1, 6 }, -- P Q R S
  { 7, 2, 2, 2, 2 }, { 5, 5, 5, 5, 7 }, { 5, 5, 5, 2, 2 }, { 5, 5, 5, 7, 5 }, -- T U V W
  { 5, 5, 2, 5, 5 }, { 5, 5, 2, 2, 2 }, { 7, 1, 2, 4, 7 },                     -- X Y Z
}
local FONT = {}
for i, rows in ipairs(GLYPH_ROWS) do FONT[0x1F + i] = rows end
M.FONT = FONT

-- The glyph rows for a character code (lower case drawn as upper case); nil
-- when there is no glyph (a blank cell).
function M.glyph(code)
  if code >= 0x61 and code <= 0x7A then code = code - 0x20 end
  return FONT[code]
end

-- ---- layout (pure functions of the window size and the timeline) -----------

local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end
M.clamp = clamp

local GAP = 3
local HUD_BOTTOM = 32

-- Lanes of the HUD in pixels from the bottom-left corner; with `texts` (see
-- place_texts) also where each text goes.
function M.layout(w, h, texts)
  w, h = math.max(1, w), math.max(1, h)
  local scale = clamp(math.floor(h / 270), 4, 9)
  local L = { w = w, h = h, scale = scale, char_w = 4 * scale, char_h = 5 * scale, gap = GAP }
  L.wave_y, L.wave_h = HUD_BOTTOM, clamp(math.floor(h / 14), 40, 140)
  L.marker_y, L.marker_h = L.wave_y + L.wave_h + GAP, scale + 2
  L.strip_y, L.strip_h = L.marker_y + L.marker_h + GAP, 3 * scale + 2
  L.text_y, L.text_h = L.strip_y + L.strip_h + GAP, L.char_h + 6
  L.bottom = HUD_BOTTOM
  L.height = L.wave_h + L.marker_h + L.strip_h + L.text_h + 4 * GAP
  if texts then M.place_texts(L, texts) end
  return L
end

-- ---- text boxes -------------------------------------------------------------

-- A box of n characters with its bottom-left at (x, y): the cells plus the
-- gap after the last (which holds its shadow) and the shadow below.
local function box(L, name, str, x, y)
  local sh = L.scale > 4 and 2 or 1
  return { name = name, text = str, x = x, y = y - sh, w = #str * L.char_w, h = L.char_h + sh,
           tx = x, ty = y }
end

local function inside(L, b)
  return b.x >= 0 and b.y >= 0 and b.x + b.w <= L.w and b.y + b.h <= L.h
end

function M.overlap(a, b)
  return a.x < b.x + b.w and b.x < a.x + a.w and a.y < b.y + b.h and b.y < a.y + a.h
end

-- The text row, left part at the usual columns (time 6, scene 10 characters
-- on, camera 18 further) or, when they do not fit, packed two characters
-- apart; frame rate and PAUSED from the right edge.
local function arrange_row(L, f, packed)
  local cw, y = L.char_w, L.text_y + L.gap
  local out = {}
  -- The beat text sits where the scene would, pushing scene and camera on.
  local shift = f.beat and (#f.beat + 2) * cw or 0
  local cols = { time = 6, beat = 6 + 10 * cw, scene = 6 + 10 * cw + shift, camera = 6 + 28 * cw + shift }
  local prev
  for _, name in ipairs({ "time", "beat", "scene", "camera" }) do
    if f[name] then
      local x = (packed and prev) and (prev.x + prev.w + 2 * cw) or cols[name]
      prev = box(L, name, f[name], x, y)
      out[#out + 1] = prev
    end
  end
  if f.paused then out[#out + 1] = box(L, "paused", f.at_end and "AT END" or "PAUSED", L.w - 7 * cw, y) end
  if f.fps then out[#out + 1] = box(L, "fps", f.fps, L.w - (#f.fps + 8) * cw, y) end
  return out
end

-- No box outside the window and none within a character of another.
local function row_fits(L, boxes)
  for i = 1, #boxes do
    local a = boxes[i]
    if not inside(L, a) then return false end
    for j = i + 1, #boxes do
      local b = boxes[j]
      local wide = { x = a.x - L.char_w, y = a.y, w = a.w + 2 * L.char_w, h = a.h }
      if M.overlap(wide, b) then return false end
    end
  end
  return true
end

-- What gives way when the row is too narrow, in this order; the time code
-- and PAUSED always stay.
local GIVE_WAY = {
  function(f) f.camera = f.camera and f.camera:sub(1, 8) end,
  function(f) f.scene = f.scene and f.scene:sub(1, 8) end,
  function(f) f.beat = f.beat and f.beat:match("^%S+") end,
  function(f) f.camera = nil end,
  function(f) f.fps = nil end,
  function(f) f.scene = nil end,
}

-- The statistics line, longest form that fits first.
local STATS_FORMS = {
  "MESHES vis %d  cull %d  drew %d / %d  calls %d  max %d",
  "vis %d cull %d drew %d/%d calls %d max %d",
  "vis %d drew %d/%d calls %d",
  "drew %d/%d",
}
local function stats_forms(v)
  return {
    string.format(STATS_FORMS[1], v[1], v[2], v[3], v[4], v[5], v[6]),
    string.format(STATS_FORMS[2], v[1], v[2], v[3], v[4], v[5], v[6]),
    string.format(STATS_FORMS[3], v[1], v[3], v[4], v[5]),
    string.format(STATS_FORMS[4], v[3], v[4]),
  }
end

-- Places every text of the HUD in L.boxes (name, text, x, y, w, h, and
-- tx, ty where the text is drawn). `texts`: time, scene, camera, fps
-- (strings or nil), paused (boolean; with at_end it reads AT END), stats
-- (the six numbers of the statistics line, or nil), beat ("bar:beat" and the
-- tempo, or nil), message (an error line, or nil). Fields give way as
-- GIVE_WAY and STATS_FORMS say; a box that cannot fit is dropped, so no text
-- is clipped and no two overlap.
function M.place_texts(L, texts)
  local f = { time = texts.time, beat = texts.beat, scene = texts.scene, camera = texts.camera,
              fps = texts.fps, paused = texts.paused, at_end = texts.at_end }
  local row = arrange_row(L, f, false)
  local step = 0
  while not row_fits(L, row) and step < #GIVE_WAY do
    step = step + 1
    GIVE_WAY[step](f)
    row = arrange_row(L, f, false)
    if not row_fits(L, row) then row = arrange_row(L, f, true) end
  end
  -- An error line goes first: where space runs out it wins.
  local boxes = {}
  if texts.message and texts.message ~= "" then
    local fit = math.max(0, math.floor((L.w - 16) / L.char_w))
    boxes[1] = box(L, "message", texts.message:sub(1, fit), 8, L.h - 2 * (L.char_h + 8) - 6)
  end
  for i = 1, #row do boxes[#boxes + 1] = row[i] end
  if texts.stats then
    for _, line in ipairs(stats_forms(texts.stats)) do
      local b = box(L, "stats", line, L.w - #line * L.char_w - 8, L.h - 5 * L.scale - 8)
      if b.x >= 8 then
        boxes[#boxes + 1] = b
        break
      end
    end
  end
  -- A window too small for the lanes: whatever would overlap goes.
  local kept = {}
  for i = 1, #boxes do
    local ok = inside(L, boxes[i])
    for j = 1, #kept do
      if ok and M.overlap(boxes[i], kept[j]) then ok = false end
    end
    if ok then kept[#kept + 1] = boxes[i] end
  end
  L.boxes = kept
  return kept
end

-- "MM:SS+FF" with frames counted from 1.
function M.time_code(frame, frame_start, fps)
  local fps_i = math.max(1, math.floor(fps + 0.5))
  local n = math.max(0, math.floor(frame - frame_start + 0.5))
  local secs = math.floor(n / fps_i)
  return string.format("%02d:%02d+%02d", math.floor(secs / 60), secs % 60, n % fps_i + 1)
end

-- A scene's label: its name cut to 15 characters, "SCN<i>" when empty.
function M.scene_label(name, idx)
  if name == nil or name == "" then return string.format("SCN%d", idx) end
  return name:sub(1, 15)
end

-- Waveform sample shown in pixel column x of a w-pixel-wide window.
function M.wave_index(x, w, count)
  local t = (w > 1) and x / (w - 1) or 0
  return clamp(math.floor(t * (count - 1) + 0.5), 0, count - 1)
end

-- Pixel span of a timeline range over the full width, at least 1 pixel wide.
function M.strip_span(gstart, gend, frame_start, length, w)
  local x0 = math.floor((gstart - frame_start) / length * w)
  local x1 = math.floor((gend - frame_start) / length * w)
  return x0, math.max(1, x1 - x0)
end

-- Column of a frame on the timeline (markers and playhead use w - 1).
function M.frame_column(frame, frame_start, length, w)
  return math.floor(clamp((frame - frame_start) / length, 0, 1) * (w - 1))
end

-- Scales of the refresh screen's two lines.
function M.refresh_scales(h)
  return clamp(math.floor(h / 90), 4, 12), clamp(math.floor(h / 60), 6, 16)
end

-- Index of the cut whose camera is on screen: the latest at or before the
-- frame (the first of equals), else the earliest; nil without cuts.
function M.current_cut(cut_frames, frame)
  local best, first
  for i = 1, #cut_frames do
    local f = cut_frames[i]
    if f <= frame and (best == nil or f > cut_frames[best]) then best = i end
    if first == nil or f < cut_frames[first] then first = i end
  end
  return best or first
end

-- ---- waveform and frame rate ------------------------------------------------

local WAVE_CAP = 1024
local wave = ffi.new("float[?]", WAVE_CAP)
local wave_count = 0

function M.upload_waveform(ptr, n)
  n = clamp(math.floor(tonumber(n) or 0), 0, WAVE_CAP)
  if ptr == nil then n = 0 end
  if n > 0 then ffi.copy(wave, ffi.cast("const float*", ptr), n * 4) end
  wave_count = n
end

function M.waveform() return wave, wave_count end

-- The flash check's failing spans (global frames first, last), drawn in red
-- on the strip lane.
local FLASH_CAP = 256
local flash = ffi.new("float[?]", 2 * FLASH_CAP)
local flash_count = 0

function M.upload_flash_spans(ptr, n)
  n = clamp(math.floor(tonumber(n) or 0), 0, FLASH_CAP)
  if ptr == nil then n = 0 end
  if n > 0 then ffi.copy(flash, ffi.cast("const float*", ptr), n * 8) end
  flash_count = n
end

function M.flash_spans() return flash, flash_count end

-- The frame rate as the HUD shows it, seven characters wide: whole numbers
-- from 10 up, one decimal below (software GL runs at a frame or two a
-- second, which whole numbers would show as 0 or 1).
function M.fps_text(rate)
  rate = clamp(rate, 0, 999)
  if rate < 9.95 then return string.format("%3.1f FPS", rate) end
  return string.format("%3d FPS", math.floor(rate + 0.5))
end

local fps_prev, fps_smooth = nil, 0

-- One sample per HUD draw; gaps of a second or more (HUD hidden) are skipped.
function M.fps_sample(now)
  if fps_prev ~= nil then
    local dt = now - fps_prev
    if dt > 0.000001 and dt < 1.0 then
      local instant = 1 / dt
      fps_smooth = (fps_smooth == 0) and instant or (0.9 * fps_smooth + 0.1 * instant)
    end
  end
  fps_prev = now
  return fps_smooth
end

-- ---- rectangles ---------------------------------------------------------------

local glmod
local prog, loc_rect, loc_color, loc_prog = 0, -1, -1, -1
local W, H = 1, 1
local size = ffi.new("int[2]")

-- The program and its uniform locations; false when there is nothing to draw with.
local function begin_rects(w, h)
  if not glmod then
    local ok, mod = pcall(require, "gl")
    if not ok then return false end
    glmod = mod
    if glmod.on_release then glmod.on_release(function() loc_prog = -1 end) end
  end
  prog = glmod.shaders and glmod.shaders.loader or 0
  if prog == 0 then return false end
  if loc_prog ~= prog then
    local U = require("uniforms")
    loc_rect = U.loc(prog, U.names.loader.rect)
    loc_color = U.loc(prog, U.names.loader.color)
    loc_prog = prog
  end
  W, H = math.max(1, w), math.max(1, h)
  C.nivra_gl_viewport_ex(0, 0, W, H)
  C.nivra_gl_disable(GL_DEPTH_TEST)
  C.nivra_gl_use_program(prog)
  C.nivra_gl_bind_vao(glmod.res and glmod.res.dummy_vao or 0)
  return true
end

local function end_rects()
  C.nivra_gl_bind_vao(0)
  C.nivra_gl_use_program(0)
  C.nivra_gl_enable(GL_DEPTH_TEST)
end

local function check(tag)
  if glmod and glmod.check_error then glmod.check_error(tag) end
end

-- A rectangle in device coordinates.
local function rect_ndc(x, y, w, h, r, g, b, a)
  C.nivra_gl_uniform4f(loc_rect, x, y, w, h)
  C.nivra_gl_uniform4f(loc_color, r, g, b, a)
  C.nivra_gl_draw_arrays(GL_TRIANGLES, 0, 6)
end

-- A rectangle in pixels from the bottom-left corner.
local function rect(x, y, w, h, r, g, b, a)
  rect_ndc(-1 + x * 2 / W, -1 + y * 2 / H, w * 2 / W, h * 2 / H, r, g, b, a)
end

local function screen_size()
  C.nivra_get_window_size(size, size + 1)
  return math.max(1, size[0]), math.max(1, size[1])
end

-- Text in the 3x5 font; each lit cell gets a black shadow first unless
-- shadows are off.
local function text(str, x, y, scale, r, g, b, a, no_shadow)
  local s = scale > 4 and 2 or 1
  for i = 1, #str do
    local rows = M.glyph(str:byte(i))
    if rows then
      local cx = x + (i - 1) * 4 * scale
      for row = 1, 5 do
        local bits = rows[row]
        if bits ~= 0 then
          local py = y + (5 - row) * scale
          for col = 0, 2 do
            if bit.band(bits, bit.lshift(1, 2 - col)) ~= 0 then
              local px = cx + col * scale
              if not no_shadow then rect(px + s, py - s, scale, scale, 0, 0, 0, 0.80) end
              rect(px, py, scale, scale, r, g, b, a)
            end
          end
        end
      end
    end
  end
end

-- ---- loading and refresh screens --------------------------------------------

local function clear_black()
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT)
end

function M.draw_loader(progress, fade)
  progress, fade = tonumber(progress) or 0, tonumber(fade) or 1
  local w, h = screen_size()
  C.nivra_gl_viewport_ex(0, 0, w, h)
  clear_black()
  if not begin_rects(w, h) then return end
  local track, fill, label = 0.15 * fade, 0.8 * fade, 0.3 * fade
  rect_ndc(-0.6, -0.008, 1.2, 0.016, track, track, track, fade)
  if 1.2 * progress > 0.001 then
    rect_ndc(-0.6, -0.008, 1.2 * progress, 0.016, fill, fill, fill, fade)
  end
  -- "nivra": 19 cells at 4 pixels, right edge on the bar's right end, bottom
  -- 32 pixels below the bar.
  local right = (0.6 + 1) * 0.5 * W
  local bar_bottom = (1 - 0.008) * 0.5 * H
  text("nivra", right - 19 * 4, bar_bottom - 32, 4, label, label, label, fade, true)
  end_rects()
end

-- A centred line whose text centre sits `offset` device units above the middle.
local function centred(str, offset, scale, grey)
  local x = (W - 4 * scale * #str) / 2
  local y = H / 2 + offset * H / 2 - 2.5 * scale
  text(str, x, y, scale, grey, grey, grey, 1.0)
end

function M.draw_refresh(progress)
  progress = clamp(tonumber(progress) or 0, 0, 1)
  local w, h = screen_size()
  C.nivra_gl_viewport_ex(0, 0, w, h)
  clear_black()
  if not begin_rects(w, h) then return end
  local s1, s2 = M.refresh_scales(H)
  centred("REFRESHING...", 0.10, s1, 0.95)
  centred(string.format("%d", math.floor(progress * 100 + 0.5)), -0.18, s2, 0.85)
  end_rects()
end

-- ---- the development HUD ------------------------------------------------------

local PALETTE = {
  [0] = { 0.35, 0.60, 0.90 }, { 0.90, 0.55, 0.25 }, { 0.35, 0.80, 0.45 }, { 0.80, 0.40, 0.80 },
  { 0.90, 0.80, 0.25 }, { 0.35, 0.80, 0.85 }, { 0.85, 0.35, 0.35 }, { 0.65, 0.65, 0.65 },
}
M.PALETTE = PALETTE

function M.palette(scene)
  return PALETTE[math.floor(tonumber(scene) or 0) % 8]
end

local function draw_waveform(L)
  local mid = L.wave_y + math.floor(L.wave_h / 2)
  if wave_count == 0 then
    rect(0, mid, L.w, 1, 0.3, 0.3, 0.3, 0.6)
    return
  end
  for x = 0, L.w - 1 do
    local a = clamp(wave[M.wave_index(x, L.w, wave_count)], 0, 1)
    local bh = math.max(1, math.floor(a * L.wave_h))
    local grey = 0.45 + 0.35 * a
    rect(x, L.wave_y + math.floor((L.wave_h - bh) / 2), 1, bh, grey, grey, grey, 0.85)
  end
end

-- The strip drawn as active: the last one containing the frame on the active scene.
function M.active_strip(info)
  local strips, active = info.strips or {}, nil
  for i = 1, #strips do
    local s = strips[i]
    if s.global_start <= info.frame and info.frame < s.global_end
        and s.scene_index == info.active_scene_idx then
      active = i
    end
  end
  return active
end

local function draw_strips(L, info, length, active)
  local strips = info.strips or {}
  for i = 1, #strips do
    local s = strips[i]
    local x0, sw = M.strip_span(s.global_start, s.global_end, info.frame_start, length, L.w)
    local c = M.palette(s.scene_index)
    rect(x0, L.strip_y, sw, L.strip_h, c[1], c[2], c[3], i == active and 1.0 or 0.72)
    if i == active then
      local uh = L.strip_h > 6 and 3 or 2
      rect(x0, L.strip_y - uh, sw, uh, 1, 1, 1, 0.95)
      rect(x0, L.strip_y, sw, 1, 1, 1, 1, 0.75)
      rect(x0, L.strip_y + L.strip_h - 1, sw, 1, 1, 1, 1, 0.75)
      rect(x0, L.strip_y, 1, L.strip_h, 1, 1, 1, 0.75)
      rect(x0 + sw - 1, L.strip_y, 1, L.strip_h, 1, 1, 1, 0.75)
    elseif sw > 2 then
      rect(x0 + sw - 1, L.strip_y, 1, L.strip_h, 0, 0, 0, 0.55)
    end
  end
end

-- Beat ticks at the lane's top and bottom edges, bar lines across it.
local BEAT_TICK = { 0.45, 0.75, 1.0 }
M.BEAT_TICK = BEAT_TICK
local function draw_beat_grid(L, info)
  local g = beat_grid.grid()
  if not g then return end
  local th = math.max(2, math.floor(L.wave_h / 5))
  local c = BEAT_TICK
  local t = beat_grid.ticks(g, info.frame_start or 0, info.frame_end or 0, info.fps or 24, L.w)
  for i = 1, t.n do
    local x = t.x[i]
    if t.bar[i] then
      rect(x, L.wave_y, 1, L.wave_h, c[1], c[2], c[3], 0.9)
    else
      rect(x, L.wave_y, 1, th, c[1], c[2], c[3], 0.75)
      rect(x, L.wave_y + L.wave_h - th, 1, th, c[1], c[2], c[3], 0.75)
    end
  end
end

-- Each failing span from its first frame to the end of its last, over the
-- top of the strip lane (its lower part keeps the strips' colours).
local function draw_flash_spans(L, info, length)
  local band = math.max(2, L.scale)
  for i = 0, flash_count - 1 do
    local x0, sw = M.strip_span(flash[2 * i], flash[2 * i + 1] + 1, info.frame_start, length, L.w)
    rect(x0, L.strip_y + L.strip_h - band, sw, band, 0.95, 0.10, 0.10, 0.95)
  end
end

local function draw_markers_and_playhead(L, info, length)
  local cuts, scenes = info.cut_frames or {}, info.cut_scene or {}
  local dash = L.marker_h >= 4 and 2 or 1
  for i = 1, #cuts do
    local x = math.floor((cuts[i] - info.frame_start) / length * (L.w - 1))
    local c = M.palette(scenes[i] or 0)
    local r, g, b = 0.75 + 0.25 * c[1], 0.75 + 0.25 * c[2], 0.75 + 0.25 * c[3]
    for y = 0, L.marker_h - 1, 2 * dash do
      rect(x, L.marker_y + y, 2, math.min(dash, L.marker_h - y), r, g, b, 0.92)
    end
  end
  local x = M.frame_column(info.frame, info.frame_start, length, L.w)
  rect(x, L.bottom, 1, L.height, 0, 0, 0, 0.7)
  rect(x + 1, L.bottom, 2, L.height, 1, 1, 1, 0.92)
end

-- Colours of the texts, by box name.
local TEXT_COLOURS = {
  time = { 0.90, 0.90, 0.90 }, camera = { 0.75, 0.90, 0.65 }, fps = { 0.80, 0.90, 1.0 },
  paused = { 0.95, 0.72, 0.20 }, beat = { 0.65, 0.82, 1.0 }, stats = { 0.85, 0.92, 0.85 }, message = { 1.0, 0.85, 0.80 },
}

-- The texts of the HUD for the layout (see place_texts).
local function hud_texts(info, active)
  local t = { time = M.time_code(info.frame, info.frame_start, info.fps or 24),
              paused = info.paused and true or false, at_end = info.at_end and true or nil }
  local si = info.active_scene_idx or -1
  if si >= 0 then t.scene = M.scene_label((info.scene_names or {})[si], si) end
  local g = beat_grid.grid()
  if g then
    t.beat = beat_grid.label(g, info.frame, info.frame_start or 0, info.fps or 24) .. " " .. beat_grid.bpm_text(g)
  end
  local cut = M.current_cut(info.cut_frames or {}, info.frame)
  if cut then t.camera = ((info.cut_cam_names or {})[cut] or ""):sub(1, 15) end
  t.fps = M.fps_text(M.fps_sample(C.nivra_get_time()))
  t.stats = M.stats_values(info, active)
  return t
end

local function draw_texts(L, info)
  local si = info.active_scene_idx or -1
  for _, b in ipairs(L.boxes) do
    local c = TEXT_COLOURS[b.name]
    if b.name == "scene" then
      local p = M.palette(si)
      c = { 0.65 + 0.35 * p[1], 0.65 + 0.35 * p[2], 0.65 + 0.35 * p[3] }
    end
    text(b.text, b.tx, b.ty, L.scale, c[1], c[2], c[3], 1)
  end
end

local function stat(name) return tonumber(batcher.stats[name]) or 0 end

-- The statistics line's six numbers (visible, culled, drawn, total, calls,
-- largest group), or nil without an active scene.
function M.stats_values(info, active)
  local si = info.active_scene_idx or -1
  if si < 0 then return nil end
  local lf = info.frame
  if active then lf = C.nivra_get_local_frame(info.frame, active - 1) end
  return { C.nivra_scene_visible_count(si, lf), stat("culled"), stat("rendered"),
           C.nivra_scene_mesh_count(si), stat("groups"), stat("max_batch") }
end

function M.draw_hud(info)
  if type(info) ~= "table" then return end
  check("hud:entry(pre-existing)")
  local active = M.active_strip(info)
  local L = M.layout(tonumber(info.win_w) or 1, tonumber(info.win_h) or 1, hud_texts(info, active))
  if not begin_rects(L.w, L.h) then return end
  C.nivra_gl_enable(GL_BLEND)
  C.nivra_gl_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
  check("hud:state-setup")
  check("hud:setup_rect_shader")
  rect(0, L.bottom, L.w, L.height, 0, 0, 0, 0.76)
  check("hud:backdrop")
  local length = math.max(1, (info.frame_end or 0) - (info.frame_start or 0))
  draw_waveform(L)
  draw_beat_grid(L, info)
  check("hud:waveform")
  draw_strips(L, info, length, active)
  draw_flash_spans(L, info, length)
  check("hud:strips")
  draw_markers_and_playhead(L, info, length)
  check("hud:markers+playhead")
  draw_texts(L, info)
  check("hud:text")
  end_rects()
  C.nivra_gl_disable(GL_BLEND)
  check("hud:exit")
end

-- ---- error line -----------------------------------------------------------------

-- The line of an error message worth showing: the first that names a file
-- and line ("path:12: ..."), with the file's directories dropped; else the
-- first line.
function M.error_line(msg)
  msg = tostring(msg or "")
  local first
  for line in msg:gmatch("[^\n]+") do
    line = line:gsub("^%s+", "")
    first = first or line
    local path, rest = line:match("^(.-):(%d+:.*)$")
    if path and not path:find("%s") then
      return (path:match("[^/\\]+$") or path) .. ":" .. rest
    end
  end
  return first or ""
end

-- One line of error text across the top of the window, below the
-- statistics line, on a dark red band; cut to the width.
function M.draw_message(msg, w, h)
  local L = M.layout(tonumber(w) or 1, tonumber(h) or 1, { message = M.error_line(msg) })
  local b = L.boxes[1]
  if not b or b.name ~= "message" then return end
  if not begin_rects(L.w, L.h) then return end
  C.nivra_gl_enable(GL_BLEND)
  C.nivra_gl_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
  rect(0, b.y - 4, L.w, b.h + 8, 0.35, 0.02, 0.02, 0.85)
  local c = TEXT_COLOURS.message
  text(b.text, b.tx, b.ty, L.scale, c[1], c[2], c[3], 1)
  end_rects()
  C.nivra_gl_disable(GL_BLEND)
end

return M
