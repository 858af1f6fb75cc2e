// --verify renders into a 1280x720 target of its own: its report is the same
// whatever the window's size and whether the asset caches are cold or warm,
// and a screenshot is the same bytes in every run. The frames go through the
// real pipeline (the embedded scripts and shaders) with a lit, shadowed
// scene under an environment map, so every pass contributes to the hashes.
#include <gtest/gtest.h>

#include "support/quiet_regex.h"  // std::regex
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"
#include "offline_fixture.h"

namespace {

const std::string kDevPlayer = built_program("nivra_devrel");

// Four still scenes of the same set, two frames each, each seen from its own
// camera: a cube on a floor under a sky with a sun and one point light.
bool write_still_demo(const std::string& path) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = 8;
    d.meshes.push_back(dw_mesh_cube());
    const int ew = 32, eh = 16;
    std::vector<float> sky(size_t(ew) * eh * 3);
    for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew * 3; ++x) sky[size_t(y) * ew * 3 + x] = y < eh / 2 ? 1.5f : 0.3f;
    DwEnv env;
    if (!dw_avif_encode_env(sky.data(), ew, eh, &env.image)) return false;
    d.envs = {env};
    for (int i = 0; i < 4; ++i) {
        DwScene& s = dw_add_scene(&d, ("still" + std::to_string(i)).c_str());
        s.frame_start = 0;
        s.frame_end = 1;
        const float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        s.camera.keys = {dw_key(0, -0.5f * i, 0.0f, -0.5f * i, rot)};
        DwObject cube = dw_object(0);
        cube.track.keys = {dw_key(0, 0, 0, -5)};
        s.objects.push_back(cube);
        DwObject floor = dw_object(0);
        const float flat[3] = {6, 0.2f, 6};
        floor.track.keys = {dw_key(0, 0, -2, -6, nullptr, flat)};
        s.objects.push_back(floor);
        DwLight l;
        l.track.keys = {dw_key(0, 2.0f, 2, -3)};
        l.colors = {{20, 18, 15}};
        s.lights.push_back(l);
        s.has_env = true;
        s.env.env_light = 0;
        s.env.sun_dir[0] = 0.3f;
        s.env.sun_dir[1] = 0.2f;
        s.env.sun_dir[2] = -0.93f;
        s.env.sun_color[0] = s.env.sun_color[1] = s.env.sun_color[2] = 1.0f;
        d.strips.push_back({i, 1, 2 * i, 2 * i + 2, 0});
    }
    return dw_write_file(d, path.c_str());
}

// What the verification reports of the pictures: every hash printed and the
// closing count line ("" when the report is missing).
std::string verify_report(const std::string& out) {
    const size_t from = out.find("\n[verify] Rendering");
    const size_t end = out.find(" static (identical to prev)\n", from);
    if (from == std::string::npos || end == std::string::npos) return "";
    std::string report;
    const std::regex hash("hash=[0-9a-f]{8}");
    const std::string body = out.substr(from, end - from);
    for (std::sregex_iterator it(body.begin(), body.end(), hash), stop; it != stop; ++it)
        report += it->str() + "\n";
    report += body.substr(body.rfind("[verify] "));
    return report;
}

}  // namespace

TEST(OfflineVerify, SameReportAtEveryWindowSizeWithColdAndWarmCaches) {
    ScratchDir dir;
    ASSERT_TRUE(write_still_demo(dir.at("shade.demo")));
    // The first run fills the asset caches beside the demo, the others use them.
    const char* const sizes[] = {"320x180", "640x360", "320x180"};
    std::string first_report;
    std::vector<uint8_t> first_shot;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(std::string("run ") + std::to_string(run) + " at " + sizes[run]);
        const std::string shot = std::string("s").append(std::to_string(run)).append(".png");
        const ProcessResult r = run_in(dir.path(), kDevPlayer,
                                       std::string("-w --res ") + sizes[run] +
                                           " --verify --pause --frame 5 --screenshot " + shot +
                                           " shade.demo");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string report = verify_report(r.out);
        ASSERT_NE(report, "") << r.out;
        EXPECT_NE(report.find("[verify] 8 frames rendered, "), std::string::npos) << report;
        std::vector<uint8_t> png;
        ASSERT_TRUE(read_bytes(dir.at(shot), &png));
        if (run == 0) {
            first_report = report;
            first_shot = png;
        } else {
            EXPECT_EQ(report, first_report);
        }
        // Screenshots of the same size are the same bytes, caches cold or warm.
        if (run == 2) {
            EXPECT_TRUE(png == first_shot) << "screenshots of runs 0 and 2 differ";
        }
    }
}
