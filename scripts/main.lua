-- Minimal frame driver: opens, clears, draws a loading bar, quits on Escape.
-- The full render pipeline replaces this file.
local ffi = require("ffi")
local D = require("ffi_decls")
local C = D.C

local GL_COLOR_BUFFER_BIT = 0x4000
local GL_DEPTH_BUFFER_BIT = 0x0100
local GL_SCISSOR_TEST = 0x0C11
local GLFW_KEY_ESCAPE = 256

local size = ffi.new("int[2]")

-- The host API has no scissor wrapper; the executable links GL itself.
ffi.cdef[[void glScissor(int x, int y, int w, int h);]]

function init_gl()
  return true
end

function on_update(frame, dt)
  if C.nivra_key_state(GLFW_KEY_ESCAPE) == 1 then C.nivra_request_quit() end
end

function on_render(frame, aspect)
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT + GL_DEPTH_BUFFER_BIT)
  return true
end

-- A bar along the bottom third, filled up to `progress`, dimmed by `fade`.
function draw_loader(progress, fade)
  C.nivra_get_window_size(size, size + 1)
  local w, h = size[0], size[1]
  C.nivra_gl_viewport_ex(0, 0, w, h)
  C.nivra_gl_clear_color(0, 0, 0, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT + GL_DEPTH_BUFFER_BIT)
  local bw = math.floor(w * 0.5)
  local bh = math.max(2, math.floor(h * 0.01))
  local x, y = math.floor((w - bw) / 2), math.floor(h / 3)
  local p = math.max(0, math.min(1, progress))
  C.nivra_gl_enable(GL_SCISSOR_TEST)
  C.glScissor(x, y, bw, bh)
  C.nivra_gl_clear_color(0.15 * fade, 0.15 * fade, 0.15 * fade, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT)
  C.glScissor(x, y, math.floor(bw * p), bh)
  C.nivra_gl_clear_color(0.9 * fade, 0.9 * fade, 0.9 * fade, 1)
  C.nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT)
  C.nivra_gl_disable(GL_SCISSOR_TEST)
end
