// The frame's pass list: what each pass reads is what the frame context
// provides or what an earlier enabled pass wrote, whichever passes the
// context enables; and the motion blur's depth is this frame's.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "render_scripts/render_fixture.h"

namespace {

// Defines pass_list_walk(list): every combination of the conditions the
// passes' `enabled` tests look at (the GL resources that were made, the
// scene's lights, sun, environment, shutter and bounce light; the programs the scripts
// cannot render without are there) is set on the frame context,
// each pass asked whether it is enabled, and the choice checked. Returns ""
// or the first failure with the combination that shows it.
const char* const kWalk = R"(
  local gl, passes = require('gl'), require('passes')
  local res = gl.res
  local F = nivra_frame_passes
  local ctx, shutter = F.ctx, F.ctx.shutter
  local FLAGS = { 'vsm', 'shadows', 'ssao', 'env', 'sun', 'sun2', 'lights', 'shutter', 'bounce' }
  function pass_list_walk(list)
    local saved = { res.vsm_ok, res.shadows_ok, res.ssao_ok, ctx.has_env,
                    ctx.has_sun, ctx.nl, shutter.enabled, shutter.steps, shutter.shutter, ctx.sun2,
                    ctx.bounce }
    local failure = ''
    for bits = 0, 2 ^ #FLAGS - 1 do
      local on = {}
      for i, name in ipairs(FLAGS) do on[name] = math.floor(bits / 2 ^ (i - 1)) % 2 == 1 end
      res.vsm_ok, res.shadows_ok, res.ssao_ok = on.vsm, on.shadows, on.ssao
      ctx.has_env, ctx.has_sun, ctx.nl, ctx.sun2 = on.env, on.sun, on.lights and 1 or 0, on.sun2
      ctx.bounce = on.bounce
      shutter.enabled, shutter.steps, shutter.shutter = on.shutter and 1 or 0, 8, 0.5
      local err = passes.check(list, F.provides, function(p) return p.enabled(ctx) end)
      if err then
        local set = {}
        for _, name in ipairs(FLAGS) do if on[name] then set[#set + 1] = name end end
        failure = err .. ' (with ' .. table.concat(set, ' ') .. ')'
        break
      end
    end
    res.vsm_ok, res.shadows_ok, res.ssao_ok, ctx.has_env = saved[1], saved[2], saved[3], saved[4]
    ctx.has_sun, ctx.nl, shutter.enabled, shutter.steps, shutter.shutter = saved[5], saved[6],
      saved[7], saved[8], saved[9]
    ctx.sun2, ctx.bounce = saved[10], saved[11]
    return failure
  end
  -- A copy of the frame's list with pass `name` changed by `edit(copy)`.
  function pass_list_edited(name, edit)
    local list = {}
    for i, p in ipairs(F.list) do
      local q = {}
      for k, v in pairs(p) do q[k] = v end
      q.reads, q.writes = {}, {}
      for k, v in pairs(p.reads or {}) do q.reads[k] = v end
      for k, v in ipairs(p.writes or {}) do q.writes[k] = v end
      if p.name == name then edit(q) end
      list[i] = q
    end
    return list
  end
)";

}  // namespace

TEST(PassList, EveryReadIsProvidedOrWrittenEarlierWhateverIsEnabled) {
    ASSERT_TRUE(rs_scripts());
    ASSERT_EQ(rs_run(kWalk), "");
    EXPECT_EQ(rs_eval("pass_list_walk(nivra_frame_passes.list)"), "");
    // Each entry is a name, an enabled test, what it reads and writes, and
    // the function that runs it; and no two share a name.
    EXPECT_EQ(rs_eval(R"((function()
        local seen, bad = {}, {}
        for _, p in ipairs(nivra_frame_passes.list) do
          if type(p.name) ~= 'string' or seen[p.name] or type(p.enabled) ~= 'function'
             or type(p.run) ~= 'function' or type(p.reads) ~= 'table'
             or type(p.writes) ~= 'table' or #p.writes == 0 then
            bad[#bad + 1] = tostring(p.name)
          end
          seen[p.name] = true
        end
        return table.concat(bad, ' ')
      end)())"),
              "");
}

