// nivra-inspect --at / --scene --local on a writer-made demo: every printed
// value is checked against the animation computed here from what was written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace {

const char* kInspect = NIVRA_BINARY_DIR "/tools/inspect/nivra-inspect";

using Result = ProcessResult;

// Created on first use and kept for the whole process, since the demo written by the fixture is
// read by all its tests. The removal is left to atexit, after the last test.
std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        dir = test_make_temp_dir("inspect_at");
        // Every test writes its files here: without it none can run.
        if (dir.empty()) {
            fprintf(stderr, "FAILED: no temporary directory\n");
            exit(1);
        }
        atexit([] { test_remove_temp_dir(dir); });
    }
    return dir;
}

// Nothing is asserted here, because some callers expect a failure; they check the status
// themselves.
Result run(const std::string& args) {
    Result r = run_process(std::string(kInspect) + " " + args, false);
    return r;
}

// ---- the expected animation, computed from the written values ------------------

using M = std::vector<double>;  // 16, column-major

M ident() {
    M m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}
M trans(double x, double y, double z) {
    M m = ident();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}
// With column-major storage, elements 0 and 1 are the first column, (cos a, sin a), so a positive
// angle turns x towards y.
M rot_z(double a) {
    M m = ident();
    m[0] = cos(a), m[1] = sin(a), m[4] = -sin(a), m[5] = cos(a);
    return m;
}
// Computes a times b for column vectors, so b is applied first. mul(camera, trans(0, 0, -2))
// therefore places an object 2 units along the camera's own negative z axis, not the world's.
M mul(const M& a, const M& b) {
    M r(16, 0.0);
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
    return r;
}
// Linear between two keys, held outside them.
double lerp_keys(double f0, double v0, double f1, double v1, double f) {
    if (f <= f0) return v0;
    if (f >= f1) return v1;
    double t = (f - f0) / (f1 - f0);
    return v0 * (1 - t) + v1 * t;
}

// The state one frame should print. The light vector holds seven numbers, position, colour and
// radius in that order, and stays empty for a scene without a light. The draws must be in the
// order of the printed draw indices.
struct Expected {
    M camera;
    bool driven;
    double fov, near, far, env_bg;
    std::vector<double> light;  // position, colour, radius
    struct Draw {
        bool visible;
        M model;
        std::vector<double> color;
        std::map<std::string, double> scalars;
    };
    std::vector<Draw> draws;
};

// Scene 0: keyed camera, a light, a keyed draw with an offset and visibility,
// a camera-following draw and a driven draw with a scalar track.
Expected scene0_at(double f) {
    Expected e;
    e.driven = false;
    e.camera = trans(0, 0, lerp_keys(0, -5, 20, -15, f));
    e.fov = lerp_keys(0, 0.5, 20, 1.0, f);
    e.near = 0.2, e.far = 500;
    e.env_bg = lerp_keys(0, 0, 10, 1, f);
    // One factor drives both the position and the colour of the light, as the keys share the
    // frames 0 and 10. At frame 7.5 it is 0.75, giving position (2.5, 2, 1.5) and colour (0.25, 0,
    // 0.75).
    double lt = f <= 0 ? 0 : f >= 10 ? 1 : f / 10;
    e.light = {1 + 2 * lt, 2, 3 - 2 * lt, 1 - lt, 0, lt, 0.3};
    // Visibility is decided on the whole frame, with both ends of the range included: 15.9 becomes
    // 15 and is still visible, 16 is not, and 4.9 becomes 4 and is hidden.
    double vf = std::trunc(f);
    e.draws.push_back({vf >= 5 && vf <= 15, mul(trans(lerp_keys(0, 0, 10, 10, f), 0, 0), trans(0, 1, 0)),
                       {lerp_keys(0, 1, 10, 0, f), 0.5, lerp_keys(0, 0, 10, 1, f), 1}, {}});
    e.draws.push_back({true, mul(e.camera, trans(0, 0, -2)), {1, 1, 1, 1}, {}});
    // The driver's expression replaces the written z location of 3, while x and y keep their 1 and
    // 2. At frame 7.5 the draw stands at (1, 2, 3.75).
    e.draws.push_back({true, trans(1, 2, f * 0.5), {1, 1, 1, 1},
                       {{"Array.Count.x", lerp_keys(0, 1, 10, 3, f)}}});
    return e;
}

