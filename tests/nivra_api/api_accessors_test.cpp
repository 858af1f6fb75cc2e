// Accessors seen from Lua through ffi.C: the fixed defaults for a missing
// demo and for every kind of bad index, and the fields of a valid one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/demo.h"
#include "lua_harness.h"
#include "nivra_api/nivra_api.h"

namespace {

// Index kinds a row takes: none, a scene, a scene and mesh, scene and texture.
enum Kind { NONE, SCENE, MESH, TEX };

// One check: a Lua expression and the text its result must have. Rows that differ are collected by
// run_table rather than asserted one by one.
struct Row {
    Kind kind;
    // The placeholders are replaced as plain text, so the letters SI, MI and TI must not occur
    // elsewhere in an expression.
    const char* call;  // Lua expression; SI, MI, TI are substituted
    // Compared with the result of Lua's tostring, and pasted between single quotes, so it must
    // hold no quote itself.
    const char* expected;
};

// Rounds a Lua double to float precision. A C float 0.1 widens to about 0.100000001, which is not
// equal to the Lua literal 0.1, so the near plane could not be compared without it.
const char* const F32 = "local function f32(x) return tonumber(ffi.new('float', x)) end ";
// Calls an accessor that fills a float[3] and joins the result. The array starts as 7,7,7, so an
// accessor that returns without writing shows up as "7,7,7" and not as the expected zeros.
const char* const VEC3 =
    "local function vec3(fn, si) local v = ffi.new('float[3]', 7, 7, 7); fn(si, v) "
    "return v[0] .. ',' .. v[1] .. ',' .. v[2] end ";

// What each accessor gives when it has nothing to read. The kind decides which bad indices
// BadIndicesGiveEveryDefault and the count test put into a row; with no demo, all rows are run
// with index 0.
const Row kDefaults[] = {
    {NONE, "ffi.string(C.nivra_get_scene_path())", ""},
    {NONE, "C.nivra_get_frame_start()", "0"},
    {NONE, "C.nivra_get_frame_end()", "0"},
    {NONE, "C.nivra_get_fps()", "60"},
    {NONE, "C.nivra_get_scene_count()", "0"},
    {NONE, "C.nivra_get_strip_count()", "0"},
    {NONE, "C.nivra_get_active_scene(10)", "-1"},
    {NONE, "C.nivra_get_local_frame(12.5, 0)", "12.5"},
    {SCENE, "ffi.string(C.nivra_get_scene_name(SI))", ""},
    {SCENE, "C.nivra_scene_fps(SI)", "60"},
    {SCENE, "C.nivra_scene_frame_start(SI)", "0"},
    {SCENE, "C.nivra_scene_frame_end(SI)", "0"},
    {SCENE, "C.nivra_scene_mesh_count(SI)", "0"},
    {SCENE, "C.nivra_scene_light_count(SI)", "0"},
    {SCENE, "C.nivra_scene_fov(SI)", "1"},
    {SCENE, "C.nivra_scene_near(SI) == f32(0.1)", "true"},
    {SCENE, "C.nivra_scene_far(SI)", "1000"},
    {SCENE, "C.nivra_scene_cam_ortho(SI)", "0"},
    {SCENE, "C.nivra_scene_cam_key_count(SI)", "0"},
    {SCENE, "C.nivra_scene_has_env(SI)", "0"},
    {SCENE, "C.nivra_scene_sh_coeffs(SI) == nil", "true"},
    {SCENE, "C.nivra_scene_mb_enabled(SI)", "0"},
    {SCENE, "C.nivra_scene_mb_steps(SI)", "1"},
    {SCENE, "C.nivra_scene_mb_shutter(SI)", "0.5"},
    {SCENE, "C.nivra_scene_mb_position(SI)", "1"},
    {SCENE, "C.nivra_scene_mb_bleed_bias(SI)", "0"},
    {SCENE, "C.nivra_scene_mb_max_pixels(SI)", "32"},
    {SCENE, "C.nivra_tex_count(SI)", "0"},
    {SCENE, "C.nivra_env_tex(SI)", "0"},
    {SCENE, "C.nivra_env_bg_tex(SI)", "0"},
    {SCENE, "C.nivra_env_irr_tex(SI)", "0"},
    {SCENE, "C.nivra_env_prefilter_tex(SI)", "0"},
    {SCENE, "C.nivra_env_prefilter_mip_count(SI)", "0"},
    {SCENE, "C.nivra_env_prefilter_max_lod(SI)", "0"},
    {SCENE, "vec3(C.nivra_env_sun_dir, SI)", "0,0,0"},
    {SCENE, "vec3(C.nivra_env_sun_color, SI)", "0,0,0"},
    {SCENE, "vec3(C.nivra_env_bg_transform, SI)", "0,0,0"},
    {SCENE, "vec3(C.nivra_env_light_transform, SI)", "0,0,0"},
    {MESH, "C.nivra_mesh_has_color_keys(SI, MI)", "false"},
    {MESH, "C.nivra_mesh_tex(SI, MI)", "-1"},
    {MESH, "C.nivra_mesh_normal_tex(SI, MI)", "-1"},
    {MESH, "C.nivra_mesh_metallic_tex(SI, MI)", "-1"},
    {MESH, "C.nivra_mesh_roughness_tex(SI, MI)", "-1"},
    {MESH, "C.nivra_mesh_metallic_val(SI, MI)", "0"},
    {MESH, "C.nivra_mesh_roughness_val(SI, MI)", "0"},
    {MESH, "C.nivra_mesh_specular_val(SI, MI)", "0.5"},
    {MESH, "C.nivra_mesh_reflection_normal(SI, MI)", "false"},
    {MESH, "C.nivra_mesh_uv_mode(SI, MI)", "0"},
    {MESH, "C.nivra_mesh_triplanar_xz_tex(SI, MI)", "-1"},
    {MESH, "C.nivra_mesh_triplanar_yz_tex(SI, MI)", "-1"},
    {TEX, "C.nivra_tex_id(SI, TI)", "0"},
};

// Fills in the three placeholders: "C.nivra_tex_id(SI, TI)" with 0, 0, 2 becomes
// "C.nivra_tex_id(0, 2)". A placeholder the expression lacks is skipped.
std::string substitute(std::string s, int si, int mi, int ti) {
    const std::pair<const char*, int> subs[] = {{"SI", si}, {"MI", mi}, {"TI", ti}};
    for (const auto& [key, value] : subs) {
        // Searching from the start again after each replacement ends, because the decimal digits
        // or minus sign put in can never form a key.
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) {
            s.replace(at, 2, std::to_string(value));
        }
    }
    return s;
}

