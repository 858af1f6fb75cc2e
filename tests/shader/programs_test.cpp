// Every program of the pipeline links from its stage files, and the files
// travel in the executable under the names the scripts ask for.
#include <cstring>
#include <string>

#include "scripting/embedded_table.h"
#include "shaders/shader_fixture.h"
#include "support/gl_context.h"

using namespace shader_test;

namespace {

// Links each pairing through the shader_test helpers in a GL context, with the tessellated mesh
// program built on its own because it has four stages. A second test needs no context: it reads
// each listed shader file from disk and compares it byte for byte with its entry in the embedded
// table.
struct Pairing {
    const char* name;
    const char* stages[4];
};

const Pairing PROGRAMS[] = {
    {"mesh", {"mesh.vert", "mesh.frag"}},
    {"env", {"env.vert", "env.frag"}},
    {"shadow", {"depth.vert", "shadow.frag"}},
    {"depth", {"depth.vert", "depth.frag"}},
    {"vsm", {"depth.vert", "vsm.frag"}},
    {"vsm_blur", {"fullscreen.vert", "vsm_blur.frag"}},
    {"ssao", {"fullscreen.vert", "ssao.frag"}},
    {"ssao_blur", {"fullscreen.vert", "ssao_blur.frag"}},
    {"motion_blur", {"fullscreen.vert", "motion_blur.frag"}},
    {"taau", {"fullscreen.vert", "taau.frag"}},
    {"tonemap", {"fullscreen.vert", "tonemap.frag"}},
    {"loader", {"loader.vert", "loader.frag"}},
};

// Shared .glsl includes and the tessellation stages are here too, though no pairing names them. A
// file left out of this list is not compared with its embedded copy.
const char* const ALL_FILES[] = {
    "depth.frag",      "depth.vert",       "env.frag",       "env.vert",      "fullscreen.glsl",
    "fullscreen.vert", "loader.frag",      "loader.vert",    "mesh.frag",     "mesh.vert",
    "mesh_inputs.glsl", "mesh_tess.tcs",   "mesh_tess.tes",  "mesh_tess.vert", "motion_blur.frag",
    "shadow.frag",     "ssao.frag",        "ssao_blur.frag", "taau.frag",     "tonemap.frag",
    "vsm.frag",        "vsm_blur.frag",
};

}  // namespace

TEST(ShaderPrograms, EveryPairLinks) {
    ASSERT_TRUE(test_gl_context());
    for (const Pairing& p : PROGRAMS) {
        GLuint prog = program(p.stages[0], p.stages[1]);
        EXPECT_NE(prog, 0u) << p.name;
        glDeleteProgram(prog);
    }
    GLuint tess = program_tess("mesh_tess.vert", "mesh_tess.tcs", "mesh_tess.tes", "mesh.frag");
    EXPECT_NE(tess, 0u) << "mesh_tess";
    glDeleteProgram(tess);
    // Read once after the links and deletes, so an error here can come from any program above.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShaderPrograms, EmbeddedCopiesMatchTheFiles) {
    for (const char* file : ALL_FILES) {
        const std::string want = std::string("shaders/") + file;
        const std::string disk = shader_source(file);
        // Stops at an unreadable file, since two empty strings would compare equal.
        ASSERT_FALSE(disk.empty()) << file;
        // Counts matches instead of stopping at the first, so a missing name (0) and a duplicate
        // (2) both fail.
        int found = 0;
        for (int i = 0; i < embedded_file_count; ++i) {
            if (want != embedded_files[i].name) continue;
            ++found;
            // The length comes from the two pointers, so a zero byte would not cut the text short.
            const std::string embedded(reinterpret_cast<const char*>(embedded_files[i].first),
                                       embedded_files[i].end - embedded_files[i].first);
            EXPECT_EQ(embedded, disk) << want;
        }
        EXPECT_EQ(found, 1) << want;
    }
}
