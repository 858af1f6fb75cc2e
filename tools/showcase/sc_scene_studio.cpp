// The opening valley and the studio.
#include <cmath>

#include "showcase/sc_anim.h"
#include "showcase/sc_pool.h"
#include "showcase/sc_scenes.h"
#include "showcase/sc_sky.h"
#include "showcase/sc_tex.h"

namespace {

const double kPi = 3.14159265358979323846;

// Beat envelope: 1 on each beat, decaying over it.
double pulse(double f) {
    double ph = f / SC_BEAT - std::floor(f / SC_BEAT);
    return sc_exp(-ph * 4.0);
}

}  // namespace

void sc_scene_horizon(DwDemo* d) {
    DwScene& s = dw_add_scene(d, "Horizon");
    s.fps = SC_FPS;
    s.frame_start = 0;
    s.frame_end = 479;
    s.near = 0.2f;
    s.far = 600.0f;
    s.fov = 0.85f;
    sc_scene_env(&s, SC_SKY_SUNSET, -1, SC_SKY_SUNSET, sc_v3(1.0, 0.55, 0.3));
    // Shadows fall from high above rather than from the sky's low sun, so the
    // hills do not drown the valley in their own shadows.
    ScV3 sun = sc_normalize(sc_v3(-0.3, 0.4, -1.0));
    s.env.sun_dir[0] = (float)sun.x, s.env.sun_dir[1] = (float)sun.y, s.env.sun_dir[2] = (float)sun.z;
    // The sky rises out of black over the first three bars.
    s.scalars.push_back({"env_bg_strength", {{0, 0.0f}, {30, 0.05f}, {180, 1.0f}}});

    DwMaterial ground = sc_mat(1.0, 1.0, 1.0, 0.0, 0.92);
    ground.tex = SC_TEX_GROUND;
    s.objects.push_back(sc_obj(SC_MESH_TERRAIN, {ground}, sc_v3(0, 0, 0)));

    const ScV3 mono = sc_v3(6.0, -8.0, sc_terrain_height(6.0, -8.0) + 3.2);
    // A box smaller than the slab: the layers repeat up its height.
    const float mlo[3] = {-0.6f, -0.3f, -1.0f}, mhi[3] = {0.6f, 0.3f, 1.0f};
    DwObject monolith = sc_obj(SC_MESH_MONOLITH, {sc_stone(mlo, mhi, 1.0)}, mono, 0.5);
    s.objects.push_back(monolith);

    // Boulders around the monolith and down the valley, squashed and turned by
    // their offset matrices so three meshes make many shapes.
    ScRandom rnd = {2024};
    for (int i = 0; i < 16; i++) {
        double a = sc_random01(&rnd) * 2 * kPi, r = 3.0 + sc_random01(&rnd) * 14.0;
        double x = mono.x + r * sc_cos(a), y = mono.y + r * sc_sin(a) + (i % 3 == 0 ? 10.0 : 0.0);
        double size = 0.5 + sc_random01(&rnd) * (i < 4 ? 1.6 : 0.8);
        const float lo[3] = {-1.3f, -1.3f, -1.1f}, hi[3] = {1.3f, 1.3f, 1.1f};
        DwObject o = sc_obj(SC_MESH_ROCK_A + (uint32_t)(i % 3), {sc_stone(lo, hi, 0.55 + 0.25 * sc_random01(&rnd))},
                            sc_v3(x, y, sc_terrain_height(x, y) - 0.15 * size), sc_random01(&rnd) * 6.0, size);
        o.matrix_flag = 1;
        double sx = 1.0 + 0.5 * sc_random01(&rnd), sy = 0.7 + 0.4 * sc_random01(&rnd), tilt = 0.25 * sc_random01(&rnd);
        float off[16] = {(float)sx, 0, 0, 0, 0, (float)(sy * sc_cos(tilt)), (float)(sy * sc_sin(tilt)), 0,
                         0, (float)-sc_sin(tilt), (float)sc_cos(tilt), 0, 0, 0, 0, 1};
        for (int k = 0; k < 16; k++) o.offset_matrix[k] = off[k];
        s.objects.push_back(o);
    }

    // A campfire at the monolith's foot, flickering.
    ScV3 fire = sc_v3(mono.x - 2.5, mono.y + 2.0, sc_terrain_height(mono.x - 2.5, mono.y + 2.0) + 0.5);
    s.lights.push_back(sc_light(0, 479, 3, 0.25, [&](int) { return fire; },
                                [](int f) {
                                    double k = 0.75 + 0.25 * sc_hash01((uint32_t)f, 7) + 0.15 * sc_sin(f * 0.7);
                                    double on = sc_ease(120, 200, f);
                                    return sc_scale(sc_v3(160, 70, 22), k * on);
                                }));

    // Shot 1: low along the valley towards the monolith and the sun behind it.
    sc_camera(&s, 0, 239, [&](double f, ScV3* eye, ScV3* target) {
        double t = sc_ease(-60, 300, f);
        double x = sc_mix(-22.0, -7.0, t), y = sc_mix(16.0, 4.0, t);
        *eye = sc_v3(x, y, sc_terrain_height(x, y) + 1.6 + 2.0 * (1.0 - t));
        *target = sc_add(mono, sc_v3(0, 0, sc_mix(3.0, 0.5, t)));
    });
    // Shot 2: a slow half orbit around the monolith, the lens closing in.
    sc_cut(&s, 240, "orbit");
    sc_camera(&s, 240, 479, [&](double f, ScV3* eye, ScV3* target) {
        double t = (f - 240) / 240.0;
        double a = 2.45 - 0.9 * t, r = 12.0 - 3.0 * t;
        double x = mono.x + r * sc_cos(a), y = mono.y + r * sc_sin(a);
        *eye = sc_v3(x, y, sc_terrain_height(x, y) + 1.6 + 1.2 * t);
        *target = sc_add(mono, sc_v3(0, 0, -1.0 + 1.5 * t));
    });
    s.fov_keys = {{240, 0.9f}, {479, 0.62f}};
}

