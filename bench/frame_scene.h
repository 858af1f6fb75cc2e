// The frame-driver benchmarks' scene: 4096 moving meshes of 64 distinct
// cubes, point lights, a sky with a sun (bench_frame_driver, bench_frame_cpu).
#pragma once

#include <vector>

#include "demowriter/demo_writer.h"

namespace frame_scene {

constexpr int kMeshes = 4096;
constexpr int kGroups = 64;
constexpr int kKeys = 16;
constexpr int kFrames = 3 * kKeys;

// 64 pool cubes of slightly different sizes (64 vertex arrays); draw i uses
// cube i mod 64, the worst order for grouping. The draws form a 64 x 64 grid
// in front of the camera, each moving along its own keyed path, plus
// `lights` point lights (up to 8) and an environment with a sun for the full
// pipeline.
inline DwDemo bench_demo(int lights) {
    DwDemo d;
    d.fps = 24.0f;
    d.frame_start = 0;
    d.frame_end = kFrames;
    for (int g = 0; g < kGroups; ++g) {
        DwMesh m;
        m.geoms.push_back(dw_geom_cube(0.2f + 0.001f * float(g)));
        d.meshes.push_back(m);
    }
    DwScene& s = dw_add_scene(&d, "grid");
    s.frame_end = kFrames;
    float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.camera.keys = {dw_key_from_matrix(0, id)};
    s.fov = 1.2f;
    for (int i = 0; i < kMeshes; ++i) {
        DwObject o = dw_object(uint32_t(i % kGroups));
        const float x = float(i % 64) - 31.5f, y = float(i / 64) - 31.5f;
        for (int k = 0; k < kKeys; ++k) {
            const float wobble = 0.05f * float((i + k) % 7);
            o.track.keys.push_back(dw_key(3 * k, x * 0.9f + wobble, y * 0.5f, -60.0f - wobble));
        }
        s.objects.push_back(o);
    }
    for (int l = 0; l < lights && l < 8; ++l) {
        DwLight light;
        // Two as they always were, then more along the grid's top and bottom.
        const float x = l < 2 ? (l ? -10.0f : 10.0f) : -24.0f + 16.0f * float((l - 2) % 3);
        light.track.keys = {dw_key(0, x, l < 2 ? 5.0f : (l < 5 ? 12.0f : -12.0f), -40)};
        light.colors = {{400, 380, 360}};
        s.lights.push_back(light);
    }
    const int ew = 64, eh = 32;
    std::vector<float> sky(size_t(ew) * eh * 3, 0.6f);
    DwEnv env;
    dw_avif_encode_env(sky.data(), ew, eh, &env.image);
    d.envs = {env};
    s.has_env = true;
    s.env.env_bg = 0;
    s.env.env_light = 0;
    s.env.sun_dir[2] = -1.0f;
    s.env.sun_color[0] = s.env.sun_color[1] = s.env.sun_color[2] = 1.0f;
    d.strips = {{0, 1, 0, kFrames, 0}};
    return d;
}

}  // namespace frame_scene
