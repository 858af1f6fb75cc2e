// The development loop on a real window: script and demo reloads leave the
// same GL objects alive and the memory flat, and a broken shader or script
// keeps the last picture on screen with the failing file and line shown.
#include <GL/glew.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <malloc.h>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"
#include "render_scripts/render_fixture.h"
#include "scene_load/demo_load.h"
#include "support/file_time.h"
#include "scripting/scripting.h"

namespace {

const int W = 160, H = 90;

// AddressSanitizer holds freed memory back in its quarantine (256 MB by
// default), so resident memory says nothing about growth in that build; the
// live objects are still counted there.
#ifdef __SANITIZE_ADDRESS__
const double kGrowthLimitMb = 1e9;
#else
const double kGrowthLimitMb = 20.0;
#endif

// Resident memory in MB. Garbage the script state has not collected yet and
// freed heap the allocator keeps for reuse go first: both move up and down
// with every load and are not growth.
double resident_mb(void) {
    rs_run("collectgarbage()");
    malloc_trim(0);
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// "kind=count ..." of the GL objects the scripts hold, sorted by kind.
std::string live_counts(void) {
    return rs_eval("(function() local t = {} for k, v in pairs(require('gl').live()) do "
                   "t[#t + 1] = k .. '=' .. #v end table.sort(t) return table.concat(t, ' ') end)()");
}

std::vector<GLuint> live_names(const char* kind) {
    std::stringstream ss(rs_eval(std::string("table.concat(require('gl').live().") + kind + ", ' ')"));
    std::vector<GLuint> names;
    GLuint n = 0;
    while (ss >> n) names.push_back(n);
    return names;
}

// Starts the scripts from a private copy of the pipeline, output swallowed.
bool start_copy(const ScratchDir& dir) {
    rs_forget_scripts();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = scripting_init_vm((dir.path() + "/scripts").c_str()) && scripting_init_gl();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return ok;
}

struct Captured {
    std::string out, err;
};

Captured check_reload(void) {
    Captured c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scripting_check_reload();
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

DwDemo scenes_demo(int scenes) {
    DwDemo d = rs_cube_demo();
    for (int i = 1; i < scenes; ++i) d.scenes.push_back(d.scenes[0]);
    return d;
}

// One frame with its output swallowed (the profiler and the first-frame
// lines print).
void render_quietly(void) {
    testing::internal::CaptureStdout();
    rs_render(10.0f, W, H);
    testing::internal::GetCapturedStdout();
}

std::vector<int> centre(void) { return rs_pixel(W / 2, H / 2); }

bool near(const std::vector<int>& a, const std::vector<int>& b) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 2) return false;
    }
    return true;
}

// The overlay's band across the top, left of its text, is dark red.
void expect_overlay(void) {
    PlayState* ps = nivra_get_play_state();
    const int dev = ps->dev_mode;
    ps->dev_mode = 1;
    scripting_post_render(W, H);
    ps->dev_mode = dev;
    const std::vector<int> band = rs_pixel(2, H - 2 * 28 - 4);
    EXPECT_GT(band[0], band[1] + 40) << band[0] << " " << band[1] << " " << band[2];
}

// Ends the test's script state, its output swallowed.
void stop_scripts(void) {
    testing::internal::CaptureStdout();
    scripting_shutdown();
    testing::internal::GetCapturedStdout();
    rs_forget_scripts();
}

// The path of shaders/<name> as the scripts read it (the shader directory
// beside theirs).
std::string shader_path(const ScratchDir& dir, const std::string& name) {
    return dir.path() + "/scripts/../shaders/" + name;
}

