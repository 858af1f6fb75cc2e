// The host's compiler defines its capacities in every stage, after the
// #version line, without moving the stage's own line numbers.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "support/gl_context.h"

namespace {

const char* const kVert = "#version 410 core\nlayout(location = 0) in vec3 p;\n"
                          "void main() { gl_Position = vec4(p, 1.0); }\n";

}  // namespace

TEST(ShaderCapacities, EveryStageSizesByTheHostsLightCount) {
    ASSERT_TRUE(test_gl_context());
    const char* frag = "#version 410 core\nuniform vec3 u_l[NIVRA_MAX_LIGHTS];\nout vec4 o;\n"
                       "void main() { o = vec4(u_l[NIVRA_MAX_LIGHTS - 1], 1.0); }\n";
    const unsigned prog = nivra_shader_compile(kVert, frag);
    ASSERT_NE(prog, 0u);
    const std::string last = "u_l[" + std::to_string(SCENE_MAX_LIGHTS - 1) + "]";
    const std::string past = "u_l[" + std::to_string(SCENE_MAX_LIGHTS) + "]";
    EXPECT_NE(glGetUniformLocation(prog, last.c_str()), -1);
    EXPECT_EQ(glGetUniformLocation(prog, past.c_str()), -1);
    nivra_shader_delete(prog);
}

// An error is reported on its own line of its stage, with or without a
// #version line before it.
TEST(ShaderCapacities, LineNumbersStayTheStages) {
    ASSERT_TRUE(test_gl_context());
    const struct {
        const char* frag;
        const char* line;
    } cases[] = {
        {"#version 410 core\nout vec4 o;\nvoid main() { o = vec4(1.0); undefined_name; }\n", "0:3("},
        {"#version 410 core", nullptr},
        {"\n\nvoid main() { gl_FragColor = undefined_name; }\n", "0:3("},
        {"#version 120\n\nvoid main() { gl_FragColor = undefined_name; }\n", "0:3("},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const unsigned prog = nivra_shader_compile(kVert, c.frag);
        testing::internal::GetCapturedStderr();
        if (!c.line) {
            // A lone #version line is a stage without main: it compiles, the link fails.
            EXPECT_EQ(prog, 0u);
            continue;
        }
        EXPECT_EQ(prog, 0u);
        int stage = -2;
        const std::string log = nivra_shader_last_log(&stage);
        EXPECT_EQ(stage, 3) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}
