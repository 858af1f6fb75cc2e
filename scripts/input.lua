-- Development-mode playback control: pause, jumps between strips and camera
-- cuts, scrubbing on the HUD timeline, HUD and motion-blur toggles, the mouse
-- tuner for the nine parameters, and the authoring tool's control files next
-- to the demo ("nivra_jump.txt", "nivra_reload.txt"). Escape works in every mode.
local ffi = require("ffi")
require("ffi_decls")
local hud = require("hud")
local beat_grid = require("beat_grid")
local follow = require("follow")
local C = ffi.C

-- The authoring tool's reload request reaches the host's next reload check.
pcall(ffi.cdef, "void nivra_request_demo_reload(void);")

local KEY = {
  ESCAPE = 256, SPACE = 32, P = 80, T = 84, L = 76, M = 77,
  LEFT = 263, RIGHT = 262, UP = 265, DOWN = 264, PAGE_UP = 266, PAGE_DOWN = 267,
  DIGIT_1 = 49, DIGIT_9 = 57,
}
local MOUSE_LEFT, MOUSE_RIGHT = 0, 1
local CURSOR_NORMAL, CURSOR_HIDDEN = 0x00034001, 0x00034002
local WINDOW_FILE = "nivra_window.cfg"
local WINDOW_SAVE_PERIOD = 2.0
local BACK_REF_SECONDS = 0.8

local prev_key = {}
local prev_left = 0
local scrub_mode = 0          -- 0 none, 1 waveform, 2 strip
local nav_target, nav_time = -1e9, -1e9
local jump_path, reload_path
local burst_stop = 0          -- wall-clock time a scrub burst ends; 0 = none
local last_scrub_frame
local last_window_save = 0
local window_said = false      -- a window file that cannot be written is said once

local ibuf = ffi.new("int[2]")
local dbuf = ffi.new("double[2]")

-- A press in this frame: down now, up at the previous poll of the key.
local function pressed(key)
  local now = C.nivra_key_state(key)
  local was = prev_key[key] or 0
  prev_key[key] = now
  return now == 1 and was == 0
end

local function framebuffer_size()
  C.nivra_get_window_size(ibuf, ibuf + 1)
  return ibuf[0], ibuf[1]
end

local function cursor_pos()
  C.nivra_mouse_pos(dbuf, dbuf + 1)
  return dbuf[0], dbuf[1]
end

local function fps_of(ps)
  return ps.fps > 0 and ps.fps or 24
end

-- The control-file directory: the demo path up to its last separator.
local function control_dir(path)
  return path:match("^(.*[/\\])") or ""
end

local function init(scene_path)
  if type(scene_path) == "cdata" then scene_path = ffi.string(scene_path) end
  if type(scene_path) ~= "string" or scene_path == "" then
    jump_path, reload_path = nil, nil
    return
  end
  local dir = control_dir(scene_path)
  jump_path, reload_path = dir .. "nivra_jump.txt", dir .. "nivra_reload.txt"
end

local function check_esc()
  if C.nivra_key_state(KEY.ESCAPE) == 1 then
    C.nivra_request_quit()
    return true
  end
  return false
end

local function seek_music(ps, frame, start)
  if ps.has_audio ~= 0 then C.nivra_audio_seek_and_play((frame - start) / fps_of(ps)) end
end

-- A short piece of music from `frame` that stops after one frame's duration.
local function scrub_burst(ps, frame, start, now)
  if ps.has_audio == 0 then return end
  seek_music(ps, frame, start)
  burst_stop = now + 1 / fps_of(ps)
end

-- Every jump sets both frames and, while playing, moves the music along.
-- The artist moving the player leaves the authoring tool's clock.
local function jump(ps, target, now, start)
  follow.stop()
  ps.frame, ps.paused_frame = target, target
  nav_target, nav_time = target, now
  if ps.paused == 0 then seek_music(ps, target, start) end
end

