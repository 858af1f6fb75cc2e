// The dancing plaza (twice: in perspective and orthographic from above), the
// banners by the pond, and the finale.
#include <cmath>

#include "showcase/sc_anim.h"
#include "showcase/sc_pool.h"
#include "showcase/sc_scenes.h"
#include "showcase/sc_sky.h"
#include "showcase/sc_tex.h"

namespace {

// Appends the plaza, banner and finale scenes to a DwDemo. Each builder gets its scene from
// dw_add_scene, sets frame range, lens and sky, then pushes objects and lights and finishes with
// the camera. Meshes and textures are given as indices, so the order of the pool matters here.
// Both plaza variants share plaza_ground and crowd, whose variety comes from hashes of the dancer
// number, so the same people stand in both. Camera shots follow each other without gaps, with
// sc_cut on the first frame of each new shot; the finale drives its camera by expressions instead.
const double kPi = 3.14159265358979323846;

const double kClothes[6][3] = {{0.9, 0.18, 0.12}, {0.05, 0.55, 0.55}, {0.95, 0.65, 0.05},
                               {0.4, 0.15, 0.75}, {0.85, 0.85, 0.82}, {0.1, 0.25, 0.85}};
const double kSkin[3][3] = {{0.8, 0.55, 0.42}, {0.55, 0.35, 0.24}, {0.3, 0.18, 0.12}};

// The crowd: 20 x 20 dancers jumping on every beat, turned towards the
// centre, a wave of brightness rolling through them bar by bar.
void crowd(DwScene* s, int frames) {
    DwScalarSet set;
    set.tracks.push_back({"dance.energy", {{0, 0.2f}, {120, 1.0f}, {(int32_t)frames - 1, 1.0f}}});
    s->sets.push_back(set);
    for (int j = 0; j < 20; j++)
        for (int i = 0; i < 20; i++) {
            // The id stays the same in both plaza variants. The second hash argument, 1 to 7,
            // separates a dancer's traits; using one number twice would tie two traits together.
            uint32_t id = (uint32_t)(j * 20 + i);
            // Columns are 1.5 apart and centred on the origin, from -14.25 to 14.25. The jitter is
            // at most 0.3 either way, so neighbours in a row stay at least 0.9 apart in x.
            double x = (i - 9.5) * 1.5 + (sc_hash01(id, 1) - 0.5) * 0.6;
            double y = (j - 9.5) * 1.5 + (sc_hash01(id, 2) - 0.5) * 0.6;
            // sc_atan2(-y, -x) points from the dancer to the centre. The added quarter turn suits
            // a mesh that faces -Y when unrotated, and the hash turns each dancer up to 0.4
            // radians off.
            double face = sc_atan2(-y, -x) + kPi / 2 + (sc_hash01(id, 3) - 0.5) * 0.8;
            double hop = 0.12 + 0.2 * sc_hash01(id, 4);
            int late = sc_hash01(id, 5) < 0.2 ? 7 : 0;  // a few dance on the off-beat
            DwObject o;
            o.mesh = SC_MESH_DANCER;
            // Refers to the set pushed at the top, so it relies on the scene having no sets before
            // this call.
            o.set_index = 0;
            // Two keys per beat: squashed on the ground, then stretched at the top of the hop 7
            // frames later. An off-beat dancer gets keys at 7, 14, 22, 29 and so on, so times
            // still rise, and the last one lands on frame 359 of a 360-frame scene.
            for (int f = 0; f < frames; f += SC_BEAT) {
                int beat = f / SC_BEAT;
                double sway = (beat % 2 ? 0.18 : -0.18);
                o.track.keys.push_back(sc_key(f + late, sc_v3(x, y, 0), face + sway, 0, 0, sc_v3(1.05, 1.05, 0.9)));
                o.track.keys.push_back(
                    sc_key(f + late + 7, sc_v3(x, y, hop), face + sway * 0.5, 0, sway * 0.3, sc_v3(0.97, 0.97, 1.06)));
            }
            // The factors 6 and 3 are the row counts of the two tables and must change with them.
            // The index stays in range as long as the hash is below 1.
            const double* c = kClothes[(size_t)(sc_hash01(id, 6) * 6)];
            const double* k = kSkin[(size_t)(sc_hash01(id, 7) * 3)];
            DwMaterial body = sc_mat(c[0], c[1], c[2], 0.0, 0.6);
            // Starts from an empty list so that only the beat keys below colour the body.
            body.color_keys.clear();
            double dist = std::sqrt(x * x + y * y);
            for (int f = 0; f < frames; f += SC_BEAT) {
                // Each bar a bright ring runs outwards from the centre.
                double ph = (double)(f % SC_BAR) / SC_BAR * 18.0 - dist;
                // On the four beats of a bar the ring has radius 0, 4.5, 9 and 13.5. A dancer 9
                // from the centre is lit 2.4 times on the third beat, but only about 1.07 times
                // one beat earlier.
                double glow = 1.0 + 1.4 * sc_exp(-ph * ph * 0.15);
                body.color_keys.push_back({f, {(float)(c[0] * glow), (float)(c[1] * glow), (float)(c[2] * glow), 1}});
            }
            DwMaterial head = sc_mat(k[0], k[1], k[2], 0.0, 0.5);
            // Must follow the submesh order of the dancer mesh: body first, then head.
            o.materials = {body, head};
            s->objects.push_back(o);
        }
}

void plaza_ground(DwScene* s) {
    DwMaterial paving = sc_mat(1.0, 1.0, 1.0, 0.0, 0.75);
    paving.tex = SC_TEX_PLAZA;
    s->objects.push_back(sc_obj(SC_MESH_PLAZA, {paving}, sc_v3(0, 0, 0)));
    DwMaterial grass = sc_mat(1.0, 1.0, 1.0, 0.0, 0.95);
    grass.tex = SC_TEX_GROUND;
    // Sits slightly below the paving so that the two flat surfaces do not fight for the same
    // depth.
    s->objects.push_back(sc_obj(SC_MESH_FIELD, {grass}, sc_v3(0, 0, -0.03)));
    const float lo[3] = {-0.6f, -0.6f, -3.0f}, hi[3] = {0.6f, 0.6f, 3.0f};
    for (int i = 0; i < 16; i++) {
        // Sixteen columns, 22.5 degrees apart. The same angle also turns each one, so a flat side
        // faces the centre.
        double a = i * 2 * kPi / 16;
        s->objects.push_back(
            sc_obj(SC_MESH_PILLAR, {sc_stone(lo, hi, 1.1)}, sc_v3(19.5 * sc_cos(a), 19.5 * sc_sin(a), 3.0), a));
    }
}

}  // namespace

