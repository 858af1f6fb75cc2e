// The include step of the host's shader compile: `#include "name"` lines are
// spliced in from the include directory, a compile error inside an included
// file is reported against that file's own lines, and an include that cannot
// be spliced fails the stage with a log line naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nivra_api/nivra_api.h"
#include "shaders/shader_fixture.h"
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

// The include step sees what the preprocessor sees: an include inside a
// comment or under `#if 0` is not resolved (a missing file there does not
// stop the compile), one after a plain condition's other branch is, and a
// comment may follow the name, even one that goes on over later lines.
TEST(ShaderInclude, CommentsAndPlainConditionalsAreFollowed) {
    ASSERT_TRUE(test_gl_context());
    IncludeDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("x.glsl", "float x = 0.5;\n");
    const struct {
        const char* name;
        const char* body;  // between the version line and main, which reads x
        const char* error;  // start of the log, or null when it compiles
    } cases[] = {
        {"block comment", "float x = 1.0;\n/*\n#include \"missing.glsl\"\n*/\n", nullptr},
        {"comment ahead on the line", "float x = 1.0;\n/* a */ /* b\n#include \"missing.glsl\"\n*/\n", nullptr},
        {"if 0", "float x = 1.0;\n#if 0\n#include \"missing.glsl\"\n#endif\n", nullptr},
        {"nested in if 0", "float x = 1.0;\n#if 0\n#ifdef A\n#else\n#include \"missing.glsl\"\n#endif\n#endif\n", nullptr},
        {"else of if 1", "#if 1 // on\nfloat x = 1.0;\n#else\n#include \"missing.glsl\"\n#endif\n", nullptr},
        {"else of if 0", "#if 0\n#include \"missing.glsl\"\n#else\n#include \"x.glsl\"\n#endif\n", nullptr},
        {"trailing block comment", "#include \"x.glsl\" /* c */\n", nullptr},
        {"trailing line comment", "#include \"x.glsl\" // c\n", nullptr},
        {"trailing comment going on", "#include \"x.glsl\" /* goes on\n#include \"missing.glsl\"\n*/\n", nullptr},
        {"ifdef resolves both ways", "#ifdef NOT_DEFINED\n#include \"missing.glsl\"\n#endif\nfloat x = 1.0;\n",
         "0:3(1): error: #include \"missing.glsl\""},
        {"after the comment closes", "/*\n*/ #include \"missing.glsl\"\n", "0:3(1): error: #include \"missing.glsl\""},
    };
    for (const auto& c : cases) {
        std::string log;
        int stage = 0;
        const GLuint prog = compile_frag(
            std::string("#version 330 core\n") + c.body + "out vec4 o;\nvoid main() { o = vec4(x); }\n", &log, &stage);
        if (c.error) {
            EXPECT_EQ(prog, 0u) << c.name;
            EXPECT_EQ(log.rfind(c.error, 0), 0u) << c.name << "\n" << log;
        } else {
            EXPECT_NE(prog, 0u) << c.name << "\n" << log;
        }
        glDeleteProgram(prog);
    }
}

// What is at an include and is not a plain file has its own message, and a
// directory of any length the system takes works like a short one.
TEST(ShaderInclude, WhatIsNotAFileAndLongDirectories) {
    ASSERT_TRUE(test_gl_context());
    IncludeDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir((dir.path() + "/dir.glsl").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo.glsl").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/zero.glsl").c_str()), 0);
    dir.write("huge.glsl", std::string((1 << 20) + 1, ' '));
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"dir.glsl", "not a regular file (a directory, FIFO or device)"},
        {"fifo.glsl", "not a regular file (a directory, FIFO or device)"},
        {"zero.glsl", "not a regular file (a directory, FIFO or device)"},
        {"huge.glsl", "larger than 1048576 bytes"},
        {"gone.glsl", "no such file"},
    };
    for (const auto& c : cases) {
        std::string log;
        int stage = 0;
        const GLuint prog = compile_frag(std::string("#version 330 core\n#include \"") + c.name +
                                             "\"\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n",
                                         &log, &stage);
        EXPECT_EQ(prog, 0u) << c.name;
        const std::string want = std::string("0:2(1): error: #include \"") + c.name + "\" (" + dir.path() + "/" +
                                 c.name + "): " + c.why;
        EXPECT_EQ(log, want) << c.name;
    }

    // 700 bytes of directory: the file there is read, and its errors name it.
    std::string deep = dir.path();
    while (deep.size() < 700) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    FILE* f = fopen((deep + "/x.glsl").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("float x = 0.5;\n", f);
    fclose(f);
    nivra_shader_include_dir(deep.c_str());
    std::string log;
    int stage = 0;
    GLuint prog = compile_frag("#version 330 core\n#include \"x.glsl\"\nout vec4 o;\nvoid main() { o = vec4(x); }\n",
                               &log, &stage);
    EXPECT_NE(prog, 0u) << log;
    glDeleteProgram(prog);
    prog = compile_frag("#version 330 core\n#include \"y.glsl\"\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", &log,
                        &stage);
    EXPECT_EQ(log, "0:2(1): error: #include \"y.glsl\" (" + deep + "/y.glsl): no such file");
    // Longer than any path: every include fails, naming why, never read elsewhere.
    nivra_shader_include_dir(std::string(5000, 'd').c_str());
    prog = compile_frag("#version 330 core\n#include \"x.glsl\"\nout vec4 o;\nvoid main() { o = vec4(x); }\n", &log,
                        &stage);
    EXPECT_EQ(prog, 0u);
    EXPECT_NE(log.find("the include directory's path is longer than the system takes"), std::string::npos) << log;
    nivra_shader_include_dir(dir.path().c_str());
}