// Runs every row of the table in one state and returns "call => result" lines
// for the rows that differ from their expected value.
std::string run_table(const std::vector<std::pair<Row, std::string>>& rows) {
    // All rows go into a single Lua chunk, with the two helpers defined first so that every row
    // can call them.
    std::string code = std::string(F32) + VEC3 + "local bad = {} ";
    // Only the expected text is taken from the row; the expression run is the second of the pair,
    // with its indices already filled in.
    for (const auto& [row, call] : rows) {
        // The do ... end block ends the scope of got, so long tables do not run into Lua's limit
        // of 200 locals per function. The [==[ ]==] quoting lets an expression contain quotes of
        // its own.
        code += "do local got = tostring(" + call + ") if got ~= '" + row.expected +
                "' then bad[#bad + 1] = [==[" + call + "]==] .. ' => ' .. got end end ";
    }
    // With no mismatch the table is empty and the result is "", which is what the tests compare
    // with.
    code += "return table.concat(bad, '\\n')";
    return lua_eval(code);
}

// One scene with one mesh and two texture slots, every field non-default.
Demo* make_demo() {
    // The caller owns the record and releases it with demo_free.
    Demo* demo = demo_alloc();
    demo->scene_count = 1;
    // The demo's rate and frame range differ from the scene's 25, 3 and 40 below, so an accessor
    // reading the wrong level gives a wrong number.
    demo->fps = 30.0f;
    demo->frame_start = 5;
    demo->frame_end = 95;
    snprintf(demo->path, sizeof demo->path, "%s", "/tmp/x.demo");
    Scene& s = demo->scenes[0];
    snprintf(s.name, sizeof s.name, "%s", "intro");
    s.mesh_count = 1;
    s.texture_count = 2;
    // Only slot 1 gets a name; slot 0 keeps what demo_alloc left, which ValidIndicesReadTheRecord
    // expects to read as 0.
    s.textures[1].gl_id = 42;
    // The fractions used here are exact in binary, so they print in Lua as they are written.
    s.fov = 0.75f;
    s.near = 0.5f;
    s.far = 200.0f;
    s.ortho = 1;
    s.cam_key_count = 3;
    s.env_tex = 11;
    s.bg_tex = 12;
    s.irr_tex = 13;
    s.prefilter_tex = 14;
    s.prefilter_mip_count = 6;
    s.sun_dir[2] = -1.0f;
    s.sh[26] = 2.5f;
    s.fps = 25.0f;
    s.frame_start = 3;
    s.frame_end = 40;
    s.mb_enabled = 1;
    s.mb_steps = 8;
    s.mb_shutter = 0.25f;
    s.mb_position = 2;
    s.mb_bleed_bias = 0.125f;
    s.mb_max_pixels = 64.0f;
    SceneMesh& m = s.meshes[0];
    m.tex = 1;
    // A negative value other than the default -1: the valid read expects -3 back, so the accessor
    // has to hand it on unchanged.
    m.normal_tex = -3;
    m.metallic_tex = 0;
    m.roughness_tex = 1;
    m.specular_val = 0.25f;
    m.reflection_normal = 1;
    m.uv_mode = 2;
    m.triplanar_xz_tex = 0;
    m.triplanar_yz_tex = 1;
    return demo;
}