// Puts "this is not glsl;" in as line 2 of shaders/<name>, marks the file
// changed and runs the reload check; returns the good text.
std::string break_shader(const ScratchDir& dir, const std::string& name) {
    const std::string path = shader_path(dir, name);
    const std::string good = read_text_file(path);
    const size_t second_line = good.find('\n') + 1;
    dir.write("shaders/" + name, good.substr(0, second_line) + "this is not glsl;\n" + good.substr(second_line));
    test_bump_mtime(path, 2);
    const Captured c = check_reload();
    // Compiled again in place: the scripts do not reload.
    EXPECT_NE(c.out.find("[lua] " + path + " changed\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("[gl] " + path + ":2: error"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("reloading"), std::string::npos) << c.out;
    // The screen names the file and the line.
    EXPECT_EQ(rs_eval("require('hud').error_line(require('gl').first_error()):match('^" + name + ":2: ') ~= nil"),
              "true")
        << rs_eval("require('gl').first_error()");
    return good;
}

// Writes the good text back and runs the reload check: no error is left.
void mend_shader(const ScratchDir& dir, const std::string& name, const std::string& good) {
    dir.write("shaders/" + name, good);
    test_bump_mtime(shader_path(dir, name), 4);
    const Captured c = check_reload();
    EXPECT_EQ(rs_eval("require('gl').first_error()"), "nil") << c.out;
}

}  // namespace

// Each test runs a copy of the pipeline from a private directory, so that it
// can edit the scripts and shaders.
class DevReload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rs_window());
        rs_copy_pipeline(dir);
        ASSERT_TRUE(start_copy(dir));
    }
    // Loads the cube scene and renders it; its middle pixel.
    void show_cube(void) {
        cube.emplace(rs_cube_demo());
        ASSERT_TRUE(cube->ok());
        render_quietly();
        scene = centre();
    }
    ScratchDir dir;
    std::optional<LoadedDemo> cube;
    std::vector<int> scene;
};

TEST_F(DevReload, ReloadsLeaveTheSameObjectsAlive) {
    const std::string main = dir.path() + "/scripts/main.lua";
    const std::string path = dir.path() + "/show.demo";
    ASSERT_TRUE(dw_write_file(scenes_demo(1), path.c_str()));
    Demo* demo = demo_alloc();
    ASSERT_TRUE(demo_load(demo, path.c_str()));
    testing::internal::CaptureStdout();
    scripting_bind_demo(demo);
    testing::internal::GetCapturedStdout();
    render_quietly();
    const std::string counts = live_counts();
    EXPECT_NE(counts.find("program=17"), std::string::npos) << counts;
    const std::vector<GLuint> first_textures = live_names("texture");
    ASSERT_FALSE(first_textures.empty());

    // One reload first, so the allocator's high-water mark is reached.
    test_bump_mtime(main, 1);
    check_reload();
    render_quietly();
    const double before = resident_mb();
    for (int i = 0; i < 30; ++i) {
        test_bump_mtime(main, 1);
        const Captured c = check_reload();
        ASSERT_NE(c.out.find("[lua] Loaded "), std::string::npos) << c.out << c.err;
        render_quietly();
        ASSERT_EQ(live_counts(), counts) << "after script reload " << i;
    }
    const double after_scripts = resident_mb();
    printf("resident memory before and after 30 script reloads: %.1f MB -> %.1f MB\n", before,
           after_scripts);
    EXPECT_LE(after_scripts - before, kGrowthLimitMb);
    for (GLuint t : first_textures) EXPECT_FALSE(glIsTexture(t)) << t;

    // Demo reloads that change the scene count: on_update initialises again.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(dw_write_file(scenes_demo(2 - i % 2), path.c_str()));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(demo_check_reload(demo, nullptr));
        scripting_update(10.0f, 0.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(out.find("[lua] Demo data changed"), std::string::npos) << out;
        render_quietly();
        ASSERT_EQ(live_counts(), counts) << "after demo reload " << i;
    }
    const double after_demos = resident_mb();
    printf("resident memory before and after 30 demo reloads: %.1f MB -> %.1f MB\n", after_scripts,
           after_demos);
    EXPECT_LE(after_demos - after_scripts, kGrowthLimitMb);

    // Unloading releases every one of them.
    const std::vector<GLuint> last_textures = live_names("texture");
    const std::vector<GLuint> last_programs = live_names("program");
    testing::internal::CaptureStdout();
    scripting_shutdown();
    testing::internal::GetCapturedStdout();
    for (GLuint t : last_textures) EXPECT_FALSE(glIsTexture(t)) << t;
    for (GLuint p : last_programs) EXPECT_FALSE(glIsProgram(p)) << p;
    rs_forget_scripts();
    nivra_api_set_demo(nullptr);
    demo_unload(demo);
    demo_free(demo);
}

