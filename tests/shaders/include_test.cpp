// The include step of the host's shader compile: `#include "name"` lines are
// spliced in from the include directory, a compile error inside an included
// file is reported against that file's own lines, and an include that cannot
// be spliced fails the stage with a log line naming the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nivra_api/nivra_api.h"
#include "shader_fixture.h"
#include "support/gl_context.h"

namespace {

const char* const VERT = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";

// A private include directory, removed with its files.
class IncludeDir {
public:
    IncludeDir() {
        char tmpl[] = "/tmp/nivra_include_XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
        nivra_shader_include_dir(path_.c_str());
    }
    ~IncludeDir() {
        nivra_shader_include_dir(nullptr);
        if (!path_.empty()) system(("rm -rf '" + path_ + "'").c_str());
    }
    void write(const char* name, const std::string& text) const {
        FILE* f = fopen((path_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Compiles a fragment stage; the program (0 on failure) and the log.
GLuint compile_frag(const std::string& frag, std::string* log, int* stage) {
    testing::internal::CaptureStderr();
    const GLuint prog = nivra_shader_compile(VERT, frag.c_str());
    testing::internal::GetCapturedStderr();
    *log = nivra_shader_last_log(stage);
    return prog;
}

}  // namespace

TEST(ShaderInclude, SplicesTheFileAndKeepsEachFilesLineNumbers) {
    ASSERT_TRUE(test_gl_context());
    IncludeDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("colour.glsl", "// a colour\nvec4 colour() { return vec4(1.0, 0.5, 0.25, 1.0); }");
    const std::string good =
        "#version 330 core\n#include \"colour.glsl\"\nout vec4 o;\nvoid main() { o = colour(); }\n";
    std::string log;
    int stage = 0;
    GLuint prog = compile_frag(good, &log, &stage);
    EXPECT_NE(prog, 0u) << log;
    EXPECT_EQ(log, "");
    glDeleteProgram(prog);

    // An error on line 2 of the included file is line 2 of source string 1;
    // one on line 4 of the stage, after the include, is line 4 of string 0.
    dir.write("colour.glsl", "// a colour\nvec4 colour() { return undefined_a; }\n");
    prog = compile_frag(good, &log, &stage);
    EXPECT_EQ(prog, 0u);
    EXPECT_NE(log.find("1:2("), std::string::npos) << log;
    EXPECT_EQ(stage, 3);
    dir.write("colour.glsl", "vec4 colour() { return vec4(1.0); }\n");
    prog = compile_frag("#version 330 core\n#include \"colour.glsl\"\nout vec4 o;\nvoid main() { o = undefined_b; }\n",
                        &log, &stage);
    EXPECT_EQ(prog, 0u);
    EXPECT_NE(log.find("0:4("), std::string::npos) << log;
}

TEST(ShaderInclude, AnIncludeThatCannotBeSplicedFailsNamingTheFile) {
    ASSERT_TRUE(test_gl_context());
    IncludeDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("outer.glsl", "#include \"inner.glsl\"\n");
    dir.write("inner.glsl", "float x;\n");
    const struct {
        const char* line;
        std::string want;
    } cases[] = {
        {"#include \"missing.glsl\"", "0:2(1): error: #include \"missing.glsl\" (" + dir.path() +
                                          "/missing.glsl): no such file"},
        {"  #  include \"outer.glsl\"", "0:2(1): error: #include \"outer.glsl\" (" + dir.path() +
                                            "/outer.glsl): it includes another file"},
        {"#include \"../outside.glsl\"", "0:2(1): error: malformed #include"},
        {"#include <inner.glsl>", "0:2(1): error: malformed #include"},
        {"#include \"inner.glsl\" trailing", "0:2(1): error: malformed #include"},
    };
    for (const auto& c : cases) {
        std::string log;
        int stage = -2;
        const GLuint prog =
            compile_frag(std::string("#version 330 core\n") + c.line + "\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n",
                         &log, &stage);
        EXPECT_EQ(prog, 0u) << c.line;
        EXPECT_EQ(log.rfind(c.want, 0), 0u) << c.line << "\n" << log;
        EXPECT_EQ(stage, 3) << c.line;
    }
    // A line that only mentions the word is left to the compiler.
    std::string log;
    int stage = 0;
    const GLuint prog = compile_frag(
        "#version 330 core\n// #include is not used here\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", &log,
        &stage);
    EXPECT_NE(prog, 0u) << log;
    glDeleteProgram(prog);
}

// The pipeline's own includes come from the shader directory the scripts
// name, and the default one is the embedded "shaders".
TEST(ShaderInclude, PipelineStagesCompileFromTheDefaultDirectory) {
    ASSERT_TRUE(test_gl_context());
    nivra_shader_include_dir(nullptr);
    for (const char* vert : {"mesh.vert", "depth.vert", "fullscreen.vert", "env.vert"}) {
        const std::string src = shader_test::shader_source(vert);
        ASSERT_NE(src.find("#include \""), std::string::npos) << vert;
    }
    GLuint prog = shader_test::program("depth.vert", "depth.frag");
    EXPECT_NE(prog, 0u);
    glDeleteProgram(prog);
}
