// Frustum planes and the grouping of visible, unculled meshes into draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_scripts/render_fixture.h"

namespace {

DwTexture tiny_texture(uint8_t r, uint8_t g, uint8_t b) {
    DwTexture t;
    t.name = std::string("t");  // constructed: GCC 12 misreads assigning a literal here as an overlap
    const uint8_t px[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    dw_avif_encode_rgba8(px, 2, 2, &t.image);
    return t;
}

DwObject object_at(uint32_t mesh, float x, float y, float z) {
    DwObject o = dw_object(mesh);
    o.track.keys = {dw_key(0, x, y, z)};
    return o;
}

// Draws, in scene order:
//   0..31   cube A, default material          -> group 1
//   32      cube A, base colour slot 0        -> group 2
//   33..65  cube A, default material          -> group 1 (65 members)
//   66      cube A, base colour slot 1        -> group 3
//   67      cube A, slot 0, metallic 0.9      -> group 2
//   68      cube B (other vertex array)       -> group 4
//   69      cube A, object-space normal map 0 -> group 5
//   70      cube A behind the camera          -> culled
//   71      cube A hidden at frame 10         -> neither
DwDemo grouping_demo(void) {
    DwDemo d = rs_cube_demo();
    d.meshes.push_back(dw_mesh_cube());
    d.textures = {tiny_texture(255, 0, 0), tiny_texture(0, 0, 255)};
    DwScene& s = d.scenes[0];
    s.objects.clear();
    auto add = [&](uint32_t mesh, int tex, int normal, float metallic, float z) {
        DwObject o = object_at(mesh, 0, 0, z);
        o.materials[0].tex = tex;
        o.materials[0].normal_tex = normal;
        o.materials[0].metallic = metallic;
        s.objects.push_back(o);
    };
    for (int i = 0; i < 32; ++i) add(0, -1, -1, 0.0f, -5.0f);
    add(0, 0, -1, 0.0f, -5.0f);
    for (int i = 0; i < 33; ++i) add(0, -1, -1, 0.0f, -5.0f);
    add(0, 1, -1, 0.0f, -5.0f);
    add(0, 0, -1, 0.9f, -5.0f);
    add(1, -1, -1, 0.0f, -5.0f);
    add(0, -1, -2, 0.0f, -5.0f);
    add(0, -1, -1, 0.0f, 50.0f);
    add(0, -1, -1, 0.0f, -5.0f);
    s.objects.back().vis = {{50, 60}};
    return d;
}

const char* const kDiscover =
    "B = require('batcher'); ffi = require('ffi'); D = require('ffi_decls')\n"
    "local pv = ffi.new('float[16]'); planes = ffi.new('float[24]')\n"
    "D.M.persp(pv, 0.8, 16 / 9, 0.1, 1000)\n"  // identity view
    "B.frustum_planes(pv, planes)\n"
    "function run() B.reset(); NG, NR, NC = B.discover(0, 10, planes, D.S.mesh_count(0)) end\n"
    "function members(g) local t = {} local grp = B.groups[g]\n"
    "  for k = 0, grp.count - 1 do t[#t + 1] = grp.members[k] end return table.concat(t, ' ') end\n";

std::string range(int a, int b) {
    std::string s;
    for (int i = a; i <= b; ++i) {
        if (!s.empty()) s += ' ';
        s += std::to_string(i);
    }
    return s;
}

}  // namespace

TEST(Batcher, PlanesOfTheIdentityAreTheUnitCube) {
    ASSERT_TRUE(rs_module_state());
    ASSERT_EQ(rs_run("B = require('batcher'); ffi = require('ffi')\n"
                     "local m = ffi.new('float[16]', 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)\n"
                     "local p = ffi.new('float[24]'); B.frustum_planes(m, p)\n"
                     "local t = {} for i = 0, 23 do t[#t + 1] = string.format('%g', p[i]) end\n"
                     "OUT = table.concat(t, ' ')"),
              "");
    // x >= -1, x <= 1, y >= -1, y <= 1, z >= -1, z <= 1 as (n, d) with unit n.
    EXPECT_EQ(rs_eval("OUT"), "1 0 0 1 -1 0 0 1 0 1 0 1 0 -1 0 1 0 0 1 1 0 0 -1 1");
    // A scaled matrix gives the same planes, normalised.
    ASSERT_EQ(rs_run("local m = ffi.new('float[16]', 2,0,0,0, 0,4,0,0, 0,0,8,0, 0,0,0,2)\n"
                     "local p = ffi.new('float[24]'); B.frustum_planes(m, p)\n"
                     "local t = {} for i = 0, 23 do t[#t + 1] = string.format('%g', p[i]) end\n"
                     "OUT = table.concat(t, ' ')"),
              "");
    EXPECT_EQ(rs_eval("OUT"), "1 0 0 1 -1 0 0 1 0 1 0 0.5 0 -1 0 0.5 0 0 1 0.25 0 0 -1 0.25");
}

TEST(Batcher, GroupsByVertexArrayAndMaterialKey) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(grouping_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_run(kDiscover), "");
    for (int pass = 0; pass < 2; ++pass) {  // the second frame reuses the grown arrays
        ASSERT_EQ(rs_run("run()"), "");
        EXPECT_EQ(rs_eval("NG .. ' ' .. NR .. ' ' .. NC"), "5 70 1");
        EXPECT_EQ(rs_eval("members(1)"), range(0, 31) + " " + range(33, 65));
        EXPECT_EQ(rs_eval("B.groups[1].count .. ' ' .. B.groups[1].members_cap"), "65 128");
        EXPECT_EQ(rs_eval("members(2)"), "32 67");
        EXPECT_EQ(rs_eval("members(3)"), "66");
        EXPECT_EQ(rs_eval("members(4)"), "68");
        EXPECT_EQ(rs_eval("members(5)"), "69");
        EXPECT_EQ(rs_eval("B.groups[2].mesh_first .. ' ' .. B.groups[5].mesh_first"), "32 69");
        EXPECT_EQ(rs_eval("B.groups[1].vao == B.groups[2].vao and B.groups[1].vao ~= B.groups[4].vao"),
                  "true");
        EXPECT_EQ(rs_eval("B.groups[1].ic"), "36");
        EXPECT_EQ(rs_eval("B.groups[2].members_cap"), "64");
    }
    // Key contributions: base-colour slot + 128, normal slot value + 128
    // (no map -1 -> 127, object-space slot 0 stored as -2 -> 126), UV mode.
    EXPECT_EQ(rs_eval("B.material_key(0, 0)"), std::to_string(127 * 65536 + 127 * 256));
    EXPECT_EQ(rs_eval("B.material_key(0, 32)"), std::to_string(128 * 65536 + 127 * 256));
    EXPECT_EQ(rs_eval("B.material_key(0, 66)"), std::to_string(129 * 65536 + 127 * 256));
    EXPECT_EQ(rs_eval("B.material_key(0, 69)"), std::to_string(127 * 65536 + 126 * 256));

