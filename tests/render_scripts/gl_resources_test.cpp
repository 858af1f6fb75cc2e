// The gl module: shader directory and program compilation with their
// messages, the occlusion kernel, size-dependent targets and the error drain.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <string>

#include "render_scripts/render_fixture.h"
#include "scripting/scripting.h"

namespace {

// Checks the scripts' gl module from C++: Lua expressions are evaluated in the script state and
// compared with values worked out here, and the module's messages are read from captured stdout
// and stderr. The first three tests run on the state that rs_scripts() provides. The last three
// start their own, either from the embedded copies or through start_from() on a private pipeline
// copy that they have damaged, and drop it at the end with rs_forget_scripts(). The names in this
// list are keys of gl.shaders, and the embedded start must give each of them a program.
const char* const kPrograms[] = {"mesh", "mesh_tess", "env", "shadow", "depth", "vsm", "vsm_blur",
                                 "ssao", "ssao_blur", "motion_blur", "taau", "tonemap", "loader"};

// Integer hash of the occlusion kernel, as the formula states it.
double kernel_hash(uint32_t s) {
    // Unsigned 32-bit arithmetic is part of the formula, since the products wrap modulo 2^32. Seed
    // 0 goes 61, 549, 519, 0xC0A8C83B, 0xC0A9496A; without the top bit that is 1084836202, and
    // divided by 2^31 - 1 it gives 0.505166.
    s = (s ^ 61u) ^ (s >> 16);
    s = s * 9u;
    s = s ^ (s >> 4);
    s = s * 0x27d4eb2du;
    s = s ^ (s >> 15);
    // Dropping the top bit leaves 0 to 2^31 - 1, so the result lies in [0, 1] with both ends
    // possible.
    return double(s & 0x7FFFFFFFu) / double(0x7FFFFFFF);
}

// The two start stages are kept apart so that a test can tell a script state that never started
// from a GL initialisation that failed.
struct StartResult {
    bool vm = false, gl = false;
    std::string out, err;
};

// Forgets the running scripts, then starts new ones from script_dir with both streams captured.
// Both captures are ended before returning, as googletest allows one capture per stream at a time.
StartResult start_from(const std::string& script_dir) {
    StartResult r;
    rs_forget_scripts();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.vm = scripting_init_vm(script_dir.c_str());
    // GL initialisation is tried only once the script state exists; otherwise gl stays false.
    r.gl = r.vm && scripting_init_gl();
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

TEST(GlResources, OcclusionKernelFromTheHash) {
    ASSERT_TRUE(rs_scripts());
    // A Lua global, because the expressions evaluated below are separate chunks and could not see
    // a local.
    ASSERT_EQ(rs_run("gl = require('gl')"), "");
    EXPECT_NEAR(rs_num("gl.hash(0)"), 0.505166, 1e-6);
    EXPECT_NEAR(rs_num("gl.hash(1)"), 0.309148, 1e-6);
    // Seeds above 2^31 and products beyond 2^53 would expose signed shifts or a multiplication
    // done in plain doubles on the Lua side.
    for (uint32_t seed : {2u, 71u, 100u, 305u, 4000000000u}) {
        EXPECT_NEAR(rs_num("gl.hash(" + std::to_string(seed) + ")"), kernel_hash(seed), 1e-12) << seed;
    }
    EXPECT_NEAR(rs_num("gl.res.ssao_kernel[0]"), 0.00157, 1e-5);
    EXPECT_NEAR(rs_num("gl.res.ssao_kernel[1]"), -0.05786, 1e-5);
    EXPECT_NEAR(rs_num("gl.res.ssao_kernel[2]"), 0.08346, 1e-5);
    for (int i = 0; i < 24; ++i) {
        // The bracket is left open so that the same prefix serves x, y and z: for i = 2 it is
        // closed as [6], [6 + 1] and [6 + 2].
        const std::string k = "gl.res.ssao_kernel[" + std::to_string(3 * i);
        const double x = rs_num(k + "]"), y = rs_num(k + " + 1]"), z = rs_num(k + " + 2]");
        // Lengths grow with the square of s, which crowds samples near the origin: 0.1015625 for i
        // = 0, 0.325 for i = 11 and 1.0 for i = 23.
        const double s = (i + 1) / 24.0;
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 0.1 + 0.9 * s * s, 1e-6) << i;
        EXPECT_GE(z, 0.0) << i;  // a hemisphere around +Z
    }
    EXPECT_NEAR(0.1 + 0.9 / 576.0, 0.1015625, 1e-12);
}

// Same size: no texture, renderbuffer or framebuffer is made (the next name
// GL hands out follows the one taken just before). A new size keeps names.
TEST(GlResources, EnsureSizeCreatesOncePerTarget) {
    ASSERT_TRUE(rs_scripts());
    ASSERT_EQ(rs_run("gl = require('gl'); gl.hdr_ensure_size(64, 32)\n"
                     "names = function() local r = gl.res return table.concat({r.hdr_color, r.hdr_velocity,\n"
                     "  r.hdr_depth, r.hdr_fbo, r.hdr_w, r.hdr_h}, ',') end\n"
                     "first = names()"),
              "");
    GLuint before = 0, after = 0;
    // This name must stay allocated until the second one is taken, or GL could hand it out again.
    // If it is 40, the next is 41 when nothing was created in between, and 42 when one texture
    // was.
    glGenTextures(1, &before);
    ASSERT_EQ(rs_run("gl.hdr_ensure_size(64, 32)"), "");
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1) << "a texture was created by the second call";
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);
    EXPECT_EQ(rs_eval("names() == first"), "true");
    ASSERT_EQ(rs_run("gl.hdr_ensure_size(48, 40)"), "");
    const std::string moved = rs_eval("names()");
    EXPECT_EQ(moved.substr(moved.size() - 6), ",48,40");
    // gsub returns the text and the number of replacements; select(2, ...) picks the count, while
    // the comparison uses just the text. With ",48,40" and ",64,32" cut off, the four object names
    // must be equal.
    EXPECT_EQ(rs_eval("select(2, names():gsub(',%d+,%d+$', '')) == 1 and names():gsub(',%d+,%d+$', '') == first:gsub(',%d+,%d+$', '')"),
              "true");
    // A history of another size cannot be reprojected.
    ASSERT_EQ(rs_run("gl.taau_ensure_size(64, 32); gl.res.taau_first = false\n"
                     "gl.taau_ensure_size(64, 32); same = gl.res.taau_first\n"
                     "gl.taau_ensure_size(66, 32); changed = gl.res.taau_first"),
              "");
    // taau_first was cleared by hand, so it stays false unless a call sets it: the repeated 64x32
    // must leave it alone, and 66x32 must set it again.
    EXPECT_EQ(rs_eval("same"), "false");
    EXPECT_EQ(rs_eval("changed"), "true");
    EXPECT_EQ(rs_eval("gl.check_error('ensure')"), "0");
}