// Scene 1: driven camera, one draw following it.
Expected scene1_at(double f) {
    Expected e;
    e.driven = true;
    e.camera = mul(trans(0, -2 * f, 0), rot_z(f * 0.01));
    e.fov = 0.8, e.near = 0.1, e.far = 1000, e.env_bg = 1.0;
    e.draws.push_back({true, mul(e.camera, trans(0, 0, -3)), {1, 1, 1, 1}, {}});
    return e;
}

DwDemo make_demo() {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());

    DwScene& s0 = dw_add_scene(&d, "keyed");
    s0.frame_start = 0, s0.frame_end = 100;
    s0.near = 0.2f, s0.far = 500.0f;
    s0.camera.keys = {dw_key(0, 0, 0, -5), dw_key(20, 0, 0, -15)};
    s0.fov_keys = {{0, 0.5f}, {20, 1.0f}};
    s0.scalars = {{"env_bg_strength", {{0, 0.0f}, {10, 1.0f}}}};
    DwLight light;
    light.radius = 0.3f;
    light.track.keys = {dw_key(0, 1, 2, 3), dw_key(10, 3, 2, 1)};
    // Colours pair up with the track keys by position: red belongs to frame 0 and blue to frame
    // 10.
    light.colors = {{1, 0, 0}, {0, 0, 1}};
    s0.lights.push_back(light);

    DwObject a = dw_object(0);
    a.track.keys = {dw_key(0, 0, 0, 0), dw_key(10, 10, 0, 0)};
    a.vis = {{5, 15}};
    // Flag 1 applies the offset matrix to the object's own transform, while flag 2, used below,
    // applies it to the camera's. Element 13 is the y translation.
    a.matrix_flag = 1;
    a.offset_matrix[13] = 1.0f;
    a.materials[0].color_keys = {{0, {1, 0.5f, 0, 1}}, {10, {0, 0.5f, 1, 1}}};
    s0.objects.push_back(a);

    DwObject follower = dw_object(0);
    follower.matrix_flag = 2;
    follower.offset_matrix[14] = -2.0f;
    s0.objects.push_back(follower);

    DwObject driven = dw_object(0);
    driven.driver.present = true;
    driven.driver.location[0] = 1, driven.driver.location[1] = 2, driven.driver.location[2] = 3;
    driven.driver.channels = {{2, "frame*0.5"}};
    DwScalarSet set;
    // The set is stored in the scene and the object refers to it by index, so set_index has to
    // match the position in sets.
    set.tracks = {{"Array.Count.x", {{0, 1.0f}, {10, 3.0f}}}};
    s0.sets.push_back(set);
    driven.set_index = 0;
    s0.objects.push_back(driven);

    DwScene& s1 = dw_add_scene(&d, "driven");
    s1.frame_start = 0, s1.frame_end = 1000;
    s1.camera.keys = {dw_key(0, 50, 50, 50)};  // ignored: the driver wins
    s1.cam_driver.present = true;
    // Target 1 is the y location and target 5 the rotation about z, in radians; target 2 in the
    // first scene is the z location.
    s1.cam_driver.channels = {{1, "-frame*2"}, {5, "frame*0.01"}};
    DwObject cam_follower = dw_object(0);
    cam_follower.matrix_flag = 2;
    cam_follower.offset_matrix[14] = -3.0f;
    s1.objects.push_back(cam_follower);

    // Fields are scene, channel, start, end and source start. Strip 1 covers part of strip 0 on a
    // higher channel, and strip 2 ties with strip 1 on channel 2 inside its range. Frames from 100
    // on have no strip, which the last test uses.
    d.strips = {{0, 1, 0, 100, 0}, {1, 2, 50, 80, 200}, {0, 2, 60, 70, 0}};
    return d;
}

// ---- reading the printed values ---------------------------------------------------

