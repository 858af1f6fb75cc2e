-- The scene probe: light bounced off the scene for a scene that asks for it
-- (its "bounce_light" track). The scene is rendered into a cube from one
-- point with the mesh program as the main colour pass shades it (the suns
-- with their shadows, the point lights, the sky's image-based light) and the
-- sky drawn behind from the lighting map (the sky's sun, where it was taken
-- out of the map, is a lamp the shading adds: not counted twice). Its
-- irradiance and prefiltered reflections (probe_filter.frag) then light the
-- main colour pass in place of the sky's, so that the ground lit by the sun
-- lights what stands on it from below instead of the sky's own lower half.
--
-- The point (probe_point) is one for every frame of the scene. The probe is
-- made again only when what lights it changes (the scene, its suns, point
-- lights, the environment's strength or the tuning values; moving lights at
-- most every REMAKE_FRAMES frames; a reloaded demo), so a still scene makes
-- it once; meshes that move are seen as they were when it was last made.
-- A warm-up render (scissored) makes it too, so that everything it
-- needs exists, but it is made again at the next frame. Made again, it
-- costs about 85 ms on software GL (llvmpipe, the material chart at 640 x
-- 360, whose frame takes 28 ms without it), most of it the filtering.
local ffi = require("ffi")
local D = require("ffi_decls")
local gl = require("gl")
local uniforms = require("uniforms")
local batcher = require("batcher")
local scene_draw = require("scene_draw")
local passes = require("passes")
local camera = require("camera")
local params = require("params")
local C, G, M, S = D.C, D.G, D.M, D.S
local GL, res, shaders = gl.GL, gl.res, gl.shaders
local u, N, loc = uniforms.u, uniforms.names, uniforms.loc

local SIZE, LEVELS, PF_LEVELS, IRR_SIZE = gl.PROBE_SIZE, gl.PROBE_LEVELS, gl.PROBE_PF_LEVELS, gl.PROBE_IRR_SIZE
local FACE_DIR, FACE_UP = passes.FACE_DIR, passes.FACE_UP
local STRIDE = scene_draw.STRIDE
-- The irradiance sums every texel of the probe's 8 x 8 level (384 texels
-- for each of its 6 x 16 x 16), a quarter of the cost of the 16 x 16 level
-- for a cosine lobe that is as smooth.
local IRR_LEVEL = math.floor(math.log(SIZE / 8) / math.log(2) + 0.5)

local point = ffi.new("float[3]")
local center, up = ffi.new("float[3]"), ffi.new("float[3]")
local view, proj, inv_view, pv = ffi.new("float[16]"), ffi.new("float[16]"), ffi.new("float[16]"),
                                 ffi.new("float[16]")
local cam_view, scratch = ffi.new("float[16]"), ffi.new("float[16]")
local planes = ffi.new("float[24]")
local ltx = ffi.new("float[3]")
local draw_buf = ffi.new("unsigned[1]", GL.COLOR_ATTACHMENT0)

-- What the probe was made with: a change of any of them makes it again
-- (the scene, 12 sun values and 2 switches, the strength, 4 tuning values,
-- the light count and 6 values per light).
local MAX_SIG = 21 + 6 * gl.MAX_LIGHTS
local made = ffi.new("double[?]", MAX_SIG)
local now = ffi.new("double[?]", MAX_SIG)
local made_count = -1
-- The frame it was last made at, and how many times it was made (tests).
local made_frame, makes = 0, 0
-- Lights that move would have it made every frame, at several times a
-- frame's cost: within one scene it is made at most every REMAKE_FRAMES
-- frames of playing forward (a quarter second at 24 fps; light bounced off
-- the scene changes slowly), at once after a jump back or further ahead.
local REMAKE_FRAMES = 6

local function put(n, v)
  if n < MAX_SIG then now[n] = v end
  return n + 1
end

local TUNING = { "ibl_diffuse", "ibl_specular", "roughness_bias", "f0_scale" }

