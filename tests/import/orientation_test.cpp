// A scene built in Blender's Z-up world and exported Y-up plays standing
// upright: imported, loaded onto the GPU and rendered by the player's scripts,
// the red pillar rises where Blender's camera sees it rise and the green box
// stands to its right. The pixels are checked at points projected here
// through Blender's own camera.
#include <gtest/gtest.h>

#include <cmath>

#include "import_fixture.h"
#include "render/render_harness.h"
#include "scenes.h"

namespace {

// Pixel of a Blender world point seen by the scene's camera: at (0, -10, 1.5)
// looking along +Y, +Z up, +X right, vertical field of view 0.6.
void project(double x, double y, double z, int* px, int* py) {
    const double depth = y + 10.0, h = std::tan(0.3), aspect = double(render_test::WIN_W) / render_test::WIN_H;
    const double nx = x / (depth * h * aspect), ny = (z - 1.5) / (depth * h);
    *px = int(std::floor((nx + 1) * 0.5 * render_test::WIN_W));
    *py = int(std::floor((ny + 1) * 0.5 * render_test::WIN_H));  // bottom row first
}

enum Hue { BACKGROUND, RED, GREEN };

Hue hue_at(const render_test::Frame& f, int x, int y) {
    int r = f.at(x, y, 0), g = f.at(x, y, 1), b = f.at(x, y, 2);
    if (r > 40 && r > 2 * g && r > 2 * b) return RED;
    if (g > 40 && g > 2 * r && g > 2 * b) return GREEN;
    return BACKGROUND;
}

TEST(ImportPlays, BlenderSceneStandsUprightInThePlayer) {
    ASSERT_TRUE(render_test::ready()) << "no GL context";
    std::string dir = import_temp_dir();
    blender_pillar_scene().write_glb(dir + "/blender.glb");
    ProcessResult r = run_import(dir + "/blender.glb -o " + dir + "/blender.demo --fps 24");
    ASSERT_EQ(r.status, 0) << r.err;
    render_test::LoadedDemo demo(dir + "/blender.demo");
    ASSERT_TRUE(demo.ok());
    render_test::Frame f;
    ASSERT_TRUE(render_test::render(0.0f, &f));
    render_test::save_still(f, "import_blender_upright");

    // Points on the front faces (Blender y = -0.5), and around them.
    const struct {
        double x, y, z;
        Hue want;
        const char* what;
    } points[] = {
        {0, -0.5, 0.4, RED, "pillar foot"},
        {0, -0.5, 1.5, RED, "pillar middle"},
        {0, -0.5, 2.6, RED, "pillar top"},
        {0, -0.5, 3.6, BACKGROUND, "above the pillar"},
        {1.5, -0.5, 1.5, BACKGROUND, "between pillar and box"},
        {2.5, -0.5, 0.5, GREEN, "box, right of the pillar"},
        {-2.5, -0.5, 0.5, BACKGROUND, "mirror image of the box"},
        {2.5, -0.5, 1.6, BACKGROUND, "above the box"},
    };
    for (const auto& p : points) {
        int x, y;
        project(p.x, p.y, p.z, &x, &y);
        ASSERT_TRUE(x >= 0 && x < render_test::WIN_W && y >= 0 && y < render_test::WIN_H) << p.what;
        EXPECT_EQ(hue_at(f, x, y), p.want) << p.what << " at pixel " << x << "," << y << ": " << f.at(x, y, 0) << " "
                                           << f.at(x, y, 1) << " " << f.at(x, y, 2);
    }
}

}  // namespace