// A read the list does not provide fails the walk, naming the pass: a
// resource no pass writes, one that is written only later, and one whose
// only producer is not always enabled when its reader is.
TEST(PassList, AnUndeclaredReadFailsTheWalk) {
    ASSERT_TRUE(rs_scripts());
    ASSERT_EQ(rs_run(kWalk), "");
    const struct {
        const char* what;
        const char* chunk;
        const char* message;
    } cases[] = {
        {"read of nothing", "pass_list_edited('tonemap', function(p) p.reads[#p.reads + 1] = 'bloom' end)",
         "pass tonemap reads bloom, which no earlier enabled pass wrote"},
        {"optional read of nothing",
         "pass_list_edited('main_color', function(p) p.reads.optional = { 'ssao', 'sky_light' } end)",
         "pass main_color reads sky_light, which no pass writes"},
        {"read of a later write",
         "pass_list_edited('taau', function(p) p.reads[#p.reads + 1] = 'shutter_velocity' end)",
         "pass taau reads shutter_velocity, which no earlier enabled pass wrote"},
        {"motion blur without its depth producer",
         "pass_list_edited('depth_prepass', function(p) p.enabled = function() return "
         "require('gl').res.ssao_ok end end)",
         "pass motion_blur reads depth, which no earlier enabled pass wrote"},
    };
    for (const auto& c : cases) {
        const std::string got = rs_eval(std::string("pass_list_walk(") + c.chunk + ")");
        EXPECT_EQ(got.substr(0, std::string(c.message).size()), c.message) << c.what << ": " << got;
    }
}

namespace {

// The demo with its first scene's shutter open: eight steps over half a frame.
DwDemo with_shutter(DwDemo d) {
    d.scenes[0].mb.enabled = 1;
    d.scenes[0].mb.steps = 8;
    d.scenes[0].mb.shutter = 0.5f;
    return d;
}

// Depth at pixel (x, y) of the scripts' depth target.
float prepass_depth(int x, int y) {
    float d = -1.0f;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(rs_num("require('gl').res.depth_fbo")));
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return d;
}

// Fills the depth target with `value`, as a frame long past might have left it.
void stale_depth(float value) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(rs_num("require('gl').res.depth_fbo")));
    glDepthMask(GL_TRUE);
    glClearDepth(value);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// With the ambient occlusion off and the shutter open, the depth pre-pass
// still runs for the motion blur: the depth it gathers with is this frame's,
// as with the ambient occlusion on, not what the target held before. Without
// a shutter nothing reads it and the pre-pass is left out.
TEST(PassList, MotionBlurDepthIsThisFramesWithoutAmbientOcclusion) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(with_shutter(rs_cube_demo()));
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(rs_render(10.0f, 160, 90));
    const float cube = prepass_depth(80, 45), empty = prepass_depth(2, 2);
    EXPECT_LT(cube, 0.999f);
    EXPECT_EQ(empty, 1.0f);

    ASSERT_EQ(rs_run("require('gl').res.ssao_ok = false"), "");
    stale_depth(0.25f);
    const bool rendered = rs_render(10.0f, 160, 90);
    const std::string ran = rs_eval("tostring(nivra_frame_passes.ctx.ran.depth_prepass) .. ' ' .. "
                                    "tostring(nivra_frame_passes.ctx.ran.ssao_compute) .. ' ' .. "
                                    "tostring(nivra_frame_passes.ctx.ran.motion_blur)");
    const float cube_off = prepass_depth(80, 45), empty_off = prepass_depth(2, 2);

    ASSERT_EQ(rs_run("require('motion_blur').user_enabled = false"), "");
    stale_depth(0.25f);
    const bool rendered_closed = rs_render(10.0f, 160, 90);
    const std::string ran_closed = rs_eval("tostring(nivra_frame_passes.ctx.ran.depth_prepass)");
    const float left = prepass_depth(2, 2);
    ASSERT_EQ(rs_run("require('motion_blur').user_enabled = true; require('gl').res.ssao_ok = true"), "");

    ASSERT_TRUE(rendered);
    EXPECT_EQ(ran, "true false true");
    EXPECT_EQ(cube_off, cube);
    EXPECT_EQ(empty_off, 1.0f);
    ASSERT_TRUE(rendered_closed);
    EXPECT_EQ(ran_closed, "false");
    EXPECT_EQ(left, 0.25f);
}