void sc_scene_atelier(DwDemo* d) {
    DwScene& s = dw_add_scene(d, "Atelier");
    s.fps = SC_FPS;
    s.frame_start = 0;
    s.frame_end = 479;
    s.near = 0.05f;
    s.far = 200.0f;
    s.fov = 0.75f;
    sc_scene_env(&s, SC_SKY_STUDIO, -1, SC_SKY_STUDIO, sc_v3(1.0, 1.0, 1.0));

    DwMaterial tiles = sc_mat(1.0, 1.0, 1.0, 0.0, 0.3);
    tiles.tex = SC_TEX_TILES;
    tiles.normal_tex = SC_TEX_TILES_NORMAL;
    tiles.metallic_tex = SC_TEX_TILES_METALLIC;
    tiles.roughness_tex = SC_TEX_TILES_ROUGHNESS;
    s.objects.push_back(sc_obj(SC_MESH_FLOOR, {tiles}, sc_v3(0, 0, -0.25)));

    // The centre piece: a gold sculpture morphing bar by bar on its plinth.
    DwMaterial plinth = sc_mat(0.05, 0.05, 0.055, 0.0, 0.35);
    DwObject p = sc_obj(SC_MESH_PEDESTAL, {plinth}, sc_v3(0, 0, 0.4));
    p.track.keys[0] = sc_key(0, sc_v3(0, 0, 0.4), 0, 0, 0, sc_v3(1.3, 1.3, 0.8));
    s.objects.push_back(p);
    DwObject morph;
    morph.mesh = SC_MESH_MORPH;
    morph.materials = {sc_mat(1.0, 0.7, 0.28, 1.0, 0.2)};
    morph.track = sc_track(0, 479, 2, [](int f) {
        return sc_key(f, sc_v3(0, 0, 1.7 + 0.05 * sc_sin(f * 0.05)), f * 0.012, 0, 0, sc_v3(1, 1, 1));
    });
    s.objects.push_back(morph);

    // An arc of spheres on plinths, one per material idea.
    std::vector<DwMaterial> balls;
    balls.push_back(sc_mat(0.95, 0.95, 0.95, 1.0, 0.04));  // mirror chrome
    DwMaterial copper = sc_mat(0.95, 0.55, 0.35, 1.0, 0.3);
    copper.normal_tex = -(SC_TEX_HAMMERED_OS + 2);  // object-space hammered dents
    balls.push_back(copper);
    DwMaterial lacquer = sc_mat(0.03, 0.09, 0.3, 0.0, 0.08);
    lacquer.reflection_normal = 1;  // shaded by its reflection vector: a liquid look
    balls.push_back(lacquer);
    DwMaterial tiled = sc_mat(1.0, 1.0, 1.0, 0.0, 0.3);
    tiled.tex = SC_TEX_TILES;
    tiled.normal_tex = SC_TEX_TILES_NORMAL;
    tiled.metallic_tex = SC_TEX_TILES_METALLIC;
    tiled.roughness_tex = SC_TEX_TILES_ROUGHNESS;
    balls.push_back(tiled);
    balls.push_back(sc_mat(0.7, 0.22, 0.1, 0.0, 0.85));  // terracotta
    for (int i = 0; i < 5; i++) {
        double a = kPi * (0.15 + 0.175 * i) + kPi, r = 3.6;
        ScV3 at = sc_v3(r * sc_cos(a), r * sc_sin(a), 0);
        DwObject ped = sc_obj(SC_MESH_PEDESTAL, {plinth}, sc_add(at, sc_v3(0, 0, 0.3)));
        ped.track.keys[0] = sc_key(0, sc_add(at, sc_v3(0, 0, 0.3)), a, 0, 0, sc_v3(0.9, 0.9, 0.6));
        s.objects.push_back(ped);
        DwObject ball = sc_obj(SC_MESH_SPHERE, {balls[(size_t)i]}, sc_add(at, sc_v3(0, 0, 1.05)), 0, 0.45);
        if (i == 1)  // the hammered ball turns, so its dents catch the lights
            ball.track = sc_track(0, 479, 2, [at](int f) {
                return sc_key(f, sc_add(at, sc_v3(0, 0, 1.05)), f * 0.02, 0.3, 0, sc_v3(0.45, 0.45, 0.45));
            });
        s.objects.push_back(ball);
    }

    // Two brushed-steel rings standing on edge, turning.
    for (int i = 0; i < 2; i++) {
        DwMaterial steel = sc_mat(0.9, 0.9, 0.92, 1.0, 0.3);
        steel.normal_tex = SC_TEX_GROOVES_NORMAL;
        double side = i ? 1.0 : -1.0;
        DwObject ring;
        ring.mesh = SC_MESH_TORUS;
        ring.materials = {steel};
        ring.track = sc_track(0, 479, 2, [side](int f) {
            return sc_key(f, sc_v3(side * 2.2, 1.6, 1.3 + 0.1 * sc_sin(f * 0.1 + side)), side * f * 0.03, 0,
                          kPi / 2, sc_v3(0.8, 0.8, 0.8));
        });
        s.objects.push_back(ring);
    }

    // Three coloured lights circling the sculpture, brightening on the beat.
    const ScV3 cols[3] = {sc_v3(1.0, 0.55, 0.25), sc_v3(0.2, 0.7, 1.0), sc_v3(0.9, 0.25, 0.8)};
    for (int i = 0; i < 3; i++) {
        ScV3 c = cols[i];
        double ph = i * 2.0 * kPi / 3.0;
        s.lights.push_back(sc_light(
            0, 479, 3, 0.12,
            [ph](int f) { return sc_v3(2.6 * sc_cos(f * 0.02 + ph), 2.6 * sc_sin(f * 0.02 + ph), 2.4); },
            [c](int f) { return sc_scale(c, 40.0 + 50.0 * pulse(f)); }));
    }

    // Four shots, cut on the bar lines.
    sc_camera(&s, 0, 119, [](double f, ScV3* eye, ScV3* target) {
        double t = f / 120.0;
        *eye = sc_v3(sc_mix(0.5, 0.3, t), sc_mix(-7.5, -4.2, t), sc_mix(2.4, 1.9, t));
        *target = sc_v3(0, 0, 1.55);
    });
    sc_cut(&s, 120, "spheres");
    sc_camera(&s, 120, 239, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 120) / 120.0;
        *eye = sc_v3(sc_mix(-3.2, 3.2, t), -7.2, 1.5);
        *target = sc_v3(sc_mix(-1.8, 1.8, t), -2.6, 0.95);
    });
    sc_cut(&s, 240, "crane");
    sc_camera(&s, 240, 359, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 240) / 120.0;
        double a = -1.2 + 0.5 * t;
        *eye = sc_v3(6.5 * sc_cos(a), 6.5 * sc_sin(a), sc_mix(6.5, 3.5, t));
        *target = sc_v3(0, -0.8, 0.9);
    });
    sc_cut(&s, 360, "orbit");
    sc_camera(&s, 360, 479, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 360) / 120.0;
        double a = 0.9 + 0.8 * t;
        *eye = sc_v3(4.2 * sc_cos(a), 4.2 * sc_sin(a), 1.5);
        *target = sc_v3(0, 0, 1.4);
    });
}
