-- Keyboard, mouse and control files. For now only Escape, which ends the
-- program in every mode; the development controls come with the tools.
local ffi = require("ffi")
require("ffi_decls")
local C = ffi.C

local KEY = {
  ESCAPE = 256, SPACE = 32, P = 80, T = 84, L = 76, M = 77,
  LEFT = 263, RIGHT = 262, UP = 265, DOWN = 264,
}

local jump_path, reload_path

-- Control files live next to the demo file (the current directory when the
-- path has no directory part); an empty path (release) sets none.
local function init(scene_path)
  if not scene_path or scene_path == "" then return end
  local dir = scene_path:match("^(.*[/\\])") or ""
  jump_path = dir .. "nivra_jump.txt"
  reload_path = dir .. "nivra_reload.txt"
end

local function check_esc()
  if C.nivra_key_state(KEY.ESCAPE) == 1 then
    C.nivra_request_quit()
    return true
  end
  return false
end

local function handle_input(ps, demo) end

return { init = init, handle_input = handle_input, check_esc = check_esc, KEY = KEY }