class ApiAccessors : public ::testing::Test {
protected:
    // The API keeps the pointer it was given, and the test bodies free their demo before this
    // runs. Clearing it here keeps the next test from reading a freed record; nothing may call the
    // accessors between demo_free and this point.
    void TearDown() override { nivra_api_set_demo(nullptr); }
};

}  // namespace

TEST_F(ApiAccessors, NoDemoGivesEveryDefault) {
    nivra_api_set_demo(nullptr);
    std::vector<std::pair<Row, std::string>> rows;
    // Index 0 everywhere, so the defaults come from the missing demo and not from a negative
    // index.
    for (const Row& r : kDefaults) rows.push_back({r, substitute(r.call, 0, 0, 0)});
    EXPECT_EQ(run_table(rows), "");
}

TEST_F(ApiAccessors, BadIndicesGiveEveryDefault) {
    Demo* demo = make_demo();
    nivra_api_set_demo(demo);
    // Scene 1 is past the count, 99 past the capacity; mesh 1 and texture 2
    // are past their counts.
    const int bad_scenes[] = {-1, 1, 99};
    std::vector<std::pair<Row, std::string>> rows;
    for (const Row& r : kDefaults) {
        switch (r.kind) {
            case NONE:
                // These rows take no index and would read the loaded demo, for example 30 frames
                // per second where the table says 60.
                break;
            case SCENE:
                for (int si : bad_scenes) rows.push_back({r, substitute(r.call, si, 0, 0)});
                break;
            case MESH:
                // First a bad scene with mesh 0, then the valid scene 0 with a mesh below and one
                // just past its count of 1, so each index check is tested alone.
                for (int si : bad_scenes) rows.push_back({r, substitute(r.call, si, 0, 0)});
                rows.push_back({r, substitute(r.call, 0, -1, 0)});
                rows.push_back({r, substitute(r.call, 0, 1, 0)});
                break;
            case TEX:
                // Texture 1 holds the name 42, so the expected 0 can only come from the scene
                // being refused.
                for (int si : bad_scenes) rows.push_back({r, substitute(r.call, si, 0, 1)});
                rows.push_back({r, substitute(r.call, 0, 0, -1)});
                rows.push_back({r, substitute(r.call, 0, 0, 2)});
                break;
        }
    }
    // A bad strip index leaves the global frame as it is.
    rows.push_back({Row{NONE, "", "12.5"}, "C.nivra_get_local_frame(12.5, -1)"});
    // make_demo adds no strip, so index 0 names none either.
    rows.push_back({Row{NONE, "", "12.5"}, "C.nivra_get_local_frame(12.5, 0)"});
    EXPECT_EQ(run_table(rows), "");
    demo_free(demo);
}