local function signature(c)
  local n = put(0, c.si)
  for k = 0, 2 do
    n = put(n, c.sun_dir[k]); n = put(n, c.sun_col[k])
    n = put(n, c.sun2_dir[k]); n = put(n, c.sun2_col[k])
  end
  n = put(n, c.sun_light and 1 or 0); n = put(n, c.sun2 and 1 or 0)
  n = put(n, S.env_light_str_at(c.si, c.frame))
  local P = params.INDEX
  for k = 1, #TUNING do n = put(n, c.params[P[TUNING[k]]] or 0) end
  n = put(n, c.nl)
  for i = 0, c.nl - 1 do
    for k = 0, 2 do n = put(n, c.light_pos[i][k]); n = put(n, c.light_col[i][k]) end
  end
  return math.min(n, MAX_SIG)
end

local function unchanged(n)
  if n ~= made_count then return false end
  for i = 0, n - 1 do
    if made[i] ~= now[i] then return false end
  end
  return true
end

-- A probe of this scene made less than REMAKE_FRAMES frames before, playing
-- forward, is kept although its lights changed since.
local function recent(c)
  return made_count > 0 and made[0] == c.si and c.frame > made_frame and c.frame - made_frame < REMAKE_FRAMES
end

-- The next frame that wants the probe makes it afresh: after objects were
-- deleted or programs replaced, after a demo was (re)loaded, and for the
-- tests.
local function forget() made_count = -1 end
gl.on_release(forget)

-- The probe's point, at the scene's first frame: a fifth of the way from the
-- centre of the meshes (the mean of their positions) to the camera. Open
-- space in front of what the picture shows, at about its height: inside the
-- objects' midst a probe sees its neighbours fill half its view, and at the
-- camera it sees past the edge of the ground it stands over. On the material
-- chart the spheres' figures hold from a tenth to a third of the way. Also
-- the ground's height for the reflections' lookup (mesh.frag): the lowest
-- origin, where a ground plane made in Blender has its own.
local TOWARDS_CAMERA = 0.2
local function probe_point(si)
  local f = S.frame_start(si)
  camera.view(si, f, cam_view, scratch)
  M.inv(scratch, cam_view)
  local n = S.mesh_count(si)
  if n > gl.MAX_MESHES then n = gl.MAX_MESHES end
  local cx, cy, cz = 0, 0, 0
  local floor_z = math.huge
  for mi = 0, n - 1 do
    S.m_pos(si, mi, f, point)
    cx, cy, cz = cx + point[0], cy + point[1], cz + point[2]
    floor_z = math.min(floor_z, point[2])
  end
  -- No meshes: no ground, no correction.
  res.probe_at[3] = n > 0 and floor_z or -1e30
  if n > 0 then cx, cy, cz = cx / n, cy / n, cz / n end
  local t = TOWARDS_CAMERA
  point[0] = cx + (scratch[12] - cx) * t
  point[1] = cy + (scratch[13] - cy) * t
  point[2] = cz + (scratch[14] - cz) * t
  res.probe_at[0], res.probe_at[1], res.probe_at[2] = point[0], point[1], point[2]
end

-- The camera of cube face `face` at the probe's point into view, inv_view
-- and pv (proj is the 90-degree projection).
local function face_camera(face)
  local d, fu = FACE_DIR[face], FACE_UP[face]
  for k = 0, 2 do
    center[k] = point[k] + d[k + 1]
    up[k] = fu[k + 1]
  end
  C.nivra_mat4_look_at(view, point, center, up)
  M.inv(inv_view, view)
  M.mul(pv, proj, view)
end

local function attach(tex, face, level, size)
  C.nivra_gl_framebuffer_texture2d_target(GL.COLOR_ATTACHMENT0, GL.TEXTURE_CUBE_MAP_PX + face, tex, level)
  C.nivra_gl_viewport_ex(0, 0, size, size)
end