std::vector<double> numbers_after(const std::string& line, const std::string& word, int n) {
    std::vector<double> v;
    size_t at = line.find(" " + word + " ");
    if (at == std::string::npos) return v;
    std::istringstream is(line.substr(at + word.size() + 2));
    double x;
    while (int(v.size()) < n && is >> x) v.push_back(x);
    return v;
}

// Matching lines get a space added at both ends, so numbers_after can also find the first word of
// a line.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> r;
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line))
        if (line.compare(0, prefix.size(), prefix) == 0) r.push_back(" " + line + " ");
    return r;
}

// Sizes are compared first, so a value missing from the output fails with its label instead of
// being read past the end.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// Quantised translations (16 bits over the key range) stay well within this.
const double kTol = 2e-3;

// Requires exactly one line per item, so doubled output fails as well as missing output.
// Translations span at most 10 units between keys here, and 10 / 65535 is about 0.00015, far below
// kTol. An ASSERT ends only this check, and the calling loop goes on to its next frame.
void check_scene(const std::string& out, const Expected& e, const std::string& what) {
    auto cam = lines_starting(out, "camera matrix");
    ASSERT_EQ(cam.size(), 1u) << what << out;
    expect_close(numbers_after(cam[0], "matrix", 16), e.camera, kTol, what + " camera");
    // The label has to agree with the kind of camera: a keyed camera prints a view matrix, a
    // driven one its camera-to-world matrix.
    EXPECT_EQ(lines_starting(out, e.driven ? "camera driven: camera-to-world" : "camera keyed: view").size(), 1u)
        << what;
    auto fov = lines_starting(out, "fov ");
    ASSERT_EQ(fov.size(), 1u) << what;
    expect_close(numbers_after(fov[0], "fov", 1), {e.fov}, 1e-6, what + " fov");
    expect_close(numbers_after(fov[0], "near", 1), {e.near}, 1e-6, what + " near");
    expect_close(numbers_after(fov[0], "far", 1), {e.far}, 1e-4, what + " far");
    auto env = lines_starting(out, "env_bg_strength");
    ASSERT_EQ(env.size(), 1u) << what;
    expect_close(numbers_after(env[0], "env_bg_strength", 1), {e.env_bg}, 1e-6, what + " env");

    auto lights = lines_starting(out, "light ");
    ASSERT_EQ(lights.size(), e.light.empty() ? 0u : 1u) << what;
    if (!e.light.empty()) {
        // The three parts are joined in the order of Expected::light, so one comparison covers all
        // seven numbers.
        std::vector<double> got = numbers_after(lights[0], "position", 3);
        for (double c : numbers_after(lights[0], "color", 3)) got.push_back(c);
        for (double r : numbers_after(lights[0], "radius", 1)) got.push_back(r);
        expect_close(got, e.light, kTol, what + " light");
    }

    for (size_t i = 0; i < e.draws.size(); ++i) {
        // The space after the index keeps "draw 1 " from also matching a line for draw 10.
        const std::string tag = "draw " + std::to_string(i) + " ";
        auto rows = lines_starting(out, tag + "visible");
        ASSERT_EQ(rows.size(), 1u) << what << " " << tag;
        const Expected::Draw& w = e.draws[i];
        expect_close(numbers_after(rows[0], "visible", 1), {w.visible ? 1.0 : 0.0}, 0, what + tag + "visible");
        expect_close(numbers_after(rows[0], "model", 16), w.model, kTol, what + tag + "model");
        expect_close(numbers_after(rows[0], "color", 4), w.color, 1e-6, what + tag + "color");
        for (const auto& [name, value] : w.scalars) {
            auto sc = lines_starting(out, tag + "scalar \"" + name + "\"");
            ASSERT_EQ(sc.size(), 1u) << what << tag << name;
            expect_close(numbers_after(sc[0], "\"" + name + "\"", 1), {value}, 1e-6, what + tag + name);
        }
    }
    // The index just past the last expected draw must not be printed, which catches surplus draws.
    EXPECT_TRUE(lines_starting(out, "draw " + std::to_string(e.draws.size()) + " ").empty()) << what;
}