    // The frame driver publishes the same figures for the HUD.
    ASSERT_TRUE(rs_render(10.0f, 160, 90));
    EXPECT_EQ(rs_eval("(function() local s = require('batcher').stats return string.format('%d %d %d %d', "
                      "s.rendered, s.culled, s.groups, s.max_batch) end)()"),
              "70 1 5 65");
    EXPECT_EQ(rs_eval("require('gl').check_error('grouping frame')"), "0");
}

// Keys are looked up in an open-addressed table; 600 keys that all start
// probing at the same slot form one long probe run, which must still yield
// one group per key, numbered in first-seen order, with the right members.
TEST(Batcher, KeysSharingALookupSlotKeepFirstSeenOrder) {
    ASSERT_TRUE(rs_module_state());
    ASSERT_EQ(rs_run(
                  "B = require('batcher'); B.reset()\n"
                  // 600 (vertex array, material key) pairs with one home slot:
                  // 150 material keys on each of three vertex arrays, and 150
                  // vertex arrays with one material key, in a mixed order.
                  "local target = B.home_slot(1, 0)\n"
                  "local runs = {}\n"
                  "for v = 1, 3 do\n"
                  "  local t, m = {}, 0\n"
                  "  while #t < 150 do\n"
                  "    if B.home_slot(v, m) == target then t[#t + 1] = {v, m} end\n"
                  "    m = m + 1\n"
                  "  end\n"
                  "  runs[v] = t\n"
                  "end\n"
                  "local t, v = {}, 4\n"
                  "while #t < 150 do\n"
                  "  if B.home_slot(v, 0) == target then t[#t + 1] = {v, 0} end\n"
                  "  v = v + 1\n"
                  "end\n"
                  "runs[4] = t\n"
                  "KEYS = {}\n"
                  "for i = 1, 150 do for r = 1, 4 do KEYS[#KEYS + 1] = runs[r][i] end end\n"
                  // Key k (1-based) is added with index count k; mesh numbers
                  // encode key and round.
                  "function add_all(order, round)\n"
                  "  local bad = 0\n"
                  "  for _, k in ipairs(order) do\n"
                  "    local g = B.add_member(KEYS[k][1], k, KEYS[k][2], round * 1000 + k)\n"
                  "    if g == nil then bad = bad + 1 end\n"
                  "  end\n"
                  "  return bad\n"
                  "end\n"
                  // Each open group: its key index (from the index count) and
                  // whether vertex array, first mesh and members match it.
                  "function check(n, rounds)\n"
                  "  local order, wrong = {}, 0\n"
                  "  for g = 1, n do\n"
                  "    local grp = B.groups[g]\n"
                  "    local k = grp.ic\n"
                  "    order[#order + 1] = k\n"
                  "    if grp.vao ~= KEYS[k][1] or grp.count ~= #rounds then wrong = wrong + 1 end\n"
                  "    if grp.mesh_first ~= rounds[1] * 1000 + k then wrong = wrong + 1 end\n"
                  "    for r = 1, #rounds do\n"
                  "      if grp.members[r - 1] ~= rounds[r] * 1000 + k then wrong = wrong + 1 end\n"
                  "    end\n"
                  "  end\n"
                  "  return table.concat(order, ' '), wrong\n"
                  "end\n"
                  "function seq(a, b, step) local t = {} for k = a, b, step do t[#t + 1] = k end return t end\n"),
              "");
    // Forward, then backward, then forward again: 600 groups in the forward
    // order, each with three members in round order.
    ASSERT_EQ(rs_eval("add_all(seq(1, 600, 1), 1) + add_all(seq(600, 1, -1), 2) + "
                      "add_all(seq(1, 600, 1), 3)"),
              "0");
    EXPECT_EQ(rs_eval("table.concat(seq(1, 600, 1), ' ')"), rs_eval("(check(600, {1, 2, 3}))"));
    EXPECT_EQ(rs_eval("select(2, check(600, {1, 2, 3}))"), "0");

    // After a reset the same keys open afresh, now in the backward order.
    ASSERT_EQ(rs_run("B.reset()"), "");
    ASSERT_EQ(rs_eval("add_all(seq(600, 1, -1), 4) + add_all(seq(1, 600, 2), 5)"), "0");
    EXPECT_EQ(rs_eval("table.concat(seq(600, 1, -1), ' ')"),
              rs_eval("(check(600, {4}))"));  // first members only; odd keys have two
    EXPECT_EQ(rs_eval("B.groups[600].count .. ' ' .. B.groups[600].members[1] .. ' ' .. "
                      "B.groups[599].count"),
              "2 5001 1");

    // Every group open: one more key finds no room and is refused.
    ASSERT_EQ(rs_run("B.reset()\n"
                     "for v = 1, B.MAX_GROUPS do B.add_member(v, 3, 0, v) end\n"
                     "REFUSED = B.add_member(B.MAX_GROUPS + 1, 3, 0, 0) == nil\n"
                     "KNOWN = B.add_member(7, 3, 0, 99)\n"
                     "B.reset()"),
              "");
    EXPECT_EQ(rs_eval("REFUSED"), "true");
    EXPECT_EQ(rs_eval("KNOWN"), "7");
}