// Counts come from the file: a negative count admits no index, and a count
// above the capacity admits none past the capacity.
TEST_F(ApiAccessors, CountsOutsideTheirRangeAdmitNoIndexBeyondThem) {
    Demo* demo = make_demo();
    nivra_api_set_demo(demo);
    struct Case {
        int32_t scene_count, mesh_count;
        int si, mi;
    };
    const Case cases[] = {
        {-1, 1, 0, 0},                                     // no scene at all
        {1, -1, 0, 0},                                     // no mesh at all
        {DEMO_MAX_SCENES + 3, 1, DEMO_MAX_SCENES, 0},      // scene past the capacity
        {1, SCENE_MAX_MESHES + 3, 0, SCENE_MAX_MESHES},    // mesh past the capacity
    };
    // The counts are changed in the demo the API already holds, so the accessors have to check
    // them at each call rather than once when the demo is set.
    for (const Case& c : cases) {
        demo->scene_count = c.scene_count;
        demo->scenes[0].mesh_count = c.mesh_count;
        std::vector<std::pair<Row, std::string>> rows;
        for (const Row& r : kDefaults) {
            if (r.kind == MESH) rows.push_back({r, substitute(r.call, c.si, c.mi, 0)});
            // True for the first and third case only. In the other two scene 0 is valid and its
            // accessors return the record's fields, so the defaults would not match.
            const bool scene_bad = c.scene_count < 0 || c.si != 0;
            if (r.kind == SCENE && scene_bad) rows.push_back({r, substitute(r.call, c.si, 0, 0)});
        }
        EXPECT_EQ(run_table(rows), "") << "scene count " << c.scene_count << ", mesh count " << c.mesh_count;
    }
    // The last case leaves a mesh count above the capacity; the counts are put back to what
    // make_demo built before the record is freed.
    demo->scene_count = 1;
    demo->scenes[0].mesh_count = 1;
    demo_free(demo);
}

TEST_F(ApiAccessors, ValidIndicesReadTheRecord) {
    Demo* demo = make_demo();
    nivra_api_set_demo(demo);
    // The kind is NONE throughout because the indices are written out in the calls. Several values
    // are often joined without a separator: far 200, ortho 1 and 3 camera keys read "20013", and
    // the texture indices 1, -3, 0 and 1 read "1-301".
    const Row rows_in[] = {
        {NONE, "ffi.string(C.nivra_get_scene_path())", "/tmp/x.demo"},
        {NONE, "C.nivra_get_frame_start() .. '..' .. C.nivra_get_frame_end()", "5..95"},
        {NONE, "C.nivra_get_fps()", "30"},
        {NONE, "C.nivra_get_scene_count()", "1"},
        {NONE, "ffi.string(C.nivra_get_scene_name(0))", "intro"},
        {NONE, "C.nivra_scene_fps(0) .. ' ' .. C.nivra_scene_frame_start(0) .. ' ' .. "
               "C.nivra_scene_frame_end(0)", "25 3 40"},
        {NONE, "C.nivra_scene_fov(0) == f32(0.75) and C.nivra_scene_near(0) == 0.5", "true"},
        {NONE, "C.nivra_scene_far(0) .. C.nivra_scene_cam_ortho(0) .. C.nivra_scene_cam_key_count(0)",
         "20013"},
        {NONE, "C.nivra_scene_has_env(0) .. C.nivra_scene_sh_coeffs(0)[26]", "12.5"},
        {NONE, "C.nivra_scene_mb_enabled(0) .. C.nivra_scene_mb_steps(0) .. "
               "C.nivra_scene_mb_shutter(0) .. C.nivra_scene_mb_position(0) .. ' ' .. "
               "C.nivra_scene_mb_bleed_bias(0) .. ' ' .. C.nivra_scene_mb_max_pixels(0)",
         "180.252 0.125 64"},
        {NONE, "C.nivra_tex_count(0) .. ' ' .. C.nivra_tex_id(0, 1) .. ' ' .. C.nivra_tex_id(0, 0)",
         "2 42 0"},
        {NONE, "C.nivra_env_tex(0) .. C.nivra_env_bg_tex(0) .. C.nivra_env_irr_tex(0) .. "
               "C.nivra_env_prefilter_tex(0) .. C.nivra_env_prefilter_mip_count(0)", "111213146"},
        // Six levels: the smoothest one read is level 4 (8 x 8 faces).
        {NONE, "C.nivra_env_prefilter_max_lod(0)", "4"},
        // Its first entry: a mirror seen at grazing angle reflects by Fresnel
        // alone, A near 0 and B near 1.
        {NONE, "(function() local c, r = ffi.new('int[1]'), ffi.new('int[1]') "
               "local t = C.nivra_env_brdf_table(c, r) "
               "return c[0] .. 'x' .. r[0] .. ' ' .. tostring(t[0] < 0.01 and t[1] > 0.99) end)()", "64x32 true"},
        {NONE, "vec3(C.nivra_env_sun_dir, 0)", "0,0,-1"},
        {NONE, "C.nivra_mesh_tex(0, 0) .. C.nivra_mesh_normal_tex(0, 0) .. "
               "C.nivra_mesh_metallic_tex(0, 0) .. C.nivra_mesh_roughness_tex(0, 0)", "1-301"},
        {NONE, "C.nivra_mesh_specular_val(0, 0) .. ' ' .. tostring(C.nivra_mesh_reflection_normal(0, 0))",
         "0.25 true"},
        {NONE, "C.nivra_mesh_uv_mode(0, 0) .. C.nivra_mesh_triplanar_xz_tex(0, 0) .. "
               "C.nivra_mesh_triplanar_yz_tex(0, 0)", "201"},
        // One-byte booleans arrive as script booleans, ints as numbers.
        {NONE, "type(C.nivra_mesh_reflection_normal(0, 0)) .. type(C.nivra_scene_has_env(0))",
         "booleannumber"},
    };
    std::vector<std::pair<Row, std::string>> rows;
    for (const Row& r : rows_in) rows.push_back({r, r.call});
    EXPECT_EQ(run_table(rows), "");
    demo_free(demo);
}