void sc_scene_plaza(DwDemo* d, bool from_above) {
    DwScene& s = dw_add_scene(d, from_above ? "Plaza from above" : "Plaza");
    // The perspective version needs three shots of 120 frames, the view from above only one. The
    // crowd's keys are generated to this length.
    int frames = from_above ? 120 : 360;
    s.fps = SC_FPS;
    s.frame_start = 0;
    s.frame_end = frames - 1;
    s.near = from_above ? 1.0f : 0.1f;
    s.far = 1000.0f;
    sc_scene_env(&s, SC_SKY_DAY, -1, SC_SKY_DAY, sc_v3(1.0, 0.95, 0.85));
    plaza_ground(&s);
    crowd(&s, frames);
    if (from_above) {
        // Orthographic: a 30 m tall view, sliding slowly over the crowd.
        s.ortho = 1;
        // With ortho set this is the height of the view in scene units, not an angle like the 0.9
        // used for the perspective shots.
        s.fov = 30.0f;
        // Eye and target move together at a fixed offset, so the viewing direction never changes.
        // The offset is about 67 long; in an orthographic view that does not affect size, it only
        // has to keep the crowd between near and far.
        sc_camera(&s, 0, frames - 1, [](double f, ScV3* eye, ScV3* target) {
            double t = f / 120.0;
            *target = sc_v3(sc_mix(-4.0, 4.0, t), sc_mix(3.0, -2.0, t), 0.0);
            *eye = sc_add(*target, sc_v3(40.0, -34.0, 42.0));
        });
        // The shots below run to frame 359, past the end of this 120-frame version.
        return;
    }
    s.fov = 0.9f;
    sc_camera(&s, 0, 119, [](double f, ScV3* eye, ScV3* target) {
        double t = f / 120.0;
        *eye = sc_v3(sc_mix(-22.0, -16.0, t), sc_mix(-6.0, -2.0, t), sc_mix(0.8, 2.2, t));
        *target = sc_v3(0, 0, 1.2);
    });
    // The cut sits on the first frame of the new shot, right after the range that ended at 119.
    // Moving a shot boundary means changing the cut, both ranges and the offset and divisor of t.
    sc_cut(&s, 120, "alongside");
    sc_camera(&s, 120, 239, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 120) / 120.0;
        *eye = sc_v3(sc_mix(-12.0, 12.0, t), -16.5, 1.6);
        *target = sc_v3(sc_mix(-8.0, 8.0, t), -9.0, 1.0);
    });
    sc_cut(&s, 240, "high");
    sc_camera(&s, 240, 359, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 240) / 120.0;
        // Swings from -0.6 to about 0.3 radians at radius 26, which stays outside the pillars at
        // 19.5.
        double a = -0.6 + 0.9 * t;
        *eye = sc_v3(26.0 * sc_cos(a), 26.0 * sc_sin(a), sc_mix(14.0, 9.0, t));
        *target = sc_v3(0, 0, 0.5);
    });
}

