-- Groups the visible, unculled meshes of a scene into instanced draws: one
-- group per vertex array and material key, members in ascending mesh order.
local ffi = require("ffi")
local bit = require("bit")
local D = require("ffi_decls")
local S = D.S
local band, bxor, rshift, tobit = bit.band, bit.bxor, bit.rshift, bit.tobit

-- At most one group per mesh of the scene.
local MAX_GROUPS = D.C.nivra_scene_max_meshes()
local INITIAL_MEMBERS = 64

local groups = {}
for g = 1, MAX_GROUPS do
  groups[g] = {
    vao = 0, ic = 0, mesh_first = 0, count = 0, base = 0,
    members = ffi.new("int32_t[?]", INITIAL_MEMBERS), members_cap = INITIAL_MEMBERS,
    rec_index = nil,
  }
end

-- Lookup from composite key (vertex-array name, material key) to group
-- index: open addressing with linear probing in FFI arrays, twice as many
-- slots as groups so every probe run ends at an empty slot. A plain Lua table
-- keyed by number costs a hashed lookup, and a table insertion on every new
-- key, inside the hottest loop of the frame. Vertex array 0 is never grouped,
-- so it marks an empty slot; `used_slots` lists the slots filled this frame
-- so that `reset` clears only those.
local SLOTS = 2 * MAX_GROUPS
local SLOT_MASK = SLOTS - 1
local slot_vao = ffi.new("uint32_t[?]", SLOTS)
local slot_mat = ffi.new("double[?]", SLOTS)
local slot_group = ffi.new("int32_t[?]", SLOTS)
local used_slots = ffi.new("int32_t[?]", MAX_GROUPS)
local used_count = 0
local n_open = 0
local ic_out = ffi.new("int[1]")

-- The instance record, as float offsets: the current model matrix (16,
-- column-major), the base colour (RGBA) and the previous model matrix as
-- rows 0-2 of its upper 3x4 part. The host fills the same layout and every
-- vertex array reads it (src/base/instance_record.h; a test holds the two
-- equal): the one place the scripts declare it.
local RECORD = { model = 0, color = 16, prev_rows = 20, stride = 32 }