namespace {

// Defines pass_list_sampled(): renders nothing itself, but while the next
// frame renders, records every texture of the scripts' resources a pass binds
// to a unit (to sample it), by pass, and returns the binds its pass does not
// declare (as a read, an optional read or a write), one "pass: resource"
// each, or "". Which texture holds which resource is gl.lua's table `res`.
const char* const kSampled = R"(
  local G, gl, prof = require('ffi_decls').G, require('gl'), require('gpu_prof')
  local res = gl.res
  local function holders()
    local h = {}
    local function put(tex, name)
      if tex and tex ~= 0 then h[tex] = h[tex] or {}; h[tex][#h[tex] + 1] = name end
    end
    put(res.vsm_tex, 'sun_shadow'); put(res.vsm_blur_tex, 'sun_shadow'); put(res.vsm_blur_tex, 'sun2_shadow')
    put(res.vsm2_tex, 'sun2_shadow')
    for i = 0, gl.MAX_LIGHTS - 1 do put(res.shadow_cubemaps[i], 'point_shadows') end
    put(res.depth_tex, 'depth'); put(res.ssao_tex, 'ssao'); put(res.ssao_blur_tex, 'ssao')
    put(res.hdr_color, 'hdr_color')
    put(res.hdr_velocity, 'frame_velocity'); put(res.hdr_velocity, 'shutter_velocity')
    for i = 1, 2 do put(res.taau_history[i], 'image'); put(res.taau_history[i], 'history') end
    put(res.mb_tex, 'image')
    put(res.probe_cube, 'probe'); put(res.probe_irr, 'probe'); put(res.probe_pf, 'probe')
    return h
  end
  function pass_list_sampled(render)
    local declared = {}
    for _, p in ipairs(nivra_frame_passes.list) do
      local d = {}
      for _, r in ipairs(p.reads) do d[r] = true end
      for _, r in ipairs(p.reads.optional or {}) do d[r] = true end
      for _, r in ipairs(p.writes) do d[r] = true end
      declared[p.name] = d
    end
    local current, seen, bad = nil, {}, {}
    local h = holders()
    local function note(tex)
      local names = h[tex]
      if not current or not names then return end
      seen[current] = true
      for _, r in ipairs(names) do if declared[current][r] then return end end
      bad[#bad + 1] = current .. ': ' .. table.concat(names, '/')
    end
    local tex2d, texcube, zone_begin, zone_end = G.tex2d, G.texcube, prof.zone_begin, prof.zone_end
    G.tex2d = function(t) note(t); return tex2d(t) end
    G.texcube = function(t) note(t); return texcube(t) end
    prof.zone_begin = function(name) current = name; return zone_begin(name) end
    prof.zone_end = function() current = nil; return zone_end() end
    local ok, err = pcall(render)
    G.tex2d, G.texcube, prof.zone_begin, prof.zone_end = tex2d, texcube, zone_begin, zone_end
    assert(ok, err)
    local ran = {}
    for _, p in ipairs(nivra_frame_passes.list) do if seen[p.name] then ran[#ran + 1] = p.name end end
    pass_list_binding = table.concat(ran, ' ')
    return table.concat(bad, ', ')
  end
)";

}  // namespace

// What the passes of a whole frame sample is what they declare: a frame of
// the rich scene with the shutter open (a second sun, bounce light) binds each
// resource's texture only in passes that name it. Taking the motion blur's
// depth out of its reads, as it was before the blur had a producer for it,
// is caught.
TEST(PassList, PassesSampleOnlyWhatTheyDeclare) {
    ASSERT_TRUE(rs_scripts());
    DwDemo rich = with_shutter(rs_rich_demo());
    for (const char* name : {"sun2_dir_x", "sun2_dir_z", "sun2_color_r", "sun2_color_g", "sun2_color_b"})
        rich.scenes[0].scalars.push_back({name, {{0, name[5] == 'd' ? -0.7f : 0.5f}}});
    rich.scenes[0].scalars.push_back({"bounce_light", {{0, 1.0f}}});
    LoadedDemo demo(rich);
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(rs_render(10.0f, 160, 90));  // targets sized
    ASSERT_EQ(rs_run(kSampled), "");
    // The probe is made again for the frame, as for a new scene.
    const std::string render = "function() require('probe').forget() on_render(11, 160 / 90) end";
    EXPECT_EQ(rs_eval("pass_list_sampled(" + render + ")"), "");
    // Every pass that samples a resource was seen doing so.
    EXPECT_EQ(rs_eval("pass_list_binding"),
              "vsm_shadow vsm2_shadow bounce_probe ssao_compute main_color taau motion_blur tonemap");
    ASSERT_EQ(rs_run(R"(
        for _, p in ipairs(nivra_frame_passes.list) do
          if p.name == 'motion_blur' then
            saved_reads = p.reads
            p.reads = { 'image', 'shutter_velocity', 'camera', 'sizes', 'shutter' }
          end
        end)"),
              "");
    const std::string undeclared = rs_eval("pass_list_sampled(" + render + ")");
    ASSERT_EQ(rs_run("for _, p in ipairs(nivra_frame_passes.list) do "
                     "if p.name == 'motion_blur' then p.reads = saved_reads end end"),
              "");
    EXPECT_EQ(undeclared, "motion_blur: depth");
}