void sc_scene_banners(DwDemo* d) {
    DwScene& s = dw_add_scene(d, "Banners");
    s.fps = SC_FPS;
    s.frame_start = 0;
    s.frame_end = 359;
    s.near = 0.1f;
    s.far = 400.0f;
    s.fov = 0.8f;
    // Sunset behind (turned half around), lit by the day sky mirrored: a warm
    // backdrop with a clear, bright fill on the cloth.
    sc_scene_env(&s, SC_SKY_SUNSET, SC_SKY_DAY, SC_SKY_SUNSET, sc_v3(1.0, 0.7, 0.45));
    // Negating x and y is a half turn about the vertical axis.
    s.env.bg_transform[0] = -1.0f, s.env.bg_transform[1] = -1.0f, s.env.bg_transform[2] = 1.0f;
    // Negating y alone mirrors the lighting sky instead of turning it.
    s.env.light_transform[0] = 1.0f, s.env.light_transform[1] = -1.0f, s.env.light_transform[2] = 1.0f;
    // The direction the light travels, which has to match the turned backdrop by hand. The sunset
    // sun stands at azimuth -0.9, so its light travels along (-0.62, 0.78); the half turn makes
    // that (0.62, -0.78). The z of -0.45 is steeper than the sun in the picture.
    ScV3 sun = sc_normalize(sc_v3(0.62, -0.78, -0.45));
    s.env.sun_dir[0] = (float)sun.x, s.env.sun_dir[1] = (float)sun.y, s.env.sun_dir[2] = (float)sun.z;
    s.scalars.push_back({"env_light_strength", {{0, 0.8f}, {359, 1.0f}}});

    DwMaterial grass = sc_mat(0.9, 0.95, 0.9, 0.0, 0.95);
    grass.tex = SC_TEX_GROUND;
    s.objects.push_back(sc_obj(SC_MESH_FIELD, {grass}, sc_v3(0, 0, 0)));
    // The pond's 120 rows at 3 frames each span the 360 frames of this scene, so a new scene
    // length also concerns SC_POND_ROWS. The small lift keeps the water above the grass.
    DwObject pond = sc_obj(SC_MESH_POND, {sc_mat(0.015, 0.04, 0.05, 0.0, 0.04)}, sc_v3(0, 0, 0.04));
    s.objects.push_back(pond);
    // A fixed seed gives the same stones on every build. Each stone draws angle, radius and size
    // in that order, so an extra draw would change all later stones.
    ScRandom rnd = {77};
    for (int i = 0; i < 14; i++) {  // a ring of stones around the water
        // Stones are about 0.45 radians apart and shift by at most 0.2, so they keep their order
        // around the ring. The radius lies between 4.4 and 4.9.
        double a = i * 2 * kPi / 14 + sc_random01(&rnd) * 0.2, r = 4.4 + sc_random01(&rnd) * 0.5;
        const float lo[3] = {-1.3f, -1.3f, -1.1f}, hi[3] = {1.3f, 1.3f, 1.1f};
        double size = 0.35 + sc_random01(&rnd) * 0.3;
        // Cycles through the three rock meshes, which must stay next to each other in ScMesh.
        s.objects.push_back(sc_obj(SC_MESH_ROCK_A + (uint32_t)(i % 3), {sc_stone(lo, hi, 0.55)},
                                   sc_v3(r * sc_cos(a) * 1.0, r * sc_sin(a), 0.05), a * 3.0, size));
    }

    // Five banners on poles behind the pond, two pennants at the sides.
    const double tint[5][3] = {{1, 1, 1}, {0.3, 0.5, 1.0}, {1, 1, 1}, {0.3, 1.0, 0.6}, {1, 1, 1}};
    for (int i = 0; i < 5; i++) {
        // Places the poles on a shallow bend: the middle one at (0, 7), the outer ones at x = -6.8
        // and 6.8 with y = 5.
        double x = (i - 2) * 3.4, y = 7.0 + std::fabs(i - 2.0) * -1.0;
        DwMaterial metal = sc_mat(0.6, 0.6, 0.62, 1.0, 0.35);
        s.objects.push_back(sc_obj(SC_MESH_POLE, {metal}, sc_v3(x, y, 2.2)));
        DwMaterial cloth = sc_mat(tint[i][0], tint[i][1], tint[i][2], 0.0, 0.8);
        cloth.tex = SC_TEX_FLAG;
        // The cloth's animation covers scene frames 60 to 299, from SC_FLAG_FIRST and
        // SC_FLAG_ROWS, which fall inside this scene.
        s.objects.push_back(sc_obj(SC_MESH_FLAG, {cloth}, sc_v3(x + 0.05, y, 3.55), 0.0));
    }
    for (int i = 0; i < 2; i++) {
        double x = i ? 9.5 : -9.5;
        s.objects.push_back(sc_obj(SC_MESH_POLE, {sc_mat(0.6, 0.6, 0.62, 1.0, 0.35)}, sc_v3(x, 3.0, 1.5), 0, 0.7));
        DwMaterial cloth = sc_mat(0.95, 0.75, 0.2, 0.0, 0.7);
        // The half turn makes the right pennant point the opposite way from the left one.
        s.objects.push_back(sc_obj(SC_MESH_PENNANT, {cloth}, sc_v3(x + 0.04, 3.0, 2.7), i ? kPi : 0.0));
    }

    // Two lanterns by the water, flickering warm.
    for (int i = 0; i < 2; i++) {
        ScV3 at = sc_v3(i ? 3.2 : -3.2, 4.0, 0.9);
        // Seeds 3 and 4 give each lantern its own flicker; with one seed both would flicker in
        // step. The brightness stays between 0.8 and 1.
        uint32_t seed = (uint32_t)(i + 3);
        s.lights.push_back(sc_light(0, 359, 3, 0.15, [at](int) { return at; }, [seed](int f) {
            double k = 0.8 + 0.2 * sc_hash01((uint32_t)f, seed);
            return sc_scale(sc_v3(90, 45, 15), k);
        }));
    }

    // The strip enters at frame 60; shots cut on the beat.
    sc_camera(&s, 0, 119, [](double f, ScV3* eye, ScV3* target) {
        double t = f / 120.0;
        *eye = sc_v3(sc_mix(-3.0, -1.5, t), -11.0, sc_mix(1.2, 1.8, t));
        *target = sc_v3(0, 4.0, 2.2);
    });
    sc_cut(&s, 120, "banner");
    sc_camera(&s, 120, 179, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 120) / 60.0;
        *eye = sc_v3(sc_mix(-2.5, 0.5, t), -1.5, 2.4);
        *target = sc_v3(sc_mix(0.0, 1.5, t), 7.0, 3.4);
    });
    sc_cut(&s, 180, "water");
    sc_camera(&s, 180, 239, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 180) / 60.0;
        *eye = sc_v3(sc_mix(2.5, -2.5, t), -6.5, 1.0);
        *target = sc_v3(0, 3.0, 0.9);
    });
    sc_cut(&s, 240, "away");
    sc_camera(&s, 240, 359, [](double f, ScV3* eye, ScV3* target) {
        double t = (f - 240) / 120.0;
        *eye = sc_v3(sc_mix(6.0, 10.0, t), sc_mix(-7.0, -13.0, t), sc_mix(2.0, 5.0, t));
        *target = sc_v3(0, 2.5, 1.5);
    });
}