TEST_F(ApiAccessors, ParameterTable) {
    // Fresh table, then the unsigned index check on both sides.
    EXPECT_EQ(lua_eval("local t = {} for i = 0, 8 do t[#t + 1] = C.nivra_get_param(i) end "
                       "return table.concat(t, ',')"),
              "1,1,1,1,1,1,0,1,1");
    // Index 9 is one past the last slot, and -1 taken as unsigned is a huge number, so one upper
    // bound refuses both and the result is 0.
    EXPECT_EQ(lua_eval("return D.E.get_param(9) .. ',' .. D.E.get_param(-1)"), "0,0");
    // The two writes out of range must change nothing: only slot 8 differs from the fresh table.
    EXPECT_EQ(lua_eval("C.nivra_set_param(9, 5) C.nivra_set_param(-1, 5) C.nivra_set_param(8, 2.5) "
                       "local t = {} for i = 0, 8 do t[#t + 1] = C.nivra_get_param(i) end "
                       "return table.concat(t, ',')"),
              "1,1,1,1,1,1,0,1,2.5");
    // The parameters outlive the test, so slot 8 is put back; a repeated run in the same process
    // would otherwise not find the fresh table.
    nivra_set_param(8, 1.0f);
}

TEST_F(ApiAccessors, PlayStateLayoutFromLua) {
    PlayState* ps = nivra_get_play_state();
    // The state is shared by the whole process, so it is copied here and restored at the end.
    const PlayState saved = *ps;
    *ps = PlayState{12.5f, 7.25f, 1, 0, 1, 0, 24.0f, 5};
    // Eight fields of four bytes make 32, with the last at offset 28. A field added or moved on
    // just one side, C struct or Lua declaration, breaks this. "1010" is paused 1, hud_visible 0,
    // dev_mode 1 and has_audio 0.
    EXPECT_EQ(lua_eval("local p = C.nivra_get_play_state() "
                       "return ffi.sizeof('NivraPlayState') .. ' ' .. ffi.offsetof('NivraPlayState', "
                       "'selected_pair') .. ' ' .. p.frame .. ' ' .. p.paused_frame .. ' ' .. "
                       "p.paused .. p.hud_visible .. p.dev_mode .. p.has_audio .. ' ' .. p.fps .. "
                       "' ' .. p.selected_pair"),
              "32 28 12.5 7.25 1010 24 5");
    // Written from Lua, read by the host.
    EXPECT_EQ(lua_eval("local p = C.nivra_get_play_state() p.frame = 99.5 p.hud_visible = 1 "
                       "return C.nivra_get_play_state() == p"),
              "true");
    // ps was fetched before the script wrote, so seeing 99.5 through it shows that both sides use
    // the same memory.
    EXPECT_EQ(ps->frame, 99.5f);
    EXPECT_EQ(ps->hud_visible, 1);
    *ps = saved;
}

// Walks the four alias tables and requires each entry to be an ffi function object. The total must
// be updated when an alias is added or removed; a function listed in two tables counts twice.
TEST_F(ApiAccessors, AliasTablesResolveEveryName) {
    EXPECT_EQ(lua_eval("local n = 0 for _, t in ipairs{D.E, D.M, D.S, D.G} do "
                       "for _, f in pairs(t) do assert(type(f) == 'cdata') n = n + 1 end end "
                       "return n"),
              "109");
}