TEST(GlResources, ErrorDrainPrintsEachPendingError) {
    ASSERT_TRUE(rs_scripts());
    // GL error flags outlive the test that raised them, so any left over are drained before the
    // counting starts.
    ASSERT_EQ(rs_run("gl = require('gl'); gl.check_error('flush')"), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rs_eval("gl.check_error('quiet')"), "0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    glEnable(0xFFFF);  // a real GL error
    testing::internal::CaptureStdout();
    // Without a label the message shows "?", and the return value is the error code itself, not a
    // count.
    EXPECT_EQ(rs_eval("gl.check_error()"), std::to_string(GL_INVALID_ENUM));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gl] ?: INVALID_ENUM (0x0500)\n");

    // Mesa keeps one error at a time; two pending codes come from a stand-in
    // for the error query.
    ASSERT_EQ(rs_run("src = gl.error_source; real = src.read\n"
                     "local q = {0x0502, 0x0777, 0}; local k = 0\n"
                     "src.read = function() k = k + 1 return q[k] end"),
              "");
    // The final 0 in the queue means no error and ends the drain. Both codes are printed, the
    // unlisted one as UNKNOWN, but the first is what the call returns.
    testing::internal::CaptureStdout();
    const std::string first = rs_eval("gl.check_error('two')");
    const std::string out = testing::internal::GetCapturedStdout();
    // The real query goes back before the results are compared, as later tests may share this
    // script state.
    ASSERT_EQ(rs_run("src.read = real"), "");
    EXPECT_EQ(first, std::to_string(GL_INVALID_OPERATION));
    EXPECT_EQ(out, "[gl] two: INVALID_OPERATION (0x0502)\n[gl] two: UNKNOWN (0x0777)\n");
}

// Without a script directory and with no shaders on disk every program comes
// from the embedded copies under "shaders".
TEST(GlResources, EmbeddedShadersWithoutAShaderDirectory) {
    ASSERT_TRUE(rs_window());
    ScratchDir dir;
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The working directory becomes an empty one, so a search relative to it finds no shaders.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    rs_forget_scripts();
    testing::internal::CaptureStdout();
    const bool vm = scripting_init_vm_embedded();
    const bool ok = vm && scripting_init_gl();
    const std::string out = testing::internal::GetCapturedStdout();
    // Restored ahead of the other assertions: a failing ASSERT leaves the test at once, and the
    // process would stay in the scratch directory for the tests that follow.
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("[gl] Shaders: the embedded copies (no shader directory on disk)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[gl] Shader dir:"), std::string::npos) << out;
    EXPECT_EQ(rs_eval("NIVRA_SCRIPT_DIR"), "nil");
    for (const char* p : kPrograms) {
        EXPECT_NE(rs_eval(std::string("require('gl').shaders.") + p), "0") << p;
    }
    // 0x8CD5 is GL_FRAMEBUFFER_COMPLETE.
    EXPECT_NE(out.find("Point shadows: OK (FBO status 0x8CD5)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VSM shadow: OK (FBO 0x8CD5)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SSAO: OK\n"), std::string::npos) << out;
    rs_forget_scripts();
}