-- The scene seen from the point, one face at a time: the meshes through the
-- main colour's program and bindings (no ambient occlusion: it is the main
-- view's), the sky behind them.
local function render_faces(c)
  local si, frame, shader, tess = c.si, c.frame, c.shader, c.tess
  M.persp(proj, math.pi * 0.5, 1.0, c.near, c.far)
  C.nivra_gl_bind_framebuffer(res.probe_fbo)
  C.nivra_gl_draw_buffers(1, draw_buf)
  C.nivra_gl_enable(GL.DEPTH_TEST)
  C.nivra_gl_depth_func(GL.LESS)
  C.nivra_gl_depth_mask(1)
  S.env_ltx(si, ltx)
  local strength = S.env_light_str_at(si, frame)
  local tex_count = S.tex_count(si)
  for face = 0, 5 do
    face_camera(face)
    attach(res.probe_cube, face, 0, SIZE)
    C.nivra_gl_clear_color(0, 0, 0, 1)
    C.nivra_gl_clear_ex(GL.COLOR_BUFFER_BIT + GL.DEPTH_BUFFER_BIT)
    gl.bind_dummy_textures()
    G.program(shader)
    if tess then
      G.patch_verts(3)
      G.f(u.tess_level, 1.0)
    end
    scene_draw.bind_frame(c, c.written)
    scene_draw.bind_environment(c, false)
    scene_draw.bind_params(c)
    G.mat4(u.view, view)
    G.mat4(u.proj, proj)
    G.fv3(u.cam_pos, point)
    if u.prev_vp ~= -1 then G.mat4(u.prev_vp, pv) end
    G.i(loc(shader, N.mesh_inputs.ssao_enabled), 0)
    C.nivra_gl_uniform2f(loc(shader, N.mesh.screen), SIZE, SIZE)
    batcher.frustum_planes(pv, planes)
    batcher.reset()
    local n_groups = batcher.discover(si, frame, planes, c.nmesh, frame - 1)
    local total, _, instances = scene_draw.pack_instances(si, frame, n_groups)
    if total > 0 then G.inst_upload(instances, total * STRIDE * 4) end
    scene_draw.draw_groups(si, frame, tex_count, n_groups, tess)
    G.vao(0)
    G.program(0)
    -- The light the sky gives, so the lighting map at the lighting strength.
    passes.draw_env_bg(S.env_tex(si), inv_view, math.pi * 0.5, 1.0, ltx, strength, pv, 1.0)
  end
  batcher.reset()
end

-- The irradiance and the reflections of the probe cube (its mip chain made
-- first), face by face.
local function filter()
  G.texunit(0)
  G.texcube(res.probe_cube)
  C.nivra_gl_generate_mipmap_target(GL.TEXTURE_CUBE_MAP)
  C.nivra_gl_disable(GL.DEPTH_TEST)
  local prog = shaders.probe_filter
  local n = N.probe_filter
  G.program(prog)
  G.i(loc(prog, n.src), 0)
  G.f(loc(prog, n.src_size), SIZE)
  G.f(loc(prog, n.src_max_lod), LEVELS - 1)
  G.vao(res.dummy_vao)
  for face = 0, 5 do
    G.i(loc(prog, n.face), face)
    attach(res.probe_irr, face, 0, IRR_SIZE)
    G.i(loc(prog, n.mode), 0)
    G.i(loc(prog, n.src_level), IRR_LEVEL)
    C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
    G.i(loc(prog, n.mode), 1)
    for level = 0, PF_LEVELS - 1 do
      attach(res.probe_pf, face, level, math.floor(SIZE / 2 ^ level))
      G.f(loc(prog, n.roughness), level / (PF_LEVELS - 1))
      C.nivra_gl_draw_arrays(GL.TRIANGLES, 0, 3)
    end
  end
  G.vao(0)
  G.program(0)
  G.texcube(0)
end

-- The pass: the probe for this frame's scene, made again when what lights
-- it changed; c.probe_ready says whether the main colour pass may use it.
local function pass(c)
  c.probe_ready = false
  if not gl.probe_ensure() then return end
  local n = signature(c)
  c.probe_ready = true
  if unchanged(n) or recent(c) then return end
  probe_point(c.si)
  render_faces(c)
  filter()
  C.nivra_gl_bind_framebuffer(0)
  if C.nivra_gl_get_integer(GL.SCISSOR_TEST) ~= 0 then
    made_count = -1
  else
    ffi.copy(made, now, n * 8)
    made_count, made_frame, makes = n, c.frame, makes + 1
  end
end

return { pass = pass, forget = forget, makes = function() return makes end, REMAKE_FRAMES = REMAKE_FRAMES }