-- Instance records, built by `discover` when it is given a previous frame:
-- one host call for the whole scene does the cull test and, for a kept mesh,
-- the rest of its record while its keys are in cache, into `kept_recs`; each
-- member's index there goes to its group's `rec_index` beside it (made with
-- the members' capacity when the group first receives one, grown with them),
-- so packing copies each record once, from where the host wrote it.
-- `filled` says for which (scene, frame, previous frame) the records of this
-- frame's members hold.
local REC_F = RECORD.stride

-- What the frame driver's last main colour pass drew, for the HUD's
-- statistics line: meshes drawn, meshes culled, draw groups and the largest
-- group's member count.
local stats = { rendered = 0, culled = 0, groups = 0, max_batch = 0 }
local filled = { si = -1, frame = 0 / 0, prev = 0 / 0 }

-- Rows 0-2 of the column-major matrix m's upper 3x4 part into the
-- previous-model floats of the record at float offset o of `inst`.
local function put_prev_rows(inst, o, m)
  local p = o + RECORD.prev_rows
  inst[p], inst[p + 1], inst[p + 2], inst[p + 3] = m[0], m[4], m[8], m[12]
  inst[p + 4], inst[p + 5], inst[p + 6], inst[p + 7] = m[1], m[5], m[9], m[13]
  inst[p + 8], inst[p + 9], inst[p + 10], inst[p + 11] = m[2], m[6], m[10], m[14]
end

-- Six planes (left, right, bottom, top, near, far) of the column-major
-- matrix m, each (nx, ny, nz, d) with a unit normal.
local function frustum_planes(m, out)
  local o = 0
  for p = 0, 5 do
    local r = math.floor(p / 2)      -- row 0, 0, 1, 1, 2, 2
    local sgn = (p % 2 == 0) and 1 or -1
    local a = m[3] + sgn * m[r]
    local b = m[7] + sgn * m[r + 4]
    local c = m[11] + sgn * m[r + 8]
    local d = m[15] + sgn * m[r + 12]
    local l = math.sqrt(a * a + b * b + c * c)
    if l < 1e-12 then l = 1 end
    out[o], out[o + 1], out[o + 2], out[o + 3] = a / l, b / l, c / l, d / l
    o = o + 4
  end
end

local function reset()
  for i = 0, used_count - 1 do
    slot_vao[used_slots[i]] = 0
  end
  used_count = 0
  n_open = 0
  filled.si = -1
end

-- First slot probed for a key. Both products stay below 2^51, where the bit
-- operations wrap them to 32 bits exactly; the shift folds the high bits in.
local function home_slot(vao, mat)
  local h = bxor(vao * 40503, tobit(mat) * 28411)
  return band(bxor(h, rshift(h, 13)), SLOT_MASK)
end

-- Appends mesh mi (and the index j of its record in `kept_recs`, when
-- given) to the group of (vao, mat), opening the group with index count ic
-- when the key is new this frame; returns the group index, or nil when all
-- MAX_GROUPS groups are open (only a scene over the mesh limit).
local function add_member(vao, ic, mat, mi, j)
  local h = home_slot(vao, mat)
  local gi
  while true do
    local v = slot_vao[h]
    if v == 0 then
      if n_open >= MAX_GROUPS then return nil end
      n_open = n_open + 1
      gi = n_open
      slot_vao[h], slot_mat[h], slot_group[h] = vao, mat, gi
      used_slots[used_count] = h
      used_count = used_count + 1
      local g = groups[gi]
      g.vao, g.ic, g.mesh_first, g.count = vao, ic, mi, 0
      break
    end
    if v == vao and slot_mat[h] == mat then
      gi = slot_group[h]
      break
    end
    h = band(h + 1, SLOT_MASK)
  end
  local g = groups[gi]
  local n = g.count
  if n >= g.members_cap then
    local cap = g.members_cap * 2
    local grown = ffi.new("int32_t[?]", cap)
    ffi.copy(grown, g.members, n * 4)
    g.members = grown
    if g.rec_index then
      grown = ffi.new("int32_t[?]", cap)
      ffi.copy(grown, g.rec_index, n * 4)
      g.rec_index = grown
    end
    g.members_cap = cap
  end
  g.members[n] = mi
  g.count = n + 1
  if j then
    local idx = g.rec_index
    if not idx then
      idx = ffi.new("int32_t[?]", g.members_cap)
      g.rec_index = idx
    end
    idx[n] = j
  end
  return gi
end

-- Material key of a mesh: base-colour slot, normal-map slot (with its
-- object-space encoding) and UV mode. `discover` asks the host for the same
-- number in one call.
local function material_key(si, mi)
  return (S.m_tex(si, mi) + 128) * 65536 + (S.m_ntex(si, mi) + 128) * 256 + S.m_uvmode(si, mi)
end

-- What the host's discovery kept (nivra_meshes_discover): per kept mesh its
-- index, vertex array and index count, its material key and its record.
local kept_draws = ffi.new("int32_t[?]", 3 * MAX_GROUPS)
local kept_keys = ffi.new("double[?]", MAX_GROUPS)
local kept_recs = ffi.new("float[?]", MAX_GROUPS * REC_F)
local culled_out = ffi.new("int[1]")

-- Walks meshes 0 .. nmesh-1 once; returns (n_groups, rendered, culled).
-- With `prev_frame`, also fills the record of every rendered mesh for
-- (frame, prev_frame): the host evaluates every mesh in one call and the
-- script groups what it kept.
local function discover(si, frame, planes, nmesh, prev_frame)
  local rendered, culled = 0, 0
  filled.si = -1
  if prev_frame then
    if nmesh > MAX_GROUPS then nmesh = MAX_GROUPS end
    local k = S.discover(si, frame, prev_frame, planes, nmesh, kept_draws, kept_keys, kept_recs, culled_out)
    culled = culled_out[0]
    for j = 0, k - 1 do
      local d = 3 * j
      if add_member(kept_draws[d + 1], kept_draws[d + 2], kept_keys[j], kept_draws[d], j) then
        rendered = rendered + 1
      end
    end
    filled.si, filled.frame, filled.prev = si, frame, prev_frame
    return n_open, rendered, culled
  end
  for mi = 0, nmesh - 1 do
    if S.m_vis(si, mi, frame) then
      if S.m_cull(si, mi, frame, planes) then
        culled = culled + 1
      else
        local vao = S.m_geom(si, mi, frame, ic_out)
        local ic = ic_out[0]
        if vao ~= 0 and ic > 0 and add_member(vao, ic, S.m_matkey(si, mi), mi) then
          rendered = rendered + 1
        end
      end
    end
  end
  return n_open, rendered, culled
end

-- True when the last `discover` filled the records of its members for this
-- scene, frame and previous frame.
local function records_hold(si, frame, prev_frame)
  return filled.si == si and filled.frame == frame and filled.prev == prev_frame
end

return {
  MAX_GROUPS = MAX_GROUPS, groups = groups, frustum_planes = frustum_planes,
  reset = reset, discover = discover, material_key = material_key,
  home_slot = home_slot, add_member = add_member,
  stats = stats, RECORD = RECORD, put_prev_rows = put_prev_rows, REC_F = REC_F, records_hold = records_hold,
  kept_recs = kept_recs,
}
