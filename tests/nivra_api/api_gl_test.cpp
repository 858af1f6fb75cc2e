// GL-backed API under a real window (Xvfb, Mesa): shader compilation and its
// failures, the frame hash, cube-face attachment, file reading.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lua_harness.h"
#include "nivra_api/api_gl.h"
#include "nivra_api/nivra_api.h"
#include "scripting/scripting.h"
#include "window/window.h"
#include "support/window_suite.h"

namespace {

const char* const kVert =
    "#version 330 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
const char* const kFrag =
    "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";

class ApiGl : public WindowSuite {};

// Names 1..max that are still shaders or programs: a failed compile must
// leave none behind.
int live_gl_objects(void) {
    // Counts by asking GL about each name below 256, so higher names would go unnoticed. A shader
    // marked for deletion but still attached to a program counts too, which is how a leaked
    // program's stages show up.
    int n = 0;
    for (GLuint name = 1; name < 256; ++name) n += glIsShader(name) || glIsProgram(name);
    return n;
}

}  // namespace

TEST_F(ApiGl, CompilesAndDeletesAProgram) {
    const unsigned prog = nivra_shader_compile(kVert, kFrag);
    ASSERT_NE(prog, 0u);
    EXPECT_TRUE(glIsProgram(prog));
    // The stages were deleted after linking: they go with the program.
    nivra_shader_delete(prog);
    // Name 0, the result of a failed compile, may be passed for deletion too.
    nivra_shader_delete(0);
    EXPECT_EQ(live_gl_objects(), 0);
}

TEST_F(ApiGl, FailingVertexStagePrintsTheLogAndLeavesNothing) {
    // The log goes to stderr while the compile call runs, so the capture has to begin before it.
    testing::internal::CaptureStderr();
    const unsigned prog = nivra_shader_compile("#version 330 core\nvoid main() { nope; }\n", kFrag);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(prog, 0u);
    // rfind with position 0 matches only at the start of the text, so this checks the prefix.
    EXPECT_EQ(err.rfind("Shader compile error:\n", 0), 0u) << err;
    // Longer than the heading and a closing newline together, so the driver's own message must be
    // in between.
    EXPECT_GT(err.size(), strlen("Shader compile error:\n\n"));
    EXPECT_EQ(live_gl_objects(), 0);
}

TEST_F(ApiGl, LinkFailurePrintsTheLogAndLeavesNothing) {
    // Both stages compile; the fragment stage calls a function nobody defines.
    const char* frag =
        "#version 330 core\nout vec4 o;\nvec4 missing_fn();\nvoid main() { o = missing_fn(); }\n";
    testing::internal::CaptureStderr();
    // The missing definition is found only at link time, when both stages and the program exist;
    // all three have to be gone afterwards.
    const unsigned prog = nivra_shader_compile(kVert, frag);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(prog, 0u);
    EXPECT_EQ(err.rfind("Shader link error:\n", 0), 0u) << err;
    EXPECT_EQ(live_gl_objects(), 0);
}

TEST_F(ApiGl, FailingLaterStageDeletesTheEarlierOnes) {
    testing::internal::CaptureStderr();
    // The vertex stage compiles and the control stage fails, so the vertex shader is the one that
    // could be left behind. The evaluation stage is given as null.
    const unsigned prog =
        nivra_shader_compile_tess(kVert, "#version 410 core\nlayout(vertices = 3) out;\nbroken\n",
                                  nullptr, kFrag);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(prog, 0u);
    EXPECT_EQ(err.rfind("Shader compile error:\n", 0), 0u);
    EXPECT_EQ(live_gl_objects(), 0);
}

TEST_F(ApiGl, FrameHashOfAKnownFramebuffer) {
    const GLuint tex = nivra_gl_gen_texture();
    nivra_gl_bind_tex2d(tex);
    // A width of 3 gives rows of 9 bytes, not a multiple of 4, so padding between rows would
    // change the hash.
    nivra_gl_tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE);
    const GLuint fbo = nivra_gl_gen_framebuffer();
    nivra_gl_bind_framebuffer(fbo);
    nivra_gl_framebuffer_texture2d(GL_COLOR_ATTACHMENT0, tex, 0);
    ASSERT_EQ(nivra_gl_check_framebuffer_status(), static_cast<unsigned>(GL_FRAMEBUFFER_COMPLETE));
    nivra_gl_viewport_ex(0, 0, 3, 2);
    nivra_gl_clear_color(1.0f, 0.0f, 0.0f, 1.0f);
    nivra_gl_clear_ex(GL_COLOR_BUFFER_BIT);

    // Six pixels of (255, 0, 0): 18 bytes through 32-bit FNV-1a.
    uint32_t want = 0x811C9DC5u;
    for (int i = 0; i < 6; ++i) {
        // FNV-1a takes the exclusive or first and then multiplies, byte by byte. Alpha is not part
        // of the hash.
        for (unsigned char b : {255, 0, 0}) want = (want ^ b) * 16777619u;
    }
    EXPECT_EQ(nivra_read_frame_hash(), want);
    // The width 3 rows are packed without padding, whatever the pack alignment.
    EXPECT_EQ(nivra_gl_get_integer(GL_PACK_ALIGNMENT), 4);

    // The hash covers the viewport's area. An empty one gives 0, not the FNV start value that
    // hashing no bytes would leave.
    nivra_gl_viewport_ex(0, 0, 0, 2);
    EXPECT_EQ(nivra_read_frame_hash(), 0u);

    // Several-value names do not overrun: the first value is the result.
    nivra_gl_viewport_ex(5, 6, 7, 8);
    // GL writes four integers for this name, x, y, width and height, so room for one alone would
    // be overrun.
    EXPECT_EQ(nivra_gl_get_integer(GL_VIEWPORT), 5);
    int vp[4] = {0, 0, 0, 0};
    nivra_gl_get_viewport(vp);
    EXPECT_EQ(vp[3], 8);

    nivra_gl_bind_framebuffer(0);
    nivra_gl_delete_framebuffer(fbo);
    nivra_gl_delete_texture(tex);
}

