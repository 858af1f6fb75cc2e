// Every uniform the render passes set is an active uniform of its program,
// so a misspelt or optimised-away name cannot silently do nothing. The names
// are the scripts' own table (scripts/uniforms.lua), read from a script state.
#include <lua.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "nivra_api/api_geom.h"
#include "shader_fixture.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

using namespace shader_test;

namespace {

using Names = std::map<std::string, std::vector<std::string>>;

// uniforms.names, table by table, from the repository's scripts (each
// per-light name once for every light); empty when the scripts do not load.
Names script_uniform_names() {
    Names names;
    const std::string dir = test_make_temp_dir("uniforms");
    if (dir.empty()) return names;
    std::ofstream(dir + "/main.lua") << "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n";
    const bool ok = scripting_init_vm(dir.c_str());
    test_remove_temp_dir(dir);
    if (!ok) return names;
    lua_State* L = scripting_state();
    const char* chunk = R"(
        local U = require('uniforms')
        local lines = {}
        for program, t in pairs(U.names) do
          for _, name in pairs(t) do
            if name:find('%%d') then
              for i = 0, U.MAX_LIGHTS - 1 do lines[#lines + 1] = program .. ' ' .. name:format(i) end
            else
              lines[#lines + 1] = program .. ' ' .. name
            end
          end
        end
        return table.concat(lines, '\n')
    )";
    if (luaL_dostring(L, chunk) == 0) {
        std::string text = lua_tostring(L, -1);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const size_t space = line.find(' ');
            names[line.substr(0, space)].push_back(line.substr(space + 1));
            at = end + 1;
        }
    } else {
        ADD_FAILURE() << lua_tostring(L, -1);
    }
    scripting_shutdown();
    return names;
}

// No depth-type fragment stage reads a normal, so the VAT normal map is
// compiled out of those programs; setting it is harmless.
std::vector<std::string> depth_vat_names() {
    const DepthVatUniforms& n = DEPTH_VAT_UNIFORMS;
    return {n.has_vat, n.pos_tex, n.frame, n.frame_start, n.frame_count, n.frame_step};
}

void expect_active(GLuint prog, const std::string& program_name, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        EXPECT_NE(glGetUniformLocation(prog, name.c_str()), -1) << program_name << ": " << name;
}

}  // namespace

TEST(ShaderUniforms, MeshProgramsHaveEveryInput) {
    ASSERT_TRUE(test_gl_context());
    const Names names = script_uniform_names();
    ASSERT_GT(names.count("mesh"), 0u);
    GLuint mesh = program("mesh.vert", "mesh.frag");
    GLuint tess = program_tess("mesh_tess.vert", "mesh_tess.tcs", "mesh_tess.tes", "mesh.frag");
    ASSERT_NE(mesh, 0u);
    ASSERT_NE(tess, 0u);
    std::vector<std::string> both;
    for (const char* table : {"mesh", "mesh_lights", "mesh_inputs"}) {
        ASSERT_GT(names.count(table), 0u) << table;
        for (const std::string& n : names.at(table)) {
            if (n != "u_tess_level") both.push_back(n);
        }
    }
    EXPECT_GT(both.size(), 60u);
    expect_active(mesh, "mesh", both);
    expect_active(tess, "mesh_tess", both);
    // The frame driver tells the two apart by this one uniform.
    EXPECT_NE(glGetUniformLocation(tess, "u_tess_level"), -1);
    EXPECT_EQ(glGetUniformLocation(mesh, "u_tess_level"), -1);
    // The whole spherical-harmonics array is addressable from its first element.
    EXPECT_NE(glGetUniformLocation(mesh, "u_sh[26]"), -1);
    glDeleteProgram(mesh);
    glDeleteProgram(tess);
}

TEST(ShaderUniforms, AuxiliaryProgramsHaveEveryInput) {
    ASSERT_TRUE(test_gl_context());
    const Names names = script_uniform_names();
    const struct {
        const char* name;
        const char* vert;
        const char* frag;
    } programs[] = {
        {"shadow", "depth.vert", "shadow.frag"},         {"depth", "depth.vert", "depth.frag"},
        {"vsm", "depth.vert", "vsm.frag"},               {"vsm_blur", "fullscreen.vert", "vsm_blur.frag"},
        {"ssao", "fullscreen.vert", "ssao.frag"},        {"ssao_blur", "fullscreen.vert", "ssao_blur.frag"},
        {"env", "env.vert", "env.frag"},                 {"tonemap", "fullscreen.vert", "tonemap.frag"},
        {"taau", "fullscreen.vert", "taau.frag"},        {"loader", "loader.vert", "loader.frag"},
        {"motion_blur", "fullscreen.vert", "motion_blur.frag"},
        {"probe_filter", "fullscreen.vert", "probe_filter.frag"},
    };
    // Every table of names but the mesh programs' is one of these programs'.
    size_t tables = 0;
    for (const auto& [table, list] : names) {
        if (table.rfind("mesh", 0) != 0) ++tables;
    }
    EXPECT_EQ(tables, sizeof programs / sizeof programs[0]);
    for (const auto& p : programs) {
        ASSERT_GT(names.count(p.name), 0u) << p.name;
        GLuint prog = program(p.vert, p.frag);
        ASSERT_NE(prog, 0u) << p.name;
        if (std::string(p.vert) == "depth.vert") expect_active(prog, p.name, depth_vat_names());
        expect_active(prog, p.name, names.at(p.name));
        glDeleteProgram(prog);
    }
    // The kernel's 24 samples are addressable from the first.
    GLuint ssao = program("fullscreen.vert", "ssao.frag");
    EXPECT_NE(glGetUniformLocation(ssao, "u_samples[23]"), -1);
    glDeleteProgram(ssao);
}