class InspectAt : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests only read the file, so they can
    // share it and run in any order.
    static void SetUpTestSuite() {
        path_ = temp_dir() + "/anim.demo";
        ASSERT_TRUE(dw_write_file(make_demo(), path_.c_str()));
    }
    static std::string path_;
};
std::string InspectAt::path_;

}  // namespace

TEST_F(InspectAt, GlobalFramesPickTheStripAndItsLocalFrame) {
    // The local frame is the source start plus the distance from the strip's start: 60.25 in strip
    // 1 gives 200 + 10.25 = 210.25. The end is exclusive, so 79.5 still belongs to strip 1 and 80
    // falls back to strip 0.
    struct Case {
        double global;
        int strip, scene;
        double local;
    } cases[] = {
        {0.0, 0, 0, 0.0},      {12.5, 0, 0, 12.5},  {49.75, 0, 0, 49.75},
        {50.0, 1, 1, 200.0},   {60.25, 1, 1, 210.25}, {65.0, 1, 1, 215.0},  // equal channel: first listed wins
        {79.5, 1, 1, 229.5},   {80.0, 0, 0, 80.0},  {99.0, 0, 0, 99.0},
    };
    for (const Case& c : cases) {
        char args[64];
        snprintf(args, sizeof args, " --at %.9g", c.global);
        Result r = run(path_ + args);
        std::string what = "--at " + std::to_string(c.global);
        ASSERT_EQ(r.status, 0) << what << r.err;
        auto head = lines_starting(r.out, "global ");
        ASSERT_EQ(head.size(), 1u) << r.out;
        EXPECT_EQ(numbers_after(head[0], "strip", 1), std::vector<double>{double(c.strip)}) << what;
        EXPECT_EQ(numbers_after(head[0], "scene", 1), std::vector<double>{double(c.scene)}) << what;
        expect_close(numbers_after(head[0], "local", 1), {c.local}, 1e-6, what);
        check_scene(r.out, c.scene == 0 ? scene0_at(c.local) : scene1_at(c.local), what);
    }
}

TEST_F(InspectAt, SceneLocalFrames) {
    // The frames sit on the edges of the animation: before the first key, on both sides of each
    // visibility limit, between keys, and at 30, past the last camera key at 20. The fraction in
    // 157.5 shows that expressions are not evaluated on whole frames only.
    struct Case {
        int scene;
        double local;
    } cases[] = {{0, -3.0}, {0, 4.9}, {0, 5.0}, {0, 7.5}, {0, 15.9}, {0, 16.0}, {0, 30.0},
                 {1, 0.0},  {1, 3.0}, {1, 157.5}};
    for (const Case& c : cases) {
        char args[64];
        snprintf(args, sizeof args, " --scene %d --local %.9g", c.scene, c.local);
        Result r = run(path_ + args);
        ASSERT_EQ(r.status, 0) << args << r.err;
        check_scene(r.out, c.scene == 0 ? scene0_at(c.local) : scene1_at(c.local), args);
    }
}

TEST_F(InspectAt, UncoveredFramesAndBadArguments) {
    // A frame without a strip is a valid question: the tool says so, exits 0 and prints no camera.
    Result none = run(path_ + " --at 150");
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("global 150: no strip"), std::string::npos) << none.out;
    EXPECT_TRUE(lines_starting(none.out, "camera").empty());

    // The strip form and the scene form exclude each other, and --scene and --local need one
    // another. A scene index outside the demo's two scenes counts as a bad argument with status 2,
    // unlike the unreadable file below, which gives 1.
    struct Case {
        const char* args;
        int status;
    } cases[] = {
        {" --at", 2},          {" --at x", 2},          {" --at 5 --scene 0 --local 1", 2},
        {" --scene 0", 2},     {" --local 3", 2},       {" --scene 2 --local 3", 2},
        {" --scene -1 --local 3", 2},
    };
    for (const Case& c : cases) {
        Result r = run(path_ + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << r.out << r.err;
        EXPECT_FALSE(r.err.empty()) << c.args;
    }
    Result missing = run(temp_dir() + "/missing.demo --at 1");
    EXPECT_EQ(missing.status, 1);
}
