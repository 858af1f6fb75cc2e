-- Every long-lived GL object of the pipeline: programs, shadow and occlusion
-- resources, placeholder textures and the render targets that follow the
-- window size. Other modules reach them through `shaders` and `res`.
local ffi = require("ffi")
local bit = require("bit")
require("ffi_decls")
local C = ffi.C

local SHADOW_MAP_SIZE = 512
local DIR_SHADOW_SIZE = 1024
-- The scene probe (probe.lua): what it sees at PROBE_SIZE a face with its
-- whole box-filtered mip chain, its reflections at PROBE_PF_LEVELS levels
-- (roughness m / (levels - 1) at level m, as the sky's: PROBE_SIZE is the
-- sky's prefiltered size), its irradiance at PROBE_IRR_SIZE.
local PROBE_SIZE = 128
local PROBE_LEVELS = 8
local PROBE_PF_LEVELS = 5
local PROBE_IRR_SIZE = 16
-- What one scene holds at most, as the host says.
local MAX_LIGHTS = C.nivra_scene_max_lights()
local MAX_MESHES = C.nivra_scene_max_meshes()

local GL = {
  DEPTH_TEST = 0x0B71, SCISSOR_TEST = 0x0C11, BLEND = 0x0BE2, FRAMEBUFFER_SRGB = 0x8DB9,
  MULTISAMPLE = 0x809D,
  SAMPLE_ALPHA_TO_COVERAGE = 0x809E, TEXTURE_2D = 0x0DE1, TEXTURE_CUBE_MAP = 0x8513,
  TEXTURE_2D_MULTISAMPLE = 0x9100, DEPTH_COMPONENT = 0x1902, DEPTH_COMPONENT24 = 0x81A6,
  DEPTH_COMPONENT32F = 0x8CAC, RGBA = 0x1908, RGBA8 = 0x8058, RGBA16F = 0x881A, RG = 0x8227,
  HALF_FLOAT = 0x140B, RG16F = 0x822F, RG32F = 0x8230, RGB = 0x1907, RGB16F = 0x881B, FLOAT = 0x1406,
  UNSIGNED_BYTE = 0x1401, TIME_ELAPSED = 0x88BF, QUERY_RESULT = 0x8866,
  QUERY_RESULT_AVAILABLE = 0x8867, COLOR_ATTACHMENT0 = 0x8CE0, COLOR_ATTACHMENT1 = 0x8CE1,
  DEPTH_ATTACHMENT = 0x8D00, FRAMEBUFFER_COMPLETE = 0x8CD5, COLOR_BUFFER_BIT = 0x4000,
  DEPTH_BUFFER_BIT = 0x0100, LESS = 0x0201, LEQUAL = 0x0203, LINEAR = 0x2601, NEAREST = 0x2600,
  CLAMP_TO_EDGE = 0x812F, CLAMP_TO_BORDER = 0x812D, REPEAT = 0x2901,
  TEXTURE_MIN_FILTER = 0x2801, TEXTURE_MAG_FILTER = 0x2800, TEXTURE_WRAP_S = 0x2802,
  TEXTURE_WRAP_T = 0x2803, TEXTURE_WRAP_R = 0x8072, TEXTURE_BORDER_COLOR = 0x1004,
  TRIANGLES = 0x0004, MAX_SAMPLES = 0x8D57, SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303,
  TEXTURE_CUBE_MAP_PX = 0x8515, NONE = 0, TRUE = 1, FALSE = 0,
  TEXTURE_CUBE_MAP_SEAMLESS = 0x884F, TEXTURE_MAX_LEVEL = 0x813D,
  LINEAR_MIPMAP_LINEAR = 0x2703,
}

-- Program table in compile order: name and stage files (`tess`: the four
-- files of the tessellated build). A `velocity` entry is the velocity-only
-- build of the program it names, made only when that one compiled.
local PROGRAMS = {
  { "mesh", "mesh.vert", "mesh.frag" },
  { "mesh_tess", tess = true },
  { "env", "env.vert", "env.frag" },
  { "shadow", "depth.vert", "shadow.frag" },
  { "depth", "depth.vert", "depth.frag" },
  { "vsm", "depth.vert", "vsm.frag" },
  { "vsm_blur", "fullscreen.vert", "vsm_blur.frag" },
  { "ssao", "fullscreen.vert", "ssao.frag" },
  { "ssao_blur", "fullscreen.vert", "ssao_blur.frag" },
  { "motion_blur", "fullscreen.vert", "motion_blur.frag" },
  { "taau", "fullscreen.vert", "taau.frag" },
  { "tonemap", "fullscreen.vert", "tonemap.frag" },
  { "loader", "loader.vert", "loader.frag" },
  { "probe_filter", "fullscreen.vert", "probe_filter.frag" },
  { "mesh_velocity", "mesh.vert", "mesh.frag", velocity = "mesh" },
  { "mesh_tess_velocity", tess = true, velocity = "mesh_tess" },
  { "env_velocity", "env.vert", "env.frag", velocity = "env" },
}
local ESSENTIAL = { "mesh", "env", "depth", "tonemap", "loader", "taau" }

local shaders = {
  mesh = 0, mesh_tess = 0, env = 0, shadow = 0, depth = 0, vsm = 0, vsm_blur = 0,
  ssao = 0, ssao_blur = 0, motion_blur = 0, taau = 0, tonemap = 0, loader = 0, probe_filter = 0,
  -- Velocity-only builds of the mesh and background programs for the motion-blur
  -- refresh, whose colour output is dropped (0 when they failed: the refresh
  -- then draws with the full program, whose velocity is the same).
  mesh_velocity = 0, mesh_tess_velocity = 0, env_velocity = 0,
}

local res = {
  dummy_tex = 0, dummy_cube = 0, dummy_vao = 0,
  shadow_cubemaps = { [0] = 0, 0, 0, 0, 0, 0, 0, 0 },
  shadow_fbo = 0, shadow_depth_rb = 0, shadows_ok = false,
  vsm_tex = 0, vsm_blur_tex = 0, vsm_fbo = 0, vsm_blur_fbo = 0, vsm_depth_rb = 0,
  vsm_ok = false, vsm_light_vp = ffi.new("float[16]"),
  -- The second sun's map, drawn through vsm_fbo and blurred as the first.
  vsm2_tex = 0, vsm2_light_vp = ffi.new("float[16]"),
  ssao_kernel = ffi.new("float[72]"), ssao_noise_tex = 0,
  depth_tex = 0, depth_fbo = 0, ssao_tex = 0, ssao_fbo = 0, ssao_blur_tex = 0,
  ssao_blur_fbo = 0, ssao_w = 0, ssao_h = 0, ssao_ok = false,
  hdr_color = 0, hdr_velocity = 0, hdr_depth = 0, hdr_fbo = 0, hdr_w = 0, hdr_h = 0,
  taau_history = { 0, 0 }, taau_fbo = { 0, 0 }, taau_idx = 0, taau_w = 0, taau_h = 0,
  taau_first = true,
  mb_tex = 0, mb_fbo = 0, mb_w = 0, mb_h = 0,
  -- Blender's Filmic view (tools/view_lut): its log encoding, its curves, and
  -- the shaper and code ranges (lo, hi, code_lo, code_hi).
  view_lut = 0, view_curves = 0, view_looks = 1, view_range = ffi.new("float[4]"),
  env_brdf_tex = 0,
  -- The scene probe, made the first time a scene asks for bounce light.
  probe_cube = 0, probe_pf = 0, probe_irr = 0, probe_fbo = 0, probe_depth_rb = 0, probe_ok = false,
  -- Its point (x, y, z) and the height of the ground it saw, as probe.lua
  -- last placed it.
  probe_at = ffi.new("float[4]"),
}

local shader_dir = "shaders"

-- ---- ownership -------------------------------------------------------------------

-- Every GL object the scripts make is made here and recorded by kind, so one
-- call releases them all: a script reload or a re-initialisation leaves the
-- same set alive instead of a second copy.
local DELETE = {
  program = C.nivra_shader_delete, texture = C.nivra_gl_delete_texture,
  framebuffer = C.nivra_gl_delete_framebuffer, renderbuffer = C.nivra_gl_delete_renderbuffer,
  vertex_array = C.nivra_gl_delete_vao, query = C.nivra_gl_delete_query,
}
-- (The scripts make no buffers: the instance buffer is the host's.)
local KINDS = { "program", "texture", "framebuffer", "renderbuffer", "vertex_array", "query" }
local owned = {}
for _, k in ipairs(KINDS) do owned[k] = {} end
-- Called after objects are deleted, so caches keyed by GL names (which a
-- driver may hand out again) are dropped.
local release_hooks = {}
-- Called with each program just linked, so that what depends on its
-- uniforms (their locations) is resolved once, before any frame uses it.
local link_hooks = {}

local function own(kind, name)
  if name ~= 0 then owned[kind][name] = true end
  return name
end

local function new_texture() return own("texture", C.nivra_gl_gen_texture()) end
local function new_framebuffer() return own("framebuffer", C.nivra_gl_gen_framebuffer()) end
local function new_renderbuffer() return own("renderbuffer", C.nivra_gl_gen_renderbuffer()) end
local function new_vertex_array() return own("vertex_array", C.nivra_gl_gen_vao()) end
local function new_query() return own("query", C.nivra_gl_gen_query()) end

local function run_release_hooks()
  for i = 1, #release_hooks do release_hooks[i]() end
end

local function delete_owned(kind, name)
  if name == 0 or not owned[kind][name] then return end
  owned[kind][name] = nil
  DELETE[kind](name)
end

-- The names alive per kind, sorted: what a reload must give back unchanged
-- in number.
local function live()
  local out = {}
  for _, k in ipairs(KINDS) do
    local names = {}
    for name in pairs(owned[k]) do names[#names + 1] = name end
    table.sort(names)
    out[k] = names
  end
  return out
end

-- ---- files and programs ------------------------------------------------------

-- On disk only (the embedded table answers for every shader), and without
-- opening it: a FIFO in the tree must not stall start-up.
local function can_open(path)
  return C.nivra_file_on_disk(path) == 1
end

local function find_shader_dir()
  local cands = {}
  if NIVRA_SCRIPT_DIR then
    cands[#cands + 1] = NIVRA_SCRIPT_DIR .. "/../shaders"
    cands[#cands + 1] = NIVRA_SCRIPT_DIR .. "/shaders"
  end
  cands[#cands + 1] = "shaders"
  cands[#cands + 1] = "../shaders"
  for _, d in ipairs(cands) do
    if can_open(d .. "/mesh.vert") then return d, true end
  end
  -- The embedded table names its shaders under "shaders/".
  return "shaders", false
end

-- The paths a stage file includes (`#include "name"` lines, spliced in by
-- the host's shader compile from the shader directory), in order, as last
-- read: an edit of one recompiles every program whose stages include it, and
-- source string k of a compile log is the stage's k-th include.
local includes = {}

local function scan_includes(path, src)
  local list = {}
  for line in src:gmatch("[^\n]+") do
    local name = line:match('^[ \t]*#[ \t]*include[ \t]*"([^"]+)"')
    if name then list[#list + 1] = shader_dir .. "/" .. name end
  end
  includes[path] = list
  return list
end

-- Text of `path` (embedded copy first, then the disk), or nil. A file read
-- from disk is watched, and so are the files it includes: an edit recompiles
-- what uses it.
local function read_text(path)
  local p = C.nivra_read_file(path, nil)
  if p == nil then return nil end
  local s = ffi.string(p)
  C.nivra_free(p)
  C.nivra_watch_file(path)
  for _, inc in ipairs(scan_includes(path, s)) do C.nivra_watch_file(inc) end
  return s
end

-- The velocity-only build of a fragment stage: the same source with
-- VELOCITY_ONLY defined (llvmpipe runs both sides of a branch on a uniform,
-- so a uniform switch would not save the shading). Line numbers stay those of
-- the file.
local function velocity_only(src)
  if not src then return nil end
  local first, rest = src:match("^([^\n]*\n)(.*)$")
  if not first then return nil end
  return first .. "#define VELOCITY_ONLY\n#line 2\n" .. rest
end

local TESS_FILES = { "mesh_tess.vert", "mesh_tess.tcs", "mesh_tess.tes", "mesh.frag" }

local function stage_files(p) return p.tess and TESS_FILES or { p[2], p[3] } end

-- ---- compile errors on screen --------------------------------------------------

-- Files that fail to compile now, each with the first error line of its log
-- ("path:line: message"), oldest first; an entry stays until the file
-- compiles again.
local errors = {}

local function set_error(path, text)
  for i = 1, #errors do
    if errors[i].path == path then errors[i].text = text; return end
  end
  errors[#errors + 1] = { path = path, text = text }
end

local function clear_error(path)
  for i = #errors, 1, -1 do
    if errors[i].path == path then table.remove(errors, i) end
  end
end

local function first_error() return errors[1] and errors[1].text or nil end

-- One line of a driver's compile log with the file put in front of its line
-- number: Mesa writes "0:12(5): error: ...", NVIDIA "0(12) : error ...", AMD
-- and Intel "ERROR: 0:12: ...". The number before the line is the source
-- string: 0 the stage file `path`, k its k-th include (`incs`, optional).
local function log_line(path, line, incs)
  local src, n, msg = line:match("^(%d+):(%d+)%(%d+%):%s*(.*)$")
  if not n then src, n, msg = line:match("^(%d+)%((%d+)%)%s*:%s*(.*)$") end
  if not n then
    local kind
    kind, src, n, msg = line:match("^(%u+):%s*(%d+):(%d+):%s*(.*)$")
    if n then msg = kind .. ": " .. msg end
  end
  if n then
    local file = incs and incs[tonumber(src)] or path
    return file .. ":" .. n .. ": " .. msg
  end
  return path .. ": " .. line
end

-- Prints the host's log of the failed build, each line with the file its
-- stage came from; returns that file's path and its first error line.
local log_stage = ffi.new("int[1]")
local function report_log(names)
  local log = ffi.string(C.nivra_shader_last_log(log_stage))
  local stage = log_stage[0]
  local path
  if stage < 0 then
    path = shader_dir .. "/" .. names[#names]  -- a link error names no line
  else
    path = shader_dir .. "/" .. names[#names == 2 and (stage == 0 and 1 or 2) or stage + 1]
  end
  local first, any
  for line in log:gmatch("[^\n]+") do
    local text = log_line(path, line, includes[path])
    print("[gl] " .. text)
    any = any or text
    if not first and line:lower():find("error", 1, true) then first = text end
  end
  return path, first or any or (path .. ": " .. (stage < 0 and "link failed" or "compile failed"))
end

-- Builds one program from its stage files. Returns the (owned) program, or
-- 0 after printing why. A failure is kept for the screen under the file that
-- caused it; success clears the errors of every file of the program.
local function build(p)
  local names = stage_files(p)
  local src = {}
  for i, name in ipairs(names) do
    local path = shader_dir .. "/" .. name
    src[i] = read_text(path)
    if i == #names and p.velocity then src[i] = velocity_only(src[i]) end
    if not src[i] then
      print(p.tess and ("[gl] Missing tess stage: " .. name) or ("[gl] Missing: " .. path))
      set_error(path, path .. ": missing")
      return 0
    end
  end
  local prog
  if p.tess then
    prog = C.nivra_shader_compile_tess(src[1], src[2], src[3], src[4])
  else
    prog = C.nivra_shader_compile(src[1], src[2])
  end
  if prog == 0 then
    if p.tess then
      print("[gl] Tess shader compile failed: " .. table.concat(names, " + "))
    else
      print("[gl] Shader compile failed: " .. names[1] .. " + " .. names[2])
    end
    set_error(report_log(names))
    return 0
  end
  for _, name in ipairs(names) do clear_error(shader_dir .. "/" .. name) end
  for i = 1, #link_hooks do link_hooks[i](prog) end
  return own("program", prog)
end

-- Whether program entry p reads the file at `path`, as a stage or included
-- by one.
local function reads(p, path)
  for _, name in ipairs(stage_files(p)) do
    local stage = shader_dir .. "/" .. name
    if stage == path then return true end
    for _, inc in ipairs(includes[stage] or {}) do
      if inc == path then return true end
    end
  end
  return false
end

-- The velocity-only build of a mesh or background program, or the program
-- itself when it has none.
local function velocity_twin(prog)
  local twin = 0
  if prog == 0 then return 0 end
  if prog == shaders.mesh then
    twin = shaders.mesh_velocity
  elseif prog == shaders.mesh_tess then
    twin = shaders.mesh_tess_velocity
  elseif prog == shaders.env then
    twin = shaders.env_velocity
  end
  return twin ~= 0 and twin or prog
end

-- ---- fixed resources -----------------------------------------------------------

-- Framebuffer statuses of the fixed targets, for the flags after a program
-- comes back.
local shadow_status, vsm_status = 0, 0

-- The pass switches from the programs and the targets.
local function update_flags()
  res.shadows_ok = shaders.shadow ~= 0 and shadow_status == GL.FRAMEBUFFER_COMPLETE
  res.vsm_ok = shaders.vsm ~= 0 and shaders.vsm_blur ~= 0 and vsm_status == GL.FRAMEBUFFER_COMPLETE
  res.ssao_ok = shaders.depth ~= 0 and shaders.ssao ~= 0 and shaders.ssao_blur ~= 0
end

local function tex_params(target, minf, magf, wrap_s, wrap_t, wrap_r)
  C.nivra_gl_tex_parameteri_target(target, GL.TEXTURE_MIN_FILTER, minf)
  C.nivra_gl_tex_parameteri_target(target, GL.TEXTURE_MAG_FILTER, magf)
  if wrap_s then C.nivra_gl_tex_parameteri_target(target, GL.TEXTURE_WRAP_S, wrap_s) end
  if wrap_t then C.nivra_gl_tex_parameteri_target(target, GL.TEXTURE_WRAP_T, wrap_t) end
  if wrap_r then C.nivra_gl_tex_parameteri_target(target, GL.TEXTURE_WRAP_R, wrap_r) end
end

local white = ffi.new("uint8_t[4]", 255, 255, 255, 255)

local function create_dummies()
  res.dummy_tex = new_texture()
  C.nivra_gl_bind_tex2d(res.dummy_tex)
  C.nivra_gl_tex_image_2d_data(GL.TEXTURE_2D, 0, GL.RGBA8, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, white)
  tex_params(GL.TEXTURE_2D, GL.NEAREST, GL.NEAREST)
  res.dummy_cube = new_texture()
  C.nivra_gl_bind_texcube(res.dummy_cube)
  for f = 0, 5 do
    C.nivra_gl_tex_image_2d_data(GL.TEXTURE_CUBE_MAP_PX + f, 0, GL.RGBA8, 1, 1, GL.RGBA,
                                 GL.UNSIGNED_BYTE, white)
  end
  tex_params(GL.TEXTURE_CUBE_MAP, GL.NEAREST, GL.NEAREST)
  C.nivra_gl_bind_texcube(0)
  C.nivra_gl_bind_tex2d(0)
  res.dummy_vao = new_vertex_array()
end

-- The environment BRDF (scale and bias of F0) by N.V across and roughness
-- down, both through their square roots (the table's nodes): the mesh
-- shader reads it where the split-sum specular term needs it.
local function create_env_brdf()
  local cols, rows = ffi.new("int[1]"), ffi.new("int[1]")
  local table_ = C.nivra_env_brdf_table(cols, rows)
  res.env_brdf_tex = new_texture()
  C.nivra_gl_bind_tex2d(res.env_brdf_tex)
  C.nivra_gl_tex_image_2d_data(GL.TEXTURE_2D, 0, GL.RG32F, cols[0], rows[0], GL.RG, GL.FLOAT, table_)
  tex_params(GL.TEXTURE_2D, GL.LINEAR, GL.LINEAR, GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE)
  C.nivra_gl_bind_tex2d(0)
end

-- A framebuffer that renders into the faces of a size x size cube (its +X
-- face attached; the passes attach each face in turn) with a depth buffer of
-- its own: the depth renderbuffer, the framebuffer and its status.
local function cube_target(size, cube)
  local rb = new_renderbuffer()
  C.nivra_gl_bind_renderbuffer(rb)
  C.nivra_gl_renderbuffer_storage(GL.DEPTH_COMPONENT24, size, size)
  C.nivra_gl_bind_renderbuffer(0)
  local fbo = new_framebuffer()
  C.nivra_gl_bind_framebuffer(fbo)
  C.nivra_gl_framebuffer_renderbuffer(GL.DEPTH_ATTACHMENT, rb)
  C.nivra_gl_framebuffer_texture2d_target(GL.COLOR_ATTACHMENT0, GL.TEXTURE_CUBE_MAP_PX, cube, 0)
  C.nivra_gl_draw_buffer(GL.COLOR_ATTACHMENT0)
  local status = C.nivra_gl_check_framebuffer_status()
  C.nivra_gl_bind_framebuffer(0)
  return rb, fbo, status
end

local function create_point_shadows()
  local S = SHADOW_MAP_SIZE
  for i = 0, MAX_LIGHTS - 1 do
    local t = new_texture()
    C.nivra_gl_bind_texcube(t)
    for f = 0, 5 do
      C.nivra_gl_tex_image_2d(GL.TEXTURE_CUBE_MAP_PX + f, 0, GL.RGBA16F, S, S, GL.RGBA, GL.FLOAT)
    end
    tex_params(GL.TEXTURE_CUBE_MAP, GL.LINEAR, GL.LINEAR, GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE,
               GL.CLAMP_TO_EDGE)
    res.shadow_cubemaps[i] = t
  end
  C.nivra_gl_bind_texcube(0)
  local status
  res.shadow_depth_rb, res.shadow_fbo, status = cube_target(S, res.shadow_cubemaps[0])
  shadow_status = status
  res.shadows_ok = shaders.shadow ~= 0 and status == GL.FRAMEBUFFER_COMPLETE
  print(string.format("Point shadows: %s (FBO status 0x%X)", res.shadows_ok and "OK" or "DISABLED",
                      status))
end

local border = ffi.new("float[4]", 1, 1, 1, 1)

-- A sun shadow's moments (mean depth and its square), DIR_SHADOW_SIZE square.
local function moment_tex()
  local S = DIR_SHADOW_SIZE
  local t = new_texture()
  C.nivra_gl_bind_tex2d(t)
  C.nivra_gl_tex_image_2d(GL.TEXTURE_2D, 0, GL.RG32F, S, S, GL.RG, GL.FLOAT)
  tex_params(GL.TEXTURE_2D, GL.LINEAR, GL.LINEAR, GL.CLAMP_TO_BORDER, GL.CLAMP_TO_BORDER)
  C.nivra_gl_tex_parameterfv(GL.TEXTURE_BORDER_COLOR, border)
  return t
end

-- The second sun's map is made the first time a scene has a second sun:
-- most demos never do, and it is 8 MiB.
local function vsm2_ensure()
  if res.vsm2_tex == 0 then
    res.vsm2_tex = moment_tex()
    C.nivra_gl_bind_tex2d(0)
  end
  return res.vsm2_tex
end

-- A cube of `levels` levels from `size` down, RGBA16F, filtered across its
-- levels when it has more than one.
local function probe_cube_tex(size, levels)
  local t = new_texture()
  C.nivra_gl_bind_texcube(t)
  for level = 0, levels - 1 do
    local s = math.max(1, math.floor(size / 2 ^ level))
    for f = 0, 5 do
      C.nivra_gl_tex_image_2d(GL.TEXTURE_CUBE_MAP_PX + f, level, GL.RGBA16F, s, s, GL.RGBA, GL.FLOAT)
    end
  end
  C.nivra_gl_tex_parameteri_target(GL.TEXTURE_CUBE_MAP, GL.TEXTURE_MAX_LEVEL, levels - 1)
  tex_params(GL.TEXTURE_CUBE_MAP, levels > 1 and GL.LINEAR_MIPMAP_LINEAR or GL.LINEAR, GL.LINEAR,
             GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE)
  return t
end

-- The scene probe's cubes, depth and framebuffer, made the first time a
-- scene asks for bounce light (about 3 MiB that most demos never use);
-- res.probe_ok says whether they and the filter program are usable.
local probe_status = 0
local function probe_ensure()
  if res.probe_fbo ~= 0 then
    res.probe_ok = shaders.probe_filter ~= 0 and probe_status == GL.FRAMEBUFFER_COMPLETE
    return res.probe_ok
  end
  res.probe_cube = probe_cube_tex(PROBE_SIZE, PROBE_LEVELS)
  res.probe_pf = probe_cube_tex(PROBE_SIZE, PROBE_PF_LEVELS)
  res.probe_irr = probe_cube_tex(PROBE_IRR_SIZE, 1)
  C.nivra_gl_bind_texcube(0)
  local status
  res.probe_depth_rb, res.probe_fbo, status = cube_target(PROBE_SIZE, res.probe_cube)
  probe_status = status
  res.probe_ok = shaders.probe_filter ~= 0 and status == GL.FRAMEBUFFER_COMPLETE
  print(string.format("[gl] scene probe: %s (FBO 0x%X)", res.probe_ok and "OK" or "DISABLED", status))
  return res.probe_ok
end

local function create_vsm()
  local S = DIR_SHADOW_SIZE
  res.vsm_tex = moment_tex()
  res.vsm_blur_tex = moment_tex()
  C.nivra_gl_bind_tex2d(0)
  res.vsm_depth_rb = new_renderbuffer()
  C.nivra_gl_bind_renderbuffer(res.vsm_depth_rb)
  C.nivra_gl_renderbuffer_storage(GL.DEPTH_COMPONENT24, S, S)
  C.nivra_gl_bind_renderbuffer(0)
  res.vsm_fbo = new_framebuffer()
  C.nivra_gl_bind_framebuffer(res.vsm_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.vsm_tex, 0)
  C.nivra_gl_framebuffer_renderbuffer(GL.DEPTH_ATTACHMENT, res.vsm_depth_rb)
  local status = C.nivra_gl_check_framebuffer_status()
  res.vsm_blur_fbo = new_framebuffer()
  C.nivra_gl_bind_framebuffer(res.vsm_blur_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.vsm_blur_tex, 0)
  C.nivra_gl_bind_framebuffer(0)
  vsm_status = status
  res.vsm_ok = shaders.vsm ~= 0 and shaders.vsm_blur ~= 0 and status == GL.FRAMEBUFFER_COMPLETE
  print(string.format("VSM shadow: %s (FBO 0x%X)", res.vsm_ok and "OK" or "DISABLED", status))
end

-- a * b mod 2^32 for a, b in [0, 2^32), exact in doubles (each partial
-- product stays below 2^49).
local function mul32(a, b)
  local lo = a % 65536
  local hi = (a - lo) / 65536
  return ((hi * b) % 65536 * 65536 + lo * b) % 4294967296
end

local function u32(x) return x % 4294967296 end

-- Integer mixing hash on 32-bit unsigned values, mapped to [0, 1].
local function hash(seed)
  local s = u32(seed)
  s = u32(bit.bxor(bit.bxor(s, 61), bit.rshift(s, 16)))
  s = mul32(s, 9)
  s = u32(bit.bxor(s, bit.rshift(s, 4)))
  s = mul32(s, 0x27d4eb2d)
  s = u32(bit.bxor(s, bit.rshift(s, 15)))
  return bit.band(s, 0x7FFFFFFF) / 0x7FFFFFFF
end

local noise = ffi.new("float[48]")

-- The table the build bakes from Blender's colour configuration, embedded
-- under this name; without it (a build without OpenColorIO) scenes that ask
-- for Filmic are shown through Standard.
local VIEW_LUT_FILE = "shaders/view_lut.bin"
local VIEW_LUT_HEADER = 32

local function create_view_lut()
  local len = ffi.new("int[1]")
  local data = C.nivra_read_file(VIEW_LUT_FILE, len)
  if data == nil then
    print("[gl] view transforms: Standard only (no " .. VIEW_LUT_FILE .. ")")
    return
  end
  local h = ffi.cast("const int32_t*", data)
  local hf = ffi.cast("const float*", data)
  local n, looks, curve_len = h[1], h[2], h[3]
  local ok = len[0] >= VIEW_LUT_HEADER and ffi.string(data, 4) == "NVL2" and n > 1 and n <= 256 and
             looks >= 1 and looks <= 64 and curve_len > 1 and curve_len <= 16384 and
             len[0] == VIEW_LUT_HEADER + 8 * (n * n * n + curve_len * looks)
  if ok then
    res.view_lut = new_texture()
    C.nivra_gl_bind_tex2d(res.view_lut)
    C.nivra_gl_tex_image_2d_data(GL.TEXTURE_2D, 0, GL.RGBA16F, n * n, n, GL.RGBA, GL.HALF_FLOAT,
                                 data + VIEW_LUT_HEADER)
    tex_params(GL.TEXTURE_2D, GL.LINEAR, GL.LINEAR, GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE)
    res.view_curves = new_texture()
    C.nivra_gl_bind_tex2d(res.view_curves)
    C.nivra_gl_tex_image_2d_data(GL.TEXTURE_2D, 0, GL.RGBA16F, curve_len, looks, GL.RGBA, GL.HALF_FLOAT,
                                 data + VIEW_LUT_HEADER + 8 * n * n * n)
    tex_params(GL.TEXTURE_2D, GL.LINEAR, GL.LINEAR, GL.CLAMP_TO_EDGE, GL.CLAMP_TO_EDGE)
    C.nivra_gl_bind_tex2d(0)
    res.view_looks = looks
    for k = 0, 3 do res.view_range[k] = hf[4 + k] end
  else
    print("[gl] view transforms: " .. VIEW_LUT_FILE .. " is not a table this player reads; Standard only")
  end
  C.nivra_free(data)
end

local function create_ssao_kernel()
  local k = res.ssao_kernel
  for i = 0, 23 do
    local x, y, z = hash(3 * i) * 2 - 1, hash(3 * i + 1) * 2 - 1, hash(3 * i + 2)
    local len = math.sqrt(x * x + y * y + z * z)
    if len < 0.001 then len = 1 end
    local s = (i + 1) / 24
    s = 0.1 + 0.9 * s * s
    k[3 * i], k[3 * i + 1], k[3 * i + 2] = x / len * s, y / len * s, z / len * s
  end
  for i = 0, 15 do
    noise[3 * i] = hash(7 * i + 100) * 2 - 1
    noise[3 * i + 1] = hash(7 * i + 200) * 2 - 1
    noise[3 * i + 2] = 0
  end
  res.ssao_noise_tex = new_texture()
  C.nivra_gl_bind_tex2d(res.ssao_noise_tex)
  C.nivra_gl_tex_image_2d_data(GL.TEXTURE_2D, 0, GL.RGB16F, 4, 4, GL.RGB, GL.FLOAT, noise)
  tex_params(GL.TEXTURE_2D, GL.NEAREST, GL.NEAREST, GL.REPEAT, GL.REPEAT)
  C.nivra_gl_bind_tex2d(0)
  res.ssao_ok = shaders.depth ~= 0 and shaders.ssao ~= 0 and shaders.ssao_blur ~= 0
  print("SSAO: " .. (res.ssao_ok and "OK" or "DISABLED"))
end

-- Fresh values of every field of `res`, set in place: other modules hold the
-- table and its sub-tables.
local function reset_res()
  res.dummy_tex, res.dummy_cube, res.dummy_vao = 0, 0, 0
  res.env_brdf_tex = 0
  for i = 0, MAX_LIGHTS - 1 do res.shadow_cubemaps[i] = 0 end
  res.shadow_fbo, res.shadow_depth_rb, res.shadows_ok = 0, 0, false
  res.vsm_tex, res.vsm_blur_tex, res.vsm_fbo, res.vsm_blur_fbo, res.vsm_depth_rb = 0, 0, 0, 0, 0
  res.vsm2_tex = 0
  res.vsm_ok = false
  res.ssao_noise_tex = 0
  res.depth_tex, res.depth_fbo, res.ssao_tex, res.ssao_fbo = 0, 0, 0, 0
  res.ssao_blur_tex, res.ssao_blur_fbo, res.ssao_w, res.ssao_h, res.ssao_ok = 0, 0, 0, 0, false
  res.hdr_color, res.hdr_velocity, res.hdr_depth, res.hdr_fbo, res.hdr_w, res.hdr_h =
    0, 0, 0, 0, 0, 0
  res.taau_history[1], res.taau_history[2], res.taau_fbo[1], res.taau_fbo[2] = 0, 0, 0, 0
  res.taau_idx, res.taau_w, res.taau_h, res.taau_first = 0, 0, 0, true
  res.mb_tex, res.mb_fbo, res.mb_w, res.mb_h = 0, 0, 0, 0
  res.view_lut, res.view_curves, res.view_looks = 0, 0, 1
  res.probe_cube, res.probe_pf, res.probe_irr, res.probe_fbo, res.probe_depth_rb = 0, 0, 0, 0, 0
  res.probe_ok = false
end

-- Deletes every owned object of the given kinds (all kinds when none given).
local function delete_kinds(skip_programs)
  for _, k in ipairs(KINDS) do
    if not (skip_programs and k == "program") then
      for name in pairs(owned[k]) do DELETE[k](name) end
      owned[k] = {}
    end
  end
end

-- Whether a complete working set of programs exists (the last init succeeded).
local ready = false

-- Releases every GL object the scripts made; `shaders` and `res` go back to
-- their initial values. Called on unload; `init` may run again afterwards.
local function release()
  delete_kinds(false)
  for name in pairs(shaders) do shaders[name] = 0 end
  reset_res()
  errors = {}
  ready = false
  run_release_hooks()
end

local function failed_essentials(set)
  local failed = {}
  for _, name in ipairs(ESSENTIAL) do
    if set[name] == 0 then failed[#failed + 1] = name end
  end
  return failed
end

-- Compiles every program into a new set (a velocity build only where its
-- program compiled).
local function compile_all()
  local set = {}
  for _, p in ipairs(PROGRAMS) do
    if p.velocity and set[p.velocity] == 0 then
      set[p[1]] = 0
    else
      set[p[1]] = build(p)
    end
    if p[1] == "mesh_tess" then
      print(string.format("[gl] shaders: mesh=%d mesh_tess=%d", set.mesh, set.mesh_tess))
    end
  end
  return set
end

local function init()
  local on_disk
  shader_dir, on_disk = find_shader_dir()
  C.nivra_shader_include_dir(shader_dir)
  -- The host reads its embedded table before the disk, and the table names
  -- its shaders "shaders/...": a plain "shaders" directory is never read.
  if shader_dir ~= "shaders" then
    print("[gl] Shader dir: " .. shader_dir)
  elseif on_disk then
    print("[gl] Shaders: the embedded copies (they come before shaders/ on disk)")
  else
    print("[gl] Shaders: the embedded copies (no shader directory on disk)")
  end
  -- The new programs first: when an essential one fails and a working set
  -- exists, that set stays in use (a picture through a broken edit).
  local set = compile_all()
  local failed = failed_essentials(set)
  if #failed > 0 then
    for _, prog in pairs(set) do delete_owned("program", prog) end
    local msg = "[gl] essential shaders failed to compile: " .. table.concat(failed, ", ") ..
                " (shader dir: " .. shader_dir .. ")"
    if not ready then
      release()
      error(msg, 0)
    end
    print(msg .. "; the previous programs stay in use")
  else
    for name, prog in pairs(shaders) do
      delete_owned("program", prog)
      shaders[name] = set[name]
    end
  end
  -- Everything else is made again from nothing: one set alive per init.
  delete_kinds(true)
  reset_res()
  run_release_hooks()
  create_dummies()
  create_env_brdf()
  -- Rough reflections read small prefiltered levels: filtering across cube
  -- faces keeps their edges from showing.
  C.nivra_gl_enable(GL.TEXTURE_CUBE_MAP_SEAMLESS)
  create_point_shadows()
  create_vsm()
  create_ssao_kernel()
  create_view_lut()
  ready = true
end

-- A shader file changed on disk: every program that reads it is compiled
-- again, and one that fails keeps its previous program. Returns whether the
-- file is one of the programs' (else the caller reloads everything).
local function reload_file(path)
  local hit = false
  for _, p in ipairs(PROGRAMS) do
    if reads(p, path) then
      hit = true
      if not (p.velocity and shaders[p.velocity] == 0) then
        local prog = build(p)
        if prog ~= 0 then
          delete_owned("program", shaders[p[1]])
          shaders[p[1]] = prog
        end
      end
    end
  end
  if hit then
    update_flags()
    run_release_hooks()
  end
  return hit
end

-- The texture unit of every sampler of the mesh programs, the one place the
-- scripts number them. The point-light shadow cubes take MAX_LIGHTS units
-- from `shadow_cubes` on.
local UNITS = {
  base_color = 0, env = 1, env_irradiance = 2, env_prefilter = 3, vat_pos = 4, vat_normal = 5,
  shadow_cubes = 6, ssao = 14, dir_shadow = 15, normal = 16, metallic = 17, roughness = 18,
  triplanar_xz = 19, triplanar_yz = 20, env_brdf = 21, dir_shadow2 = 22,
}

-- Every unit above with a placeholder of its sampler's kind, so that no
-- sampler a draw does not set reads an incomplete texture.
local DUMMY_2D_UNITS, DUMMY_CUBE_UNITS = {}, {}
do
  local cube = { [UNITS.env_irradiance] = true, [UNITS.env_prefilter] = true }
  for i = 0, MAX_LIGHTS - 1 do cube[UNITS.shadow_cubes + i] = true end
  local last = 0
  for _, unit in pairs(UNITS) do last = math.max(last, unit) end
  for unit = 0, last do
    local list = cube[unit] and DUMMY_CUBE_UNITS or DUMMY_2D_UNITS
    list[#list + 1] = unit
  end
end

local function bind_dummy_textures()
  for i = 1, #DUMMY_2D_UNITS do
    C.nivra_gl_active_texture(DUMMY_2D_UNITS[i])
    C.nivra_gl_bind_tex2d(res.dummy_tex)
  end
  for i = 1, #DUMMY_CUBE_UNITS do
    C.nivra_gl_active_texture(DUMMY_CUBE_UNITS[i])
    C.nivra_gl_bind_texcube(res.dummy_cube)
  end
  C.nivra_gl_active_texture(0)
end

-- ---- size-dependent targets ----------------------------------------------------

-- Creates `tex` when 0 and (re)specifies it at w x h; returns its name.
local function spec_tex(tex, w, h, internal, fmt, typ, filter, wrap)
  if tex == 0 then tex = new_texture() end
  C.nivra_gl_bind_tex2d(tex)
  C.nivra_gl_tex_image_2d(GL.TEXTURE_2D, 0, internal, w, h, fmt, typ)
  tex_params(GL.TEXTURE_2D, filter, filter, wrap, wrap)
  return tex
end

local function fbo_or_new(fbo)
  if fbo == 0 then return new_framebuffer() end
  return fbo
end

local function ssao_ensure_size(w, h)
  if w == res.ssao_w and h == res.ssao_h then return end
  res.ssao_w, res.ssao_h = w, h
  res.depth_tex = spec_tex(res.depth_tex, w, h, GL.DEPTH_COMPONENT32F, GL.DEPTH_COMPONENT,
                           GL.FLOAT, GL.NEAREST, GL.CLAMP_TO_EDGE)
  res.ssao_tex = spec_tex(res.ssao_tex, w, h, GL.RGBA8, GL.RGBA, GL.UNSIGNED_BYTE, GL.NEAREST)
  res.ssao_blur_tex = spec_tex(res.ssao_blur_tex, w, h, GL.RGBA8, GL.RGBA, GL.UNSIGNED_BYTE,
                               GL.NEAREST)
  res.depth_fbo = fbo_or_new(res.depth_fbo)
  C.nivra_gl_bind_framebuffer(res.depth_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.DEPTH_ATTACHMENT, res.depth_tex, 0)
  C.nivra_gl_draw_buffer(GL.NONE)
  C.nivra_gl_read_buffer(GL.NONE)
  res.ssao_fbo = fbo_or_new(res.ssao_fbo)
  C.nivra_gl_bind_framebuffer(res.ssao_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.ssao_tex, 0)
  res.ssao_blur_fbo = fbo_or_new(res.ssao_blur_fbo)
  C.nivra_gl_bind_framebuffer(res.ssao_blur_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.ssao_blur_tex, 0)
  C.nivra_gl_bind_framebuffer(0)
end

local function hdr_ensure_size(w, h)
  if w == res.hdr_w and h == res.hdr_h and res.hdr_fbo ~= 0 then return end
  res.hdr_w, res.hdr_h = w, h
  res.hdr_color = spec_tex(res.hdr_color, w, h, GL.RGBA16F, GL.RGBA, GL.FLOAT, GL.LINEAR,
                           GL.CLAMP_TO_EDGE)
  res.hdr_velocity = spec_tex(res.hdr_velocity, w, h, GL.RG16F, GL.RG, GL.FLOAT, GL.NEAREST,
                              GL.CLAMP_TO_EDGE)
  if res.hdr_depth == 0 then res.hdr_depth = new_renderbuffer() end
  C.nivra_gl_bind_renderbuffer(res.hdr_depth)
  C.nivra_gl_renderbuffer_storage(GL.DEPTH_COMPONENT24, w, h)
  C.nivra_gl_bind_renderbuffer(0)
  res.hdr_fbo = fbo_or_new(res.hdr_fbo)
  C.nivra_gl_bind_framebuffer(res.hdr_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.hdr_color, 0)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT1, res.hdr_velocity, 0)
  C.nivra_gl_framebuffer_renderbuffer(GL.DEPTH_ATTACHMENT, res.hdr_depth)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_bind_tex2d(0)
end

local function taau_ensure_size(w, h)
  if w == res.taau_w and h == res.taau_h and res.taau_fbo[1] ~= 0 then return end
  res.taau_w, res.taau_h = w, h
  res.taau_first = true
  for i = 1, 2 do
    res.taau_history[i] = spec_tex(res.taau_history[i], w, h, GL.RGBA16F, GL.RGBA, GL.FLOAT,
                                   GL.LINEAR, GL.CLAMP_TO_EDGE)
    res.taau_fbo[i] = fbo_or_new(res.taau_fbo[i])
    C.nivra_gl_bind_framebuffer(res.taau_fbo[i])
    C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.taau_history[i], 0)
  end
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_bind_tex2d(0)
end

local function motion_blur_ensure_size(w, h)
  if w == res.mb_w and h == res.mb_h and res.mb_fbo ~= 0 then return end
  res.mb_w, res.mb_h = w, h
  res.mb_tex = spec_tex(res.mb_tex, w, h, GL.RGBA16F, GL.RGBA, GL.FLOAT, GL.LINEAR,
                        GL.CLAMP_TO_EDGE)
  res.mb_fbo = fbo_or_new(res.mb_fbo)
  C.nivra_gl_bind_framebuffer(res.mb_fbo)
  C.nivra_gl_framebuffer_texture2d(GL.COLOR_ATTACHMENT0, res.mb_tex, 0)
  C.nivra_gl_bind_framebuffer(0)
  C.nivra_gl_bind_tex2d(0)
end

-- ---- errors ----------------------------------------------------------------------

local ERROR_NAMES = {
  [0x0500] = "INVALID_ENUM", [0x0501] = "INVALID_VALUE", [0x0502] = "INVALID_OPERATION",
  [0x0503] = "STACK_OVERFLOW", [0x0504] = "STACK_UNDERFLOW", [0x0505] = "OUT_OF_MEMORY",
  [0x0506] = "INVALID_FRAMEBUFFER_OPERATION",
}

-- Where errors are read from: GL itself (tests stand in for it, since Mesa
-- holds only one pending error at a time).
local error_source = { read = C.nivra_gl_get_error }

-- Drains every pending GL error, printing each; returns the first (or 0).
-- The loop is bounded: a lost context can report errors forever.
local function check_error(tag)
  local first = 0
  for _ = 1, 64 do
    local e = error_source.read()
    if e == 0 then break end
    if first == 0 then first = e end
    io.write(string.format("[gl] %s: %s (0x%04X)\n", tag or "?", ERROR_NAMES[e] or "UNKNOWN", e))
    io.stdout:flush()
  end
  return first
end

-- `fn` runs whenever owned objects were deleted or programs replaced.
local function on_release(fn) release_hooks[#release_hooks + 1] = fn end
-- `fn(prog)` runs for every program linked from then on.
local function on_link(fn) link_hooks[#link_hooks + 1] = fn end

return {
  GL = GL, UNITS = UNITS, shaders = shaders, res = res, init = init, velocity_twin = velocity_twin,
  release = release, reload_file = reload_file, live = live, on_release = on_release, on_link = on_link,
  new_query = new_query, first_error = first_error, log_line = log_line,
  bind_dummy_textures = bind_dummy_textures, ssao_ensure_size = ssao_ensure_size,
  hdr_ensure_size = hdr_ensure_size, taau_ensure_size = taau_ensure_size,
  motion_blur_ensure_size = motion_blur_ensure_size, vsm2_ensure = vsm2_ensure, check_error = check_error,
  probe_ensure = probe_ensure,
  PROBE_SIZE = PROBE_SIZE, PROBE_LEVELS = PROBE_LEVELS, PROBE_PF_LEVELS = PROBE_PF_LEVELS,
  PROBE_IRR_SIZE = PROBE_IRR_SIZE,
  SHADOW_MAP_SIZE = SHADOW_MAP_SIZE, DIR_SHADOW_SIZE = DIR_SHADOW_SIZE, MAX_LIGHTS = MAX_LIGHTS,
  MAX_MESHES = MAX_MESHES,
  hash = hash, shader_dir = function() return shader_dir end, error_source = error_source,
}
