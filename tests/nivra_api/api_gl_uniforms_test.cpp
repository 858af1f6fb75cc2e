// The uniform wrappers' value cache: what a program holds after each wrapper
// call is what the call asked for, whether it reached GL or the cache knew
// the value was set; array calls, program switches, relinks and the host's
// entries into the scripts make the next call reach GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "nivra_api/api_gl.h"
#include "nivra_api/nivra_api.h"
#include "support/window_suite.h"

namespace {

const char* kVert =
    "#version 330 core\nlayout(location = 0) in vec3 p;\nuniform mat4 m;\n"
    "void main() { gl_Position = m[3] + vec4(p, 1.0); }\n";
const char* kFrag =
    "#version 330 core\nuniform float f;\nuniform int i;\nuniform vec2 v2;\nuniform vec3 v3;\n"
    "uniform vec4 v4;\nuniform float arr[3];\nuniform float many[300];\nout vec4 o;\n"
    "void main() { o = vec4(f + float(i) + v2.x + v3.y + v4.z + arr[0] + arr[1] + arr[2] +\n"
    "                       many[int(gl_FragCoord.x) % 300]); }\n";

class ApiGlUniforms : public WindowSuite {
protected:
    void SetUp() override {
        nivra_gl_state_forget();
        prog = nivra_shader_compile(kVert, kFrag);
        ASSERT_NE(prog, 0u);
        nivra_gl_use_program(prog);
    }
    void TearDown() override {
        nivra_gl_use_program(0);
        nivra_shader_delete(prog);
    }
    int loc(const char* name) const { return nivra_gl_get_uniform_loc(prog, name); }
    float getf(const char* name, int k = 0) const {
        float v[16] = {};
        glGetUniformfv(prog, loc(name), v);
        return v[k];
    }
    int geti(const char* name) const {
        GLint v = 0;
        glGetUniformiv(prog, loc(name), &v);
        return v;
    }
    unsigned prog = 0;
};

}  // namespace

// Each kind of value, set, changed, set again and set back, is what the
// program holds every time.
TEST_F(ApiGlUniforms, EveryValueReachesTheProgram) {
    for (int round = 0; round < 2; ++round) {
        for (float x : {1.5f, 2.5f, 2.5f, 1.5f, -0.0f, 0.0f}) {
            nivra_gl_uniform1f(loc("f"), x);
            EXPECT_EQ(getf("f"), x);
            nivra_gl_uniform2f(loc("v2"), x, 7);
            EXPECT_EQ(getf("v2"), x);
            nivra_gl_uniform3f(loc("v3"), 0, x, 0);
            EXPECT_EQ(getf("v3", 1), x);
            const float v3[3] = {1, x + 1, 3};
            nivra_gl_uniform3fv(loc("v3"), v3);
            EXPECT_EQ(getf("v3", 1), x + 1);
            nivra_gl_uniform4f(loc("v4"), 0, 0, x, 0);
            EXPECT_EQ(getf("v4", 2), x);
            const float v4[4] = {0, 0, x * 2, 0};
            nivra_gl_uniform4fv(loc("v4"), v4);
            EXPECT_EQ(getf("v4", 2), x * 2);
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
            nivra_gl_uniform_matrix4fv(loc("m"), m);
            EXPECT_EQ(getf("m", 12), x);
        }
        for (int v : {3, 4, 4, 3}) {
            nivra_gl_uniform1i(loc("i"), v);
            EXPECT_EQ(geti("i"), v);
        }
        nivra_gl_state_forget();
        nivra_gl_use_program(prog);
    }
}

// A value the program holds makes no GL call (a value changed behind the
// wrappers stays as it is), until an array call covers its location, the
// cache is forgotten, or another program's value is set on this one.
TEST_F(ApiGlUniforms, KnownValuesAreSkippedUntilForgotten) {
    nivra_gl_uniform1f(loc("f"), 2);
    glUniform1f(loc("f"), 9);  // behind the wrappers
    nivra_gl_uniform1f(loc("f"), 2);
    EXPECT_EQ(getf("f"), 9);  // skipped: the cache holds 2
    nivra_gl_state_forget();
    nivra_gl_use_program(prog);
    nivra_gl_uniform1f(loc("f"), 2);
    EXPECT_EQ(getf("f"), 2);

    // An array sets its elements' locations: none is known afterwards.
    const int a1 = loc("arr[1]");
    ASSERT_GE(a1, 0);
    nivra_gl_uniform1f(a1, 5);
    const float arr[3] = {1, 2, 3};
    nivra_gl_uniform1fv(loc("arr"), 3, arr);
    EXPECT_EQ(getf("arr[1]"), 2);
    nivra_gl_uniform1f(a1, 5);
    EXPECT_EQ(getf("arr[1]"), 5);

    // Past the locations the cache keeps, every call reaches GL.
    const int last = loc("many[299]");
    ASSERT_GE(last, 299);
    nivra_gl_uniform1f(last, 3);
    glUniform1f(last, 8);
    nivra_gl_uniform1f(last, 3);
    EXPECT_EQ(getf("many[299]"), 3);

    // A float and an int of the same bits are different values.
    nivra_gl_uniform1f(loc("f"), 0);
    nivra_gl_uniform1i(loc("i"), 0);
    EXPECT_EQ(getf("f"), 0);
    EXPECT_EQ(geti("i"), 0);
}

// Values are per program: the same location of two programs holds its own,
// and a program linked after one is deleted starts with none known.
TEST_F(ApiGlUniforms, ValuesBelongToTheirProgram) {
    const unsigned other = nivra_shader_compile(kVert, kFrag);
    ASSERT_NE(other, 0u);
    ASSERT_EQ(nivra_gl_get_uniform_loc(other, "f"), loc("f"));
    nivra_gl_uniform1f(loc("f"), 4);
    nivra_gl_use_program(other);
    nivra_gl_uniform1f(loc("f"), 6);
    nivra_gl_use_program(prog);
    nivra_gl_uniform1f(loc("f"), 6);
    EXPECT_EQ(getf("f"), 6);
    nivra_gl_use_program(other);
    nivra_gl_uniform1f(loc("f"), 4);
    GLfloat got = 0;
    glGetUniformfv(other, loc("f"), &got);
    EXPECT_EQ(got, 4);

    // A program linked after a deletion (GL may hand the name out again)
    // must really receive the value the deleted one held.
    nivra_gl_use_program(0);
    nivra_shader_delete(other);
    const unsigned again = nivra_shader_compile(kVert, kFrag);
    ASSERT_NE(again, 0u);
    nivra_gl_use_program(again);
    nivra_gl_uniform1f(loc("f"), 4);
    glGetUniformfv(again, loc("f"), &got);
    EXPECT_EQ(got, 4);
    nivra_gl_use_program(0);
    nivra_shader_delete(again);
    nivra_gl_use_program(prog);
}