// An optional program whose source is missing turns its pass off; frames
// still render without GL errors.
TEST(GlResources, MissingOptionalShaderTurnsItsPassOff) {
    ASSERT_TRUE(rs_window());
    ScratchDir dir;
    rs_copy_pipeline(dir);
    ASSERT_EQ(remove((dir.path() + "/shaders/ssao.frag").c_str()), 0);
    const StartResult r = start_from(dir.path() + "/scripts");
    ASSERT_TRUE(r.gl) << r.out << r.err;
    // The module appends "/../shaders" to the script directory and prints the path unresolved, so
    // the expected text must keep the "..".
    const std::string shader_dir = dir.path() + "/scripts/../shaders";
    EXPECT_NE(r.out.find("[gl] Shader dir: " + shader_dir + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[gl] Missing: " + shader_dir + "/ssao.frag\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SSAO: DISABLED\n"), std::string::npos) << r.out;
    EXPECT_EQ(rs_eval("require('gl').shaders.ssao"), "0");
    EXPECT_EQ(rs_eval("require('gl').res.ssao_ok"), "false");
    // Only the program with the missing source is lost; its blur companion still compiles, so
    // ssao_ok is what tells whether the pass can run.
    EXPECT_NE(rs_eval("require('gl').shaders.ssao_blur"), "0");
    {
        // The block ends the demo's lifetime before the scripts are forgotten.
        LoadedDemo demo(rs_cube_demo());
        ASSERT_TRUE(demo.ok());
        ASSERT_EQ(rs_run("require('gl').check_error('before')"), "");
        ASSERT_TRUE(rs_render(10.0f, 160, 90));
        EXPECT_EQ(rs_eval("require('gl').check_error('frame')"), "0");
        EXPECT_EQ(rs_eval("require('gl').res.depth_fbo"), "0");  // the pre-pass never ran
        EXPECT_GT(rs_pixel(80, 45)[0], 100);
    }
    rs_forget_scripts();
}

// A missing or failing essential program stops GL initialisation with one
// line naming it and the shader directory.
TEST(GlResources, EssentialShaderFailureStopsStartup) {
    ASSERT_TRUE(rs_window());
    struct Case {
        const char* file;
        const char* text;  // nullptr: remove the file
        std::vector<std::string> names;
    } cases[] = {
        {"taau.frag", "#version 330 core\nthis is not glsl\n", {"taau"}},
        {"tonemap.frag", nullptr, {"tonemap"}},
        {"env.vert", nullptr, {"env"}},
        {"depth.frag", "#version 410 core\nvoid main() { undefined_call(); }\n", {"depth"}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage from adding up, so the error line names
        // exactly one program.
        ScratchDir dir;
        rs_copy_pipeline(dir);
        const std::string path = dir.path() + "/shaders/" + c.file;
        if (c.text) {
            dir.write(std::string("shaders/") + c.file, c.text);
        } else {
            ASSERT_EQ(remove(path.c_str()), 0);
        }
        const StartResult r = start_from(dir.path() + "/scripts");
        // The script state itself must start; only the GL stage may fail.
        EXPECT_TRUE(r.vm) << c.file;
        EXPECT_FALSE(r.gl) << c.file;
        // This summary goes to stderr, while the compile or missing-file detail checked below is
        // printed to stdout.
        const std::string line = "[lua] init_gl() error: [gl] essential shaders failed to compile: " +
                                 c.names[0] + " (shader dir: " + dir.path() + "/scripts/../shaders)\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << c.file << "\n" << r.err;
        if (c.text) {
            EXPECT_NE(r.out.find("[gl] Shader compile failed: "), std::string::npos) << r.out;
        } else {
            const std::string missing = dir.path() + "/scripts/../shaders/" + c.file;
            EXPECT_NE(r.out.find("[gl] Missing: " + missing + "\n"), std::string::npos) << r.out;
        }
    }
    // Two failures are both named.
    ScratchDir dir;
    rs_copy_pipeline(dir);
    ASSERT_EQ(remove((dir.path() + "/shaders/loader.frag").c_str()), 0);
    ASSERT_EQ(remove((dir.path() + "/shaders/taau.frag").c_str()), 0);
    const StartResult r = start_from(dir.path() + "/scripts");
    EXPECT_FALSE(r.gl);
    // Either order is accepted. The "(" straight after the second name makes sure that no third
    // program is listed.
    EXPECT_TRUE(r.err.find("essential shaders failed to compile: loader, taau (") != std::string::npos ||
                r.err.find("essential shaders failed to compile: taau, loader (") != std::string::npos)
        << r.err;
    rs_forget_scripts();
}
