// The frame driver end to end: real frames of writer-made demos rendered by
// the repository's scripts and shaders, read back from the window.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "nivra_api/nivra_api.h"
#include "render_scripts/render_fixture.h"
#include "scripting/scripting.h"

namespace {

// 8-bit code of linear value v after the window's sRGB encoding.
int srgb_code(double v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return int(std::lround(s * 255.0));
}

void expect_near_rgb(const std::vector<int>& px, int r, int g, int b, int tol, const char* what) {
    EXPECT_NEAR(px[0], r, tol) << what;
    EXPECT_NEAR(px[1], g, tol) << what;
    EXPECT_NEAR(px[2], b, tol) << what;
}

}  // namespace

// With no lights and no environment a surface is lit by the fixed direction
// (1, -2, 3): base * (0.15 + 0.85 max(N.L, 0)). The cube's front face looks
// along +Z at the camera; the tonemap at default parameters passes the value
// through and the window encodes it as sRGB.
TEST(FrameDriver, UnlitCubeFaceHasTheFallbackShade) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rs_render(10.0f, 160, 90));
    const double shade = 0.15 + 0.85 * 3.0 / std::sqrt(14.0);
    const int code = srgb_code(shade);
    expect_near_rgb(rs_pixel(80, 45), code, code, code, 3, "centre of the front face");
    expect_near_rgb(rs_pixel(2, 2), 0, 0, 0, 1, "corner: nothing drawn, no environment");
}

// Strips cover frames 0..9 and 20..29: frame 15 shows nothing, even right
// after a frame that drew the cube.
TEST(FrameDriver, FrameInAGapBetweenStripsIsBlack) {
    ASSERT_TRUE(rs_scripts());
    DwDemo d = rs_cube_demo();
    d.strips = {{0, 1, 0, 10, 0}, {0, 1, 20, 30, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    ASSERT_TRUE(rs_render(5.0f, 160, 90));
    EXPECT_GT(rs_pixel(80, 45)[0], 100);
    ASSERT_TRUE(rs_render(15.0f, 160, 90));
    for (int y : {1, 45, 88}) {
        for (int x : {1, 80, 158}) expect_near_rgb(rs_pixel(x, y), 0, 0, 0, 0, "gap frame");
    }
    ASSERT_TRUE(rs_render(25.0f, 160, 90));
    EXPECT_GT(rs_pixel(80, 45)[0], 100);
}

// on_render draws the frame it is handed, whatever the play state holds: a
// frame in the gap is black though the play state names a covered one, and
// the other way round.
TEST(FrameDriver, RendersTheFrameItIsGiven) {
    ASSERT_TRUE(rs_scripts());
    DwDemo d = rs_cube_demo();
    d.strips = {{0, 1, 0, 10, 0}, {0, 1, 20, 30, 0}};
    LoadedDemo demo(d);
    ASSERT_TRUE(demo.ok());
    const struct {
        float given, play_state;
        bool cube;
    } cases[] = {{15.0f, 5.0f, false}, {5.0f, 15.0f, true}, {25.0f, 15.0f, true}};
    for (const auto& c : cases) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 160, 90);
        nivra_get_play_state()->frame = c.play_state;
        ASSERT_TRUE(scripting_render(c.given, 160.0f / 90.0f));
        const int red = rs_pixel(80, 45)[0];
        if (c.cube) {
            EXPECT_GT(red, 100) << "frame " << c.given;
        } else {
            EXPECT_EQ(red, 0) << "frame " << c.given;
        }
    }
    nivra_get_play_state()->frame = 0.0f;
}