-- Where a backward move starts: the last jump target shortly after it
-- (so a second press goes one step further back), else the current frame.
local function back_reference(ps, now, start)
  if ps.paused == 0 and now - nav_time < BACK_REF_SECONDS
      and ps.frame - nav_target < BACK_REF_SECONDS * fps_of(ps) and nav_target >= start then
    return nav_target
  end
  return ps.frame
end

-- Strip starts and camera cuts on the global timeline, sorted, with values
-- within half a frame of the previous kept one dropped.
local function cut_targets(demo)
  local all = {}
  for i = 0, demo.strip_count - 1 do
    local s = demo.strips[i]
    all[#all + 1] = s.gstart
    local sc = demo.scenes[s.scene]
    if sc then
      for c = 0, (sc.cam_cut_count or 0) - 1 do
        local g = s.gstart + (sc.cam_cuts[c] - s.sstart)
        if g >= s.gstart and g < s.gend then all[#all + 1] = g end
      end
    end
  end
  table.sort(all)
  local kept = {}
  for _, v in ipairs(all) do
    if #kept == 0 or v - kept[#kept] >= 0.5 then kept[#kept + 1] = v end
  end
  return kept
end

local function navigate(ps, demo, now)
  local start, stop = demo.frame_start, demo.frame_end
  if pressed(KEY.LEFT) then
    local ref, best = back_reference(ps, now, start), nil
    for i = 0, demo.strip_count - 1 do
      local g = demo.strips[i].gstart
      if g < ref and g >= start and (best == nil or g > best) then best = g end
    end
    if best then jump(ps, best, now, start) end
  end
  if pressed(KEY.RIGHT) then
    local best
    for i = 0, demo.strip_count - 1 do
      local g = demo.strips[i].gstart
      if g > ps.frame and g <= stop and (best == nil or g < best) then best = g end
    end
    if best then jump(ps, best, now, start) end
  end
  -- Page Up / Page Down: the previous / next bar of the music's beat grid.
  local bar_back, bar_on = pressed(KEY.PAGE_UP), pressed(KEY.PAGE_DOWN)
  if bar_back or bar_on then
    local g = beat_grid.grid()
    local ref = bar_back and back_reference(ps, now, start) or ps.frame
    local t = beat_grid.bar_target(g, bar_back and -1 or 1, ps.frame, ref, start, stop, C.nivra_get_fps())
    if t then jump(ps, t, now, start) end
  end
  local up, down = pressed(KEY.UP), pressed(KEY.DOWN)
  if up then
    local limit, target = back_reference(ps, now, start) - 1.0, nil
    for _, v in ipairs(cut_targets(demo)) do
      if v < limit then target = v end
    end
    if target then jump(ps, target, now, start) end
  elseif down then
    for _, v in ipairs(cut_targets(demo)) do
      if v > ps.frame + 0.5 then
        jump(ps, v, now, start)
        break
      end
    end
  end
end

-- The strip under a timeline position: the highest channel, earlier on ties.
local function strip_at(demo, f)
  local best
  for i = 0, demo.strip_count - 1 do
    local s = demo.strips[i]
    if s.gstart <= f and f < s.gend and (best == nil or s.channel > best.channel) then best = s end
  end
  return best
end

-- Scrubbing with the left button on the HUD's waveform or strip lane. While
-- paused each move plays a short burst of music from the new frame.
local function scrub(ps, demo, now)
  local left = C.nivra_mouse_button_state(MOUSE_LEFT)
  local edge = left == 1 and prev_left == 0
  prev_left = left
  if left == 0 then
    scrub_mode = 0
    return
  end
  if ps.hud_visible == 0 then return end
  local w, h = framebuffer_size()
  w, h = math.max(1, w), math.max(1, h)
  local mx, my = cursor_pos()
  local L = hud.layout(w, h)
  if edge then
    local y = h - 1 - my
    if y >= L.wave_y and y < L.wave_y + L.wave_h then
      scrub_mode = 1
    elseif y >= L.strip_y and y < L.strip_y + L.strip_h then
      scrub_mode = 2
    else
      scrub_mode = 0
    end
    last_scrub_frame = nil
  end
  if scrub_mode == 0 then return end
  local start = demo.frame_start
  local t = hud.clamp(mx / math.max(1, w - 1), 0, 1)
  local f = start + t * math.max(1, demo.frame_end - start)
  local target
  if scrub_mode == 1 then
    target = f
  elseif edge then
    local s = strip_at(demo, f)
    target = s and s.gstart
  end
  if target == nil then return end
  jump(ps, target, now, start)
  if ps.paused ~= 0 and target ~= last_scrub_frame then scrub_burst(ps, target, start, now) end
  last_scrub_frame = target
end

-- While paused: digit keys choose the pair, the right button tunes it with
-- the cursor (left..right for X, bottom..top for Y).
local function tune(ps)
  for k = KEY.DIGIT_1, KEY.DIGIT_9 do
    if pressed(k) then ps.selected_pair = k - KEY.DIGIT_1 end
  end
  local w, h = framebuffer_size()
  if w <= 0 or h <= 0 then return end
  local mx, my = cursor_pos()
  local u, v = hud.clamp(mx / w, 0, 1), hud.clamp(my / h, 0, 1)
  if C.nivra_mouse_button_state(MOUSE_RIGHT) ~= 1 then return end
  local pair = hud.param_pairs[ps.selected_pair] or { 0, 3 }
  local xr = hud.param_ranges[pair[1]] or { 0, 1 }
  local yr = hud.param_ranges[pair[2]] or { 0, 1 }
  hud.set_param(pair[1], xr[1] + u * (xr[2] - xr[1]))
  hud.set_param(pair[2], yr[1] + (1 - v) * (yr[2] - yr[1]))
end

-- A number, or -1 when absent, not a number or not finite.
local function as_number(s)
  local v = s and tonumber(s)
  if v == nil or v ~= v or v == math.huge or v == -math.huge then return -1 end
  return v
end

-- The first line of the jump file, split into its command, its argument and
-- the authoring tool's time stamp after them (nil when absent or not a number;
-- a reader that takes only the first two words plays the line unstamped).
local function parse_jump(line)
  local cmd = line:match("^(%S+)")
  if not cmd then return nil, -1, nil end
  local stamp = line:match("^%S+%s+%S+%s+(%S+)")
  stamp = stamp and tonumber(stamp)
  if stamp ~= nil and (stamp ~= stamp or stamp == math.huge or stamp == -math.huge) then stamp = nil end
  return cmd, as_number(line:match("^%S+%s+(%S+)")), stamp
end

-- A frame from the file inside the demo's range: a frame far past the end
-- (3.5e38 from a tool's overflow) would leave nothing to show and no way back.
local function clamp_frame(f, demo)
  local lo, hi = demo.frame_start, demo.frame_end
  if hi < lo then hi = lo end
  return math.min(math.max(f, lo), hi)
end

-- One console line per command followed, so that the artist can see what
-- the player took from the authoring tool; during a scrub the lines within
-- JUMP_LINE_PERIOD of the last one printed are folded into a count.
local JUMP_LINE_PERIOD = 0.25
local jump_lines = { last = -1e9, folded = 0, latest = nil }

local function say(text)
  print(text)
  io.stdout:flush()
end

local function flush_jump_lines(now)
  local j = jump_lines
  if j.folded > 0 and now - j.last >= JUMP_LINE_PERIOD then
    say(string.format("[jump] %d more followed, the last: %s", j.folded, j.latest))
    j.folded, j.last = 0, now
  end
end

local function report_jump(text, now)
  local j = jump_lines
  if now - j.last >= JUMP_LINE_PERIOD then
    flush_jump_lines(now)
    say("[jump] " .. text)
    j.last = now
  else
    j.folded, j.latest = j.folded + 1, text
  end
end

-- "PLAY f t": playback from where the authoring tool's clock is now, f plus
-- the frames played since t, on that clock from here on (follow.lua). Said
-- with the stamp's age, so that the console shows how late the line came;
-- a correction of the clock already followed by less than a frame is not
-- said (the tool sends one whenever its playback's steps show its clock
-- better), so that the lines left name the moves.
local function play_stamped(ps, demo, f, stamp, start, now)
  local was_following = follow.active() and ps.paused == 0
  local fps = fps_of(ps)
  local t = C.nivra_get_time()
  local before = was_following and follow.frame_at(t, fps)  -- the clock followed so far, now
  local age = follow.stamp_age(stamp)
  follow.start(f, stamp)
  local at = clamp_frame(follow.frame_at(t, fps), demo)
  ps.frame, ps.paused_frame, ps.paused = at, at, 0
  if not was_following then
    seek_music(ps, at, start)
  elseif ps.has_audio ~= 0 then
    -- Already on the tool's clock: the music moves only if it is off it.
    follow.keep_music(at, start + C.nivra_audio_time() * fps, start, fps, now)
  end
  burst_stop = 0
  if before and math.abs(at - before) < 1 then return end
  report_jump(string.format("PLAY %g, sent %.0f ms ago: at %.2f", f, age * 1000, at), now)
end

local function apply_jump(ps, demo, line, now)
  local cmd, arg, stamp = parse_jump(line)
  if not cmd then return end
  local start = C.nivra_get_frame_start()
  if arg >= 0 then arg = clamp_frame(arg, demo) end
  if cmd == "PLAY" and arg >= 0 and follow.stamp_age(stamp) then
    play_stamped(ps, demo, arg, stamp, start, now)
    return
  end
  if cmd == "PAUSE" then
    follow.stop()
    ps.paused, ps.paused_frame = 1, ps.frame
    C.nivra_audio_pause()
    burst_stop = 0
    report_jump(string.format("PAUSE at frame %g", ps.frame), now)
  elseif cmd == "PLAY" then
    if arg < 0 then return end
    follow.stop()
    ps.frame, ps.paused_frame, ps.paused = arg, arg, 0
    seek_music(ps, arg, start)
    burst_stop = 0
    if stamp then
      -- A clock that does not agree with this one's is worth a word.
      report_jump(string.format("PLAY %g (its time stamp is %.1f s off this clock: not used)",
                                arg, C.nivra_wall_time() - stamp), now)
    else
      report_jump(string.format("PLAY %g", arg), now)
    end
  elseif cmd == "AUDIO_SCRUB" then
    if arg < 0 then return end
    follow.stop()
    ps.frame, ps.paused_frame, ps.paused = arg, arg, 1
    scrub_burst(ps, arg, start, now)
    report_jump(string.format("AUDIO_SCRUB %g", arg), now)
  else
    local f = as_number(cmd)
    if f < 0 then return end
    f = clamp_frame(f, demo)
    if ps.paused ~= 0 then
      ps.frame, ps.paused_frame = f, f
      burst_stop = 0
      report_jump(string.format("%g", f), now)
    else
      -- Said plainly: a frame that does nothing is what confuses most.
      report_jump(string.format("%g ignored while playing", f), now)
    end
  end
end

-- Reads a control file's first line; nil when it is missing, not a regular
-- file (a FIFO is never waited on) or unreadable (then it stays where it is).
local function read_control_file(path)
  local p = C.nivra_read_file(path, ibuf)
  if p == nil then return nil end
  local text = ffi.string(p, ibuf[0])
  C.nivra_free(p)
  return text:match("^([^\n]*)")
end

-- A jump file that cannot be removed: its line, applied once (a line that
-- stays would otherwise be applied again every frame), and said once.
local stuck_line
local stuck_said = false
local remove_file = os.remove

local function poll_jump_file(ps, demo, now)
  if burst_stop ~= 0 and ps.has_audio ~= 0 and now >= burst_stop then
    C.nivra_audio_pause()
    burst_stop = 0
  end
  if ps.paused ~= 0 and ps.has_audio ~= 0 and burst_stop == 0 and C.nivra_audio_playing() then
    C.nivra_audio_pause()
  end
  flush_jump_lines(now)
  if not jump_path then return end
  local line = read_control_file(jump_path)
  if not line then
    stuck_line = nil
    return
  end
  local removed, why = remove_file(jump_path)
  if removed then
    stuck_line = nil
  else
    if line == stuck_line then return end
    stuck_line = line
    if not stuck_said then
      stuck_said = true
      print(string.format("Cannot remove %s (%s): each command in it is applied once", jump_path, tostring(why)))
    end
  end
  apply_jump(ps, demo, line, now)
end

local function poll_reload_file()
  if not reload_path or not read_control_file(reload_path) then return end
  os.remove(reload_path)
  pcall(function() C.nivra_request_demo_reload() end)
end

local function save_window_file(now)
  if now - last_window_save < WINDOW_SAVE_PERIOD then return end
  last_window_save = now
  C.nivra_get_window_pos(ibuf, ibuf + 1)
  local x, y = ibuf[0], ibuf[1]
  C.nivra_get_window_size_pixels(ibuf, ibuf + 1)
  if ibuf[0] <= 0 or ibuf[1] <= 0 then return end  -- no window to remember
  -- Replaced whole: a cut or linked file must never be what the next start reads.
  local line = string.format("%d %d %d %d\n", x, y, ibuf[0], ibuf[1])
  if C.nivra_write_file(WINDOW_FILE, line, #line) == 0 and not window_said then
    window_said = true
    print("Cannot write " .. WINDOW_FILE .. " (is it a regular file?): the window's place is not kept")
  end
end

local function handle_input(ps, demo)
  if not demo then return end
  local now = C.nivra_get_time()
  local start = demo.frame_start

  if pressed(KEY.SPACE) or pressed(KEY.P) then
    follow.stop()
    if ps.paused ~= 0 then
      ps.paused = 0
      seek_music(ps, ps.paused_frame, start)
      ps.frame = ps.paused_frame
      if ps.hud_visible == 0 then C.nivra_set_cursor_mode(CURSOR_HIDDEN) end
    else
      ps.paused = 1
      C.nivra_audio_pause()
      C.nivra_set_cursor_mode(CURSOR_NORMAL)
    end
  end
  if ps.paused ~= 0 then ps.paused_frame = ps.frame end

  if pressed(KEY.T) then
    ps.hud_visible = ps.hud_visible ~= 0 and 0 or 1
    C.nivra_set_cursor_mode(ps.hud_visible ~= 0 and CURSOR_NORMAL or CURSOR_HIDDEN)
  end
  if pressed(KEY.L) then
    hud.reset_params()
    print("Renderer params reset to defaults.")
  end
  if pressed(KEY.M) then
    local mb = require("motion_blur")
    local on = mb.user_enabled ~= false
    mb.user_enabled = not on
    print(string.format("Motion blur %s.", on and "OFF" or "ON"))
  end

  navigate(ps, demo, now)
  scrub(ps, demo, now)
  if ps.paused ~= 0 then tune(ps) end
  poll_jump_file(ps, demo, now)
  poll_reload_file()
  save_window_file(now)
end

return {
  init = init, handle_input = handle_input, check_esc = check_esc, KEY = KEY,
  -- Pure pieces, for tests.
  control_dir = control_dir, parse_jump = parse_jump, cut_targets = cut_targets,
  -- How the jump file is removed (os.remove), replaceable to stand for a
  -- file that cannot be.
  set_remove_file = function(f) remove_file = f or os.remove end,
}