TEST_F(ApiGl, CubeFaceLayerThreeIsNegativeY) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // All six faces get storage, so that the face chosen below exists.
    for (int f = 0; f < 6; ++f) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 4, 4, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    const GLuint fbo = nivra_gl_gen_framebuffer();
    nivra_gl_bind_framebuffer(fbo);
    // Cube faces are ordered +X, -X, +Y, -Y, +Z, -Z, so layer 3 counted from 0 is -Y.
    nivra_gl_framebuffer_texture_layer(GL_COLOR_ATTACHMENT0, cube, 3, 0);
    GLint face = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    EXPECT_EQ(nivra_gl_get_error(), static_cast<unsigned>(GL_NO_ERROR));
    nivra_gl_bind_framebuffer(0);
    nivra_gl_delete_framebuffer(fbo);
    glDeleteTextures(1, &cube);
}

TEST_F(ApiGl, ShaderCompileFromLuaWithFileReader) {
    // The pipeline reads sources with nivra_read_file and compiles through ffi.
    const std::string r = lua_eval(
        "local vs = ffi.string(ffi.new('const char*', [[" + std::string(kVert) + "]])) "
        "local p = C.nivra_shader_compile(vs, [[" + std::string(kFrag) + "]]) "
        "local loc = C.nivra_gl_get_uniform_loc(p, 'u_none') "
        "C.nivra_shader_delete(p) return (p ~= 0) and loc");
    // -1 is GL's answer for a uniform the program does not have. Had the compile failed, the
    // expression would give "false", so this one value checks both.
    EXPECT_EQ(r, "-1");
}

TEST(ApiFiles, EmbeddedPathWinsWithoutAFileOnDisk) {
    // The tests run where no scripts/ directory exists.
    FILE* f = fopen("scripts/timeline.lua", "rb");
    // A file on disk here would make it unclear which source the read below used, so the test
    // stops if there is one.
    ASSERT_EQ(f, nullptr);
    size_t len = 0;
    const unsigned char* bytes = scripting_embedded_lookup("scripts/timeline.lua", &len);
    ASSERT_NE(bytes, nullptr);
    int out_len = -1;
    char* text = nivra_read_file("scripts/timeline.lua", &out_len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(out_len, static_cast<int>(len));
    EXPECT_EQ(memcmp(text, bytes, len), 0);
    // One byte beyond the reported length, so the text can be used as a C string.
    EXPECT_EQ(text[len], '\0');
    nivra_free(text);
    nivra_free(nullptr);

    // Exact, case-sensitive names; no normalisation.
    for (const char* miss : {"Scripts/timeline.lua", "./scripts/timeline.lua", "scripts//timeline.lua",
                             "no/such/file.txt", ""}) {
        // A failed read must leave the caller's length as it was, so it cannot be used to tell
        // failure; the null result does.
        int keep = 1234;
        EXPECT_EQ(nivra_read_file(miss, &keep), nullptr) << miss;
        EXPECT_EQ(keep, 1234) << miss;
    }
    EXPECT_EQ(nivra_read_file("no/such/file.txt", nullptr), nullptr);
}

TEST(ApiFiles, DiskFileAndLuaView) {
    const std::string path = testing::TempDir() + "nivra_read_file_test.txt";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The zero byte in the middle checks that the length comes from the file and not from a string
    // scan.
    fwrite("ab\0cd", 1, 5, f);
    fclose(f);
    int len = 0;
    char* text = nivra_read_file(path.c_str(), &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, 5);
    // Six bytes: the five from the file and the terminator added after them.
    EXPECT_EQ(memcmp(text, "ab\0cd\0", 6), 0);
    nivra_free(text);
    // The length starts at 77, becomes 5 with the good read and must still be 5 after the failed
    // one. The script copies the bytes with ffi.string before freeing the buffer, and gives the
    // length so that the copy does not stop at the zero byte.
    EXPECT_EQ(lua_eval("local n = ffi.new('int[1]', 77) "
                       "local p = C.nivra_read_file('" + path + "', n) "
                       "local s = ffi.string(p, n[0]) C.nivra_free(p) "
                       "local q = C.nivra_read_file('/no/such', n) "
                       "return #s .. ' ' .. tostring(q == nil) .. ' ' .. n[0]"),
              "5 true 5");
    remove(path.c_str());
}