// The pass loop: a declared list runs in order, a disabled pass neither runs
// nor opens its profiler zone, each pass that runs has its own zone, and the
// next pass starts from the shared state (window framebuffer, no program,
// depth test on with LESS and writes, colour writes) however the one before
// left it.
TEST(FrameDriver, PassLoopRunsEnabledPassesInZonesFromTheSharedState) {
    ASSERT_TRUE(rs_scripts());
    ASSERT_EQ(rs_run(R"(
        local ffi = require('ffi')
        local C, gl, prof, passes = ffi.C, require('gl'), require('gpu_prof'), require('passes')
        local GL = gl.GL
        gl.hdr_ensure_size(8, 8)
        local log = {}
        local zone_begin, zone_end = prof.zone_begin, prof.zone_end
        prof.zone_begin = function(name) log[#log + 1] = '<' .. name end
        prof.zone_end = function() log[#log + 1] = '>' end
        local function state()
          local t = {}
          for _, pname in ipairs({ 0x0B71, 0x0B72, 0x0B74, 0x0C23, 0x8CA6, 0x8B8D }) do
            t[#t + 1] = C.nivra_gl_get_integer(pname)
          end
          return table.concat(t, ' ')
        end
        local ctx = { ran = {}, want_b = false }
        local list = {
          { name = 'a', enabled = function() return true end, run = function()
              log[#log + 1] = 'a'
              C.nivra_gl_bind_framebuffer(gl.res.hdr_fbo)
              C.nivra_gl_use_program(gl.shaders.tonemap)
              C.nivra_gl_disable(GL.DEPTH_TEST)
              C.nivra_gl_depth_func(GL.LEQUAL)
              C.nivra_gl_depth_mask(0)
              C.nivra_gl_color_mask(0, 0, 0, 0)
            end },
          { name = 'b', enabled = function(c) return c.want_b end,
            run = function() log[#log + 1] = 'b' end },
          { name = 'c', enabled = function() return true end,
            run = function() log[#log + 1] = 'c'; pass_loop_state = state() end },
        }
        local ok, err = pcall(passes.run, list, ctx)
        prof.zone_begin, prof.zone_end = zone_begin, zone_end
        assert(ok, err)
        pass_loop_log = table.concat(log, ' ')
        pass_loop_ran = tostring(ctx.ran.a) .. ' ' .. tostring(ctx.ran.b) .. ' ' .. tostring(ctx.ran.c)
    )"),
              "");
    EXPECT_EQ(rs_eval("pass_loop_log"), "<a a > <c c >");
    EXPECT_EQ(rs_eval("pass_loop_ran"), "true false true");
    // Depth test, depth writes, LESS, red writes, framebuffer 0, program 0.
    EXPECT_EQ(rs_eval("pass_loop_state"), "1 1 513 1 0 0");
}

// A frame of a scene without lights or environment runs its passes in the
// declared order, each in its profiler zone.
TEST(FrameDriver, FrameRunsItsPassListInOrder) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_run("local prof = require('gpu_prof')\n"
                     "frame_zones, saved_zone_begin = {}, prof.zone_begin\n"
                     "prof.zone_begin = function(name) frame_zones[#frame_zones + 1] = name end"),
              "");
    const bool rendered = rs_render(10.0f, 160, 90);
    ASSERT_EQ(rs_run("require('gpu_prof').zone_begin = saved_zone_begin"), "");
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rs_eval("table.concat(frame_zones, ' ')"), "depth_prepass ssao_compute main_color taau tonemap");
}

// From 1440 output lines up the scene renders at half size in each
// direction and the resolve brings it back to the output size.
TEST(FrameDriver, InternalSizeHalvesFrom1440Lines) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(rs_cube_demo());
    ASSERT_TRUE(demo.ok());
    struct Case {
        int w, h, iw, ih;
    } cases[] = {{2560, 1440, 1280, 720}, {2560, 1439, 2560, 1439}, {1281, 2000, 640, 1000},
                 {160, 90, 160, 90}};
    for (const Case& c : cases) {
        ASSERT_TRUE(rs_render(10.0f, c.w, c.h));
        const std::string tag = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(rs_eval("require('gl').res.hdr_w .. 'x' .. require('gl').res.hdr_h"),
                  std::to_string(c.iw) + "x" + std::to_string(c.ih)) << tag;
        EXPECT_EQ(rs_eval("require('gl').res.ssao_w .. 'x' .. require('gl').res.ssao_h"),
                  std::to_string(c.iw) + "x" + std::to_string(c.ih)) << tag;
        EXPECT_EQ(rs_eval("require('gl').res.taau_w .. 'x' .. require('gl').res.taau_h"), tag);
    }
}

namespace {

// Active uniform names of a program; array uniforms also under each
// element's name.
std::set<std::string> active_uniforms(GLuint prog) {
    std::set<std::string> names;
    GLint count = 0;
    glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(prog, GLuint(i), sizeof name, &len, &size, &type, name);
        std::string n(name, size_t(len));
        names.insert(n);
        const size_t bracket = n.find("[0]");
        if (bracket != std::string::npos && bracket + 3 == n.size()) {
            const std::string base = n.substr(0, bracket);
            names.insert(base);
            for (GLint k = 0; k < size; ++k) names.insert(base + "[" + std::to_string(k) + "]");
        }
    }
    return names;
}

}  // namespace

// Every uniform name the frame driver and the passes look up (so every name
// they set) is an active uniform of the program it is set on: a misspelt or
// unused name would silently do nothing. Both mesh programs are covered, and
// a whole frame raises no GL error.
TEST(FrameDriver, EveryUniformSetExistsInItsProgram) {
    ASSERT_TRUE(rs_window());
    rs_forget_scripts();
    ASSERT_TRUE(rs_scripts());
    // The locations resolved when the programs linked are dropped, so that
    // each name the frame uses is looked up (and seen) again at its first use.
    ASSERT_EQ(rs_run("local G = require('ffi_decls').G\n"
                     "local real = G.uloc\n"
                     "SEEN = {}\n"
                     "G.uloc = function(p, n) SEEN[#SEEN + 1] = {p, n}; return real(p, n) end\n"
                     "require('uniforms').forget()"),
              "");
    LoadedDemo demo(rs_rich_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_run("require('gl').check_error('before')"), "");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(rs_render(10.0f + float(i), 160, 90));
    EXPECT_EQ(rs_eval("require('gl').check_error('tessellated frame')"), "0");
    ASSERT_EQ(rs_run("local s = require('gl').shaders; TESS = s.mesh_tess; s.mesh_tess = 0"), "");
    ASSERT_TRUE(rs_render(12.0f, 160, 90));
    ASSERT_EQ(rs_run("require('gl').shaders.mesh_tess = TESS"), "");
    EXPECT_EQ(rs_eval("require('gl').check_error('plain frame')"), "0");
    EXPECT_EQ(rs_eval("require('batcher').stats.rendered .. ' ' .. require('batcher').stats.groups"), "3 3");

    const GLuint plain_mesh = GLuint(rs_num("require('gl').shaders.mesh"));
    const int n = int(rs_num("#SEEN"));
    ASSERT_GT(n, 100);
    std::map<GLuint, std::set<std::string>> active;
    std::map<GLuint, std::set<std::string>> checked;
    std::set<GLuint> programs;
    for (int i = 1; i <= n; ++i) {
        const GLuint prog = GLuint(rs_num("SEEN[" + std::to_string(i) + "][1]"));
        const std::string name = rs_eval("SEEN[" + std::to_string(i) + "][2]");
        programs.insert(prog);
        if (!active.count(prog)) active[prog] = active_uniforms(prog);
        if (prog == plain_mesh && name == "u_tess_level") continue;  // tells the programs apart
        if (!checked[prog].insert(name).second) continue;
        EXPECT_TRUE(active[prog].count(name)) << "program " << prog << " has no active uniform " << name;
    }
    // The mesh programs, env, shadow, depth, vsm, vsm_blur, ssao, ssao_blur,
    // taau and tonemap were all used.
    EXPECT_EQ(programs.size(), 11u);
    rs_forget_scripts();
}

// The locations are resolved when the programs link: frames, the first one
// included, look up no uniform by name.
TEST(FrameDriver, FramesLookUpNoUniformByName) {
    ASSERT_TRUE(rs_window());
    rs_forget_scripts();
    ASSERT_TRUE(rs_scripts());
    ASSERT_EQ(rs_run("local G = require('ffi_decls').G\n"
                     "local real = G.uloc\n"
                     "LOOKUPS = 0\n"
                     "G.uloc = function(p, n) LOOKUPS = LOOKUPS + 1; return real(p, n) end"),
              "");
    LoadedDemo demo(rs_rich_demo());
    ASSERT_TRUE(demo.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rs_render(10.0f + float(i), 160, 90));
    EXPECT_EQ(rs_eval("LOOKUPS"), "0");
    rs_forget_scripts();
}

namespace {

// A vertex-animated cube: rows from scene frame 5, 4 rows, one row every
// two frames.
DwDemo vat_demo(void) {
    DwDemo d = rs_cube_demo();
    DwMesh m;
    m.mode = 2;
    m.geoms.push_back(dw_geom_cube());
    const size_t V = m.geoms[0].vertices.size();
    m.vat.frame_start = 5;
    m.vat.frame_count = 4;
    m.vat.vat_mode = -1;
    m.vat.vat_param = 2;
    for (int f = 0; f < 4; ++f) {
        for (size_t v = 0; v < V; ++v) {
            for (int c = 0; c < 3; ++c) {
                m.vat.positions.push_back(c == 0 ? 0.1f * float(f) : 0.0f);
                m.vat.normals.push_back(m.geoms[0].vertices[v].normal[c]);
            }
        }
    }
    d.meshes[0] = m;
    return d;
}

}  // namespace

TEST(FrameDriver, VertexAnimationReachesTheMeshProgram) {
    ASSERT_TRUE(rs_scripts());
    LoadedDemo demo(vat_demo());
    ASSERT_TRUE(demo.ok());
    ASSERT_EQ(rs_eval("require('ffi').C.nivra_mesh_has_vat(0, 0)"), "true");
    ASSERT_TRUE(rs_render(10.5f, 160, 90));
    const GLuint prog = GLuint(rs_num("(function() local s = require('gl').shaders "
                                      "return s.mesh_tess ~= 0 and s.mesh_tess or s.mesh end)()"));
    auto f = [&](const char* name) {
        float v = -1.0f;
        glGetUniformfv(prog, glGetUniformLocation(prog, name), &v);
        return v;
    };
    auto i = [&](const char* name) {
        GLint v = -1;
        glGetUniformiv(prog, glGetUniformLocation(prog, name), &v);
        return v;
    };
    EXPECT_EQ(i("u_has_vat"), 1);
    EXPECT_EQ(i("u_vat_pos_tex"), 4);
    EXPECT_EQ(i("u_vat_normal_tex"), 5);
    EXPECT_FLOAT_EQ(f("u_vat_frame"), 10.5f);
    EXPECT_FLOAT_EQ(f("u_vat_frame_start"), 5.0f);
    EXPECT_FLOAT_EQ(f("u_vat_frame_count"), 4.0f);
    EXPECT_FLOAT_EQ(f("u_vat_frame_step"), 2.0f);
    EXPECT_EQ(rs_eval("require('gl').check_error('vat frame')"), "0");
    EXPECT_GT(rs_pixel(80, 45)[0], 100);
}