void sc_scene_finale(DwDemo* d) {
    DwScene& s = dw_add_scene(d, "Finale");
    s.fps = SC_FPS;
    s.frame_start = 0;
    s.frame_end = 359;
    s.near = 0.05f;
    s.far = 300.0f;
    s.fov = 0.8f;
    sc_scene_env(&s, SC_SKY_STUDIO, -1, SC_SKY_STUDIO, sc_v3(1.0, 0.92, 0.8));
    // Light and sky go out over the last bar.
    s.scalars.push_back({"env_bg_strength", {{0, 1.0f}, {300, 1.0f}, {359, 0.0f}}});
    // The four lights at the end of this function are not scaled here; they repeat the 300 to 359
    // fade themselves, so the frames must change together.
    s.scalars.push_back({"env_light_strength", {{0, 1.0f}, {300, 1.0f}, {359, 0.0f}}});
    s.mb.enabled = 1;
    s.mb.steps = 12;
    s.mb.shutter = 0.5f;
    s.mb.position = 1;
    s.mb.bleed_bias = 0.05f;
    s.mb.max_pixels = 48.0f;

    s.objects.push_back(sc_obj(SC_MESH_FLOOR, {sc_mat(0.02, 0.02, 0.025, 0.0, 0.12)}, sc_v3(0, 0, -0.25), 0, 1.5));
    DwMaterial hammered = sc_mat(1.0, 0.78, 0.4, 1.0, 0.25);
    // A negative value selects an object-space normal map. The offset of 2 turns index 0 into -2,
    // so -1 is never produced.
    hammered.normal_tex = -(SC_TEX_HAMMERED_OS + 2);
    DwObject core;
    core.mesh = SC_MESH_SPHERE;
    core.materials = {hammered};
    core.track = sc_track(0, 359, 2, [](int f) {
        double beat = (double)(f % SC_BEAT) / SC_BEAT;
        // The scale jumps to 1.18 on the beat and has fallen back to about 1.10 by the last frame
        // before the next.
        double k = 1.1 + 0.08 * sc_exp(-beat * 5.0);
        return sc_key(f, sc_v3(0, 0, 2.0), f * 0.015, 0.2, 0, sc_v3(k, k, k));
    });
    s.objects.push_back(core);

    // Three rings spinning fast about different axes, driven by expressions.
    const char* spins[3][2] = {{"frame*0.31", nullptr}, {"frame*-0.27", "frame*0.05"}, {"1.2", "frame*0.42"}};
    DwMaterial ring_mats[3] = {sc_mat(0.95, 0.95, 0.95, 1.0, 0.05), sc_mat(1.0, 0.7, 0.3, 1.0, 0.15),
                               sc_mat(0.85, 0.87, 0.9, 1.0, 0.3)};
    ring_mats[2].normal_tex = SC_TEX_GROOVES_NORMAL;
    for (int i = 0; i < 3; i++) {
        DwObject ring;
        ring.mesh = SC_MESH_TORUS;
        ring.materials = {ring_mats[i]};
        ring.track.keys.push_back(sc_key(0, sc_v3(0, 0, 2.0), 0, 0, 0, sc_v3(1, 1, 1)));
        ring.driver.present = true;
        ring.driver.location[2] = 2.0f;
        // Scales of 2.0, 2.6 and 3.2, so the smallest ring still leaves room for the core at its
        // 1.18 peak.
        float sc = (float)(2.0 + 0.6 * i);
        ring.driver.scale[0] = ring.driver.scale[1] = ring.driver.scale[2] = sc;
        // Channels 0 to 2 drive location and 3 to 5 rotation about x, y and z. The first ring
        // spins about x, the second about y and slowly z, the third keeps a fixed x tilt of 1.2
        // and spins about z.
        ring.driver.channels.push_back({(uint8_t)(i == 1 ? 4 : 3), spins[i][0]});
        if (spins[i][1]) ring.driver.channels.push_back({5, spins[i][1]});
        s.objects.push_back(ring);
    }

    // A wide halo whose surface shows a dot screen fixed to the window.
    DwMaterial screen = sc_mat(0.6, 0.8, 1.0, 0.0, 0.4);
    screen.uv_mode = 1;
    screen.tex = SC_TEX_HALFTONE;
    DwObject halo;
    halo.mesh = SC_MESH_HALO;
    halo.materials = {screen};
    halo.track = sc_track(0, 359, 3, [](int f) {
        return sc_key(f, sc_v3(0, 0, 2.0), f * -0.01, 0.35, 0.0, sc_v3(6.5, 6.5, 6.5));
    });
    s.objects.push_back(halo);

    // Sixteen beads appear one per beat, flash on every beat, and leave again.
    for (int i = 0; i < 16; i++) {
        double a = i * 2 * kPi / 16;
        ScV3 at = sc_v3(4.6 * sc_cos(a), 4.6 * sc_sin(a), 0.35);
        double hue = (double)i / 16;
        // Three cosines a third of a turn apart make a colour wheel. Bead 0 has hue 0 and comes
        // out red, about (1, 0.26, 0.26).
        ScV3 c = sc_v3(0.5 + 0.5 * sc_cos(2 * kPi * hue), 0.5 + 0.5 * sc_cos(2 * kPi * (hue - 0.33)),
                       0.5 + 0.5 * sc_cos(2 * kPi * (hue - 0.67)));
        DwMaterial m = sc_mat(c.x, c.y, c.z, 0.0, 0.2);
        m.color_keys.clear();
        for (int f = 0; f < 360; f += SC_BEAT) {
            // Three times the base colour on the beat, back to the base six frames later.
            m.color_keys.push_back({f, {(float)(c.x * 3), (float)(c.y * 3), (float)(c.z * 3), 1}});
            m.color_keys.push_back({f + 6, {(float)c.x, (float)c.y, (float)c.z, 1}});
        }
        DwObject bead = sc_obj(SC_MESH_BEAD, {m}, at, 0, 0.35);
        // Beads leave in reverse order, 3 frames apart: bead 0 is visible from 30 to 330, bead 15
        // from 255 to 285. More beads or a later start would soon make the last range empty.
        bead.vis.push_back({30 + SC_BEAT * i, 330 - 3 * i});
        s.objects.push_back(bead);
    }

    // An emblem riding with the camera in the lower right of the frame.
    DwMaterial emblem = sc_mat(1.0, 0.85, 0.5, 1.0, 0.3);
    emblem.tex = SC_TEX_RING_DECAL;
    DwObject card;
    card.mesh = SC_MESH_DECAL;
    card.materials = {emblem};
    card.matrix_flag = 2;
    // Four values per axis, then the translation: scale 0.12, moved 0.52 right, 0.27 down and 1.2
    // forward, since the camera looks along -Z.
    const float off[16] = {0.12f, 0, 0, 0, 0, 0.12f, 0, 0, 0, 0, 0.12f, 0, 0.52f, -0.27f, -1.2f, 1};
    for (int k = 0; k < 16; k++) card.offset_matrix[k] = off[k];
    s.objects.push_back(card);

    // Four lights racing around the rings, dimming with the end.
    for (int i = 0; i < 4; i++) {
        double ph = i * kPi / 2;
        ScV3 c = i == 0 ? sc_v3(1, 0.4, 0.2) : i == 1 ? sc_v3(0.2, 0.5, 1) : i == 2 ? sc_v3(0.9, 0.2, 0.9) : sc_v3(0.3, 1, 0.5);
        // All four share one path, a quarter turn apart, while their height swings between 0.8 and
        // 3.2.
        s.lights.push_back(sc_light(
            0, 359, 2, 0.1,
            [ph](int f) { return sc_v3(3.6 * sc_cos(f * 0.06 + ph), 3.6 * sc_sin(f * 0.06 + ph), 2.0 + 1.2 * sc_sin(f * 0.09 + ph)); },
            [c](int f) { return sc_scale(c, 70.0 * (1.0 - sc_ease(300, 359, f))); }));
    }

    // The camera circles on expressions, drifting closer and bobbing.
    s.cam_driver.present = true;
    // A tilt of pi / 2 would look level; 1.5 looks down slightly, towards the rings at height 2.
    s.cam_driver.rotation[0] = 1.5f;
    // The radius shrinks from 14 to about 10.4 by frame 359. The x, y and heading expressions
    // share the angle frame*0.02+0.6 and must be changed together.
    s.cam_driver.channels.push_back({0, "cos(frame*0.02+0.6)*(14-frame*0.01)"});
    s.cam_driver.channels.push_back({1, "sin(frame*0.02+0.6)*(14-frame*0.01)"});
    s.cam_driver.channels.push_back({2, "2.6+sin(frame*0.05)*0.8"});
    // The orbit angle plus a quarter turn keeps the camera facing the central axis.
    s.cam_driver.channels.push_back({5, "frame*0.02+0.6+1.5708"});
}
