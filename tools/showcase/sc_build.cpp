// The whole demo: pools, the six scenes and the timeline.
#include <cstdio>

#include "showcase/sc_pool.h"
#include "showcase/sc_scenes.h"
#include "showcase/sc_sky.h"
#include "showcase/sc_tex.h"

namespace {

// The timeline, in bars (60 frames each). Higher channels win where strips
// overlap: the studio is interrupted by a look down at the crowd, the plaza
// by a second one, and the finale comes in over the banners' last bar.
const DwStrip kStrips[] = {
    {SC_SCENE_HORIZON, 1, 0, 480, 0},
    {SC_SCENE_ATELIER, 1, 480, 960, 0},
    {SC_SCENE_ABOVE, 2, 900, 960, 0},
    {SC_SCENE_PLAZA, 1, 960, 1320, 0},
    {SC_SCENE_ABOVE, 2, 1140, 1200, 60},
    {SC_SCENE_BANNERS, 1, 1320, 1620, 60},
    {SC_SCENE_FINALE, 2, 1560, 1920, 0},
};

}  // namespace

bool sc_build_demo(DwDemo* d) {
    *d = DwDemo();
    d->fps = 30.0f;
    d->frame_start = 0;
    d->frame_end = SC_DEMO_FRAMES - 1;
    if (!sc_make_textures(&d->textures)) return false;
    if (!sc_make_skies(1024, &d->envs)) return false;
    sc_make_meshes(&d->meshes);
    sc_scene_horizon(d);
    sc_scene_atelier(d);
    sc_scene_plaza(d, false);
    sc_scene_plaza(d, true);
    sc_scene_banners(d);
    sc_scene_finale(d);
    for (const DwStrip& s : kStrips) d->strips.push_back(s);
    return true;
}
