-- The authoring tool's playback clock. "PLAY f t" in the jump file says that
-- the tool's playback was at frame f at wall-clock time t (seconds since the
-- Unix epoch, the same machine's clock). From then on, until the player
-- pauses or jumps by itself, the frame shown is that clock's, f + (now - t)
-- x fps, and the music is kept on it. Taking the clock from the music alone
-- would start late by the command's way here (the tool's write slot, the
-- player's next frame) and then drift with the audio device, whose rate is
-- never exactly the wall clock's (SDL's dummy device runs a few percent fast).
local ffi = require("ffi")
require("ffi_decls")
local C = ffi.C

-- A stamp further than this from now is not this playback's (another
-- machine's clock, a file written long ago): its command plays unstamped.
local MAX_STAMP_AGE = 1.0
-- The music is moved back onto the clock when it is more than this off: at
-- once when it is far off (a jump), else once it has stayed off for a while,
-- so that a late audio callback (the music's position holds until the next
-- one) is never answered by a seek.
local MUSIC_DRIFT_FRAMES = 0.5
local MUSIC_JUMP_FRAMES = 2
local MUSIC_DRIFT_SECONDS = 0.1

-- The tool's clock: at monotonic time anchor_time (nivra_get_time) it was at
-- anchor_frame. nil while not following.
local anchor_frame, anchor_time
local off_since = nil  -- when the music last went more than half a frame off
local ibuf = ffi.new("int[2]")

-- How old the stamp is by this machine's wall clock, or nil when there is
-- no stamp or it is not of this playback.
local function stamp_age(stamp)
  if type(stamp) ~= "number" or stamp ~= stamp then return nil end
  local age = C.nivra_wall_time() - stamp
  if not (math.abs(age) < MAX_STAMP_AGE) then return nil end
  return age
end

-- Follows the tool's clock from `frame` at wall time `stamp`; false (and not
-- following) when the stamp cannot be used.
local function start(frame, stamp)
  local age = stamp_age(stamp)
  if age == nil then
    anchor_frame = nil
    return false
  end
  anchor_frame, anchor_time = frame, C.nivra_get_time() - age
  return true
end

local function stop() anchor_frame = nil end

local function active() return anchor_frame ~= nil end

-- The tool's frame at monotonic time `now`.
local function frame_at(now, fps)
  return anchor_frame + (now - anchor_time) * fps
end

-- The music's length in seconds (0 without music).
local function music_seconds()
  if C.nivra_audio_get_pcm(nil, ibuf, nil, ibuf + 1) == 0 or ibuf[1] <= 0 then return 0 end
  return ibuf[0] / ibuf[1]
end

-- Puts the playing music on `frame` when it is more than half a frame away
-- from it: at once for a jump, after MUSIC_DRIFT_SECONDS off for a drift. A
-- frame past the end of the music is left to the music's own end: a seek
-- there would start it again from the beginning.
local function keep_music(frame, music_frame, start_frame, fps, now)
  local off = math.abs(music_frame - frame)
  if off <= MUSIC_DRIFT_FRAMES then
    off_since = nil
    return false
  end
  off_since = off_since or now
  if off <= MUSIC_JUMP_FRAMES and now - off_since < MUSIC_DRIFT_SECONDS then return false end
  local seconds = (frame - start_frame) / fps
  if seconds < 0 or seconds >= music_seconds() then return false end
  C.nivra_audio_seek_and_play(seconds)
  off_since = nil
  return true
end

return {
  start = start, stop = stop, active = active, frame_at = frame_at, keep_music = keep_music,
  stamp_age = stamp_age, MAX_STAMP_AGE = MAX_STAMP_AGE,
}