// mesh.frag broken and mended while the scripts run: the previous program
// stays, the log and the screen name the file and line.
TEST_F(DevReload, BrokenShaderKeepsThePreviousProgram) {
    ASSERT_NO_FATAL_FAILURE(show_cube());
    ASSERT_NE(scene, rs_pixel(0, 0)) << "the cube is not in the middle";
    const std::string mesh_before = rs_eval("require('gl').shaders.mesh");

    const std::string good = break_shader(dir, "mesh.frag");
    EXPECT_EQ(rs_eval("require('gl').shaders.mesh"), mesh_before);
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    expect_overlay();

    mend_shader(dir, "mesh.frag", good);
    EXPECT_NE(rs_eval("require('gl').shaders.mesh"), mesh_before);
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    stop_scripts();
}

// passes.lua broken and mended: the running scripts keep drawing the scene,
// the error names the file and line, the mend loads.
TEST_F(DevReload, BrokenModuleKeepsTheRunningScripts) {
    ASSERT_NO_FATAL_FAILURE(show_cube());

    const std::string passes = dir.path() + "/scripts/passes.lua";
    const std::string good = read_text_file(passes);
    dir.write("scripts/passes.lua", "-- edited\nlocal = 1\n" + good);
    test_bump_mtime(passes, 2);
    Captured c = check_reload();
    EXPECT_NE(c.out.find("reloading"), std::string::npos) << c.out;
    EXPECT_NE(c.err.find(passes + ":2:"), std::string::npos) << c.err;
    EXPECT_EQ(rs_eval("require('hud').error_line(nivra_script_error):match('^passes.lua:2: ') ~= nil"), "true")
        << rs_eval("nivra_script_error");
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    expect_overlay();

    // Nothing more until the next change; then it loads.
    c = check_reload();
    EXPECT_EQ(c.out + c.err, "");
    dir.write("scripts/passes.lua", good);
    test_bump_mtime(passes, 4);
    c = check_reload();
    EXPECT_NE(c.out.find("[lua] Loaded "), std::string::npos) << c.out << c.err;
    EXPECT_EQ(rs_eval("nivra_script_error"), "nil");
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    stop_scripts();
}

// The vertex inputs every mesh program includes, broken and mended: each
// program that includes the file keeps its previous build, the log and the
// screen name the included file and its line, and the mend recompiles
// exactly the programs that include it.
TEST_F(DevReload, EditedIncludeRecompilesTheProgramsThatIncludeIt) {
    ASSERT_NO_FATAL_FAILURE(show_cube());
    const char* const including[] = {"mesh", "mesh_tess", "shadow", "depth", "vsm", "mesh_velocity"};
    const char* const others[] = {"env", "tonemap", "taau", "ssao"};
    auto program = [](const char* name) { return rs_eval(std::string("require('gl').shaders.") + name); };
    std::vector<std::string> before, other_before;
    for (const char* p : including) before.push_back(program(p));
    for (const char* p : others) other_before.push_back(program(p));

    const std::string good = break_shader(dir, "mesh_inputs.glsl");
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(program(including[i]), before[i]) << including[i];
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    expect_overlay();

    mend_shader(dir, "mesh_inputs.glsl", good);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(program(including[i]), before[i]) << including[i];
    for (size_t i = 0; i < other_before.size(); ++i) EXPECT_EQ(program(others[i]), other_before[i]) << others[i];
    render_quietly();
    EXPECT_TRUE(near(centre(), scene));
    stop_scripts();
}
