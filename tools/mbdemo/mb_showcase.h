// The motion-blur showcase: a camera panning fast across a striped sky, a
// spinning cube before a wall on a floor, in two scenes that differ only in
// the shutter position (centred, then ending at the frame). Shared by the
// showcase writer and the motion-blur benchmark.
#pragma once

#include <cmath>
#include <vector>

#include "demowriter/demo_writer.h"

namespace mb_showcase {

const int FRAMES = 60;           // per scene
const float PAN_RATE = 0.04f;    // camera yaw, radians per frame
const float SPIN_RATE = 0.3f;    // cube spin about z, radians per frame

// View matrix of a camera at p looking horizontally at yaw `yaw` (0: +y).
inline void view_at(float yaw, const float p[3], float v[16]) {
    const float f[3] = {std::sin(yaw), std::cos(yaw), 0}, r[3] = {std::cos(yaw), -std::sin(yaw), 0};
    const float u[3] = {0, 0, 1};
    for (int i = 0; i < 16; ++i) v[i] = 0;
    for (int k = 0; k < 3; ++k) {
        v[4 * k + 0] = r[k];
        v[4 * k + 1] = u[k];
        v[4 * k + 2] = -f[k];
    }
    v[12] = -(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]);
    v[13] = -(u[0] * p[0] + u[1] * p[1] + u[2] * p[2]);
    v[14] = f[0] * p[0] + f[1] * p[1] + f[2] * p[2];
    v[15] = 1;
}

// A quad of half sizes (hx, hy) in its xy plane, facing +z.
inline DwMesh quad(float hx, float hy) {
    DwMesh m;
    DwGeom g;
    const float c[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    for (const auto& p : c) {
        DwVertex v;
        v.pos[0] = p[0];
        v.pos[1] = p[1];
        g.vertices.push_back(v);
    }
    g.indices = {0, 1, 2, 0, 2, 3};
    m.geoms.push_back(g);
    return m;
}

inline DwObject coloured(uint32_t mesh, float r, float g, float b) {
    DwObject o = dw_object(mesh);
    o.materials[0].color_keys = {{0, {r, g, b, 1}}};
    o.materials[0].roughness = 0.6f;
    return o;
}

// Sky: vertical stripes every 10 degrees of longitude over a horizon
// gradient, so that a pan shows as streaks.
inline bool striped_sky(DwEnv* env) {
    const int w = 256, h = 128;
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const float up = 1.0f - float(y) / h;  // 1 at the zenith row
        for (int x = 0; x < w; ++x) {
            const bool stripe = (x * 36 / w) % 2 == 0;
            const float k = stripe ? 1.0f : 0.35f;
            float* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = k * (0.3f + 0.5f * up);
            p[1] = k * (0.45f + 0.4f * up);
            p[2] = k * (0.9f + 0.3f * up);
        }
    }
    env->sun_dir[0] = 0.3f, env->sun_dir[1] = 0.4f, env->sun_dir[2] = -0.87f;
    env->sun_color[0] = env->sun_color[1] = env->sun_color[2] = 2.0f;
    return dw_avif_encode_env(rgb.data(), w, h, &env->image);
}

inline void add_scene(DwDemo* d, const char* name, int position, int steps) {
    DwScene& s = dw_add_scene(d, name);
    s.frame_end = FRAMES;
    s.mb.enabled = 1;
    s.mb.steps = uint16_t(steps);
    s.mb.shutter = 1.0f;
    s.mb.position = uint8_t(position);
    s.mb.bleed_bias = 0.05f;
    s.mb.max_pixels = 64.0f;
    const float eye[3] = {0, -8, 1.5f};
    for (int f = 0; f <= FRAMES; ++f) {
        float v[16];
        view_at(PAN_RATE * float(f - FRAMES / 2), eye, v);
        s.camera.keys.push_back(dw_key_from_matrix(f, v));
    }
    DwObject floor = coloured(0, 0.5f, 0.45f, 0.4f);
    floor.track.keys = {dw_key(0, 0, 0, 0)};
    const float stand[4] = {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};  // +90 degrees about x
    DwObject wall = coloured(1, 0.7f, 0.25f, 0.2f);
    wall.track.keys = {dw_key(0, 0, 4, 1.5f, stand)};
    DwObject cube = coloured(2, 0.9f, 0.9f, 0.85f);
    for (int f = 0; f <= FRAMES; ++f) {
        const float a = SPIN_RATE * float(f) * 0.5f;
        const float q[4] = {0, 0, std::sin(a), std::cos(a)};
        cube.track.keys.push_back(dw_key(f, 0, 0, 1.5f, q));
    }
    s.objects = {floor, wall, cube};
    s.has_env = true;
    s.env.env_bg = 0;
    s.env.env_light = 0;
    for (int k = 0; k < 3; ++k) {
        s.env.sun_dir[k] = d->envs[0].sun_dir[k];
        s.env.sun_color[k] = d->envs[0].sun_color[k];
    }
}

// Scene 0 (frames 0-59): centred shutter; scene 1 (frames 60-119): the
// shutter ends at the frame. One frame of shutter, `steps` samples.
inline bool build(DwDemo* d, int steps = 12) {
    d->fps = 24.0f;
    d->frame_start = 0;
    d->frame_end = 2 * FRAMES;
    d->meshes = {quad(30, 30), quad(4, 1.5f), DwMesh{}};
    DwMesh cube;
    cube.geoms.push_back(dw_geom_cube(1.0f));
    d->meshes[2] = cube;
    DwEnv env;
    if (!striped_sky(&env)) return false;
    d->envs = {env};
    add_scene(d, "pan_centred", 1, steps);
    add_scene(d, "pan_shutter_end", 2, steps);
    d->strips = {{0, 1, 0, FRAMES, 0}, {1, 1, FRAMES, 2 * FRAMES, 0}};
    return true;
}

}  // namespace mb_showcase
