// Demo fixtures built with the demo writer, shared by the reader's tests and
// the reader's fuzz target (as seeds). No test framework here.
#pragma once

#include <cstdint>
#include <vector>

#include "demowriter/demo_writer.h"

// A small demo with one cube (mode 0), one scene drawing it, one strip.
inline DwDemo fixture_minimal(void) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, "one");
    s.objects.push_back(dw_object(0));
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

// A mode-2 entry: a triangle whose vertices move along x by row index
// (quadratically when second_order), with normals fixed at +Z.
inline DwMesh fixture_vat_mesh(int32_t vat_mode, uint32_t param, int F = 5) {
    DwMesh m;
    m.mode = 2;
    m.geoms.push_back(dw_geom_triangle());
    const int V = 3;
    m.vat.frame_start = 10;
    m.vat.frame_count = F;
    m.vat.vat_mode = vat_mode;
    m.vat.vat_param = param;
    for (int f = 0; f < F; ++f) {
        for (int v = 0; v < V; ++v) {
            const float step = (vat_mode != -1 && param) ? 0.5f * f * (f + 1) * 0.25f : 0.25f * f;
            m.vat.positions.insert(m.vat.positions.end(), {static_cast<float>(v) + step, 0.5f * v, 1.0f});
            m.vat.normals.insert(m.vat.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    }
    return m;
}

// Every kind of record and field, for round trips and the truncation sweep.
inline DwDemo fixture_rich(void) {
    DwDemo d;
    DwMesh cubes = dw_mesh_cube(2);
    cubes.geoms[1].vtx.codec = DW_CODEC_RAW;
    cubes.geoms[1].idx.codec = DW_CODEC_RAW;
    d.meshes.push_back(cubes);
    DwMesh keyed;
    keyed.mode = 1;
    for (int k = 0; k < 3; ++k) {
        DwGeom g = k == 1 ? DwGeom() : dw_geom_cube(1.0f + k);
        g.frame = static_cast<uint32_t>(10 * k);
        g.flags[0] = 1;
        keyed.geoms.push_back(g);
    }
    d.meshes.push_back(keyed);
    d.meshes.push_back(fixture_vat_mesh(-1, 2));
    d.meshes.push_back(fixture_vat_mesh(0, 1));
    for (int t = 0; t < 2; ++t) {
        DwTexture tex;
        tex.name = t ? "b.avif" : "a.avif";
        tex.filter = static_cast<uint32_t>(t);
        tex.wrap = 2;
        tex.non_color = static_cast<uint32_t>(t);
        tex.image = {1, 2, 3, static_cast<uint8_t>(t)};
        tex.extra = t ? std::vector<uint8_t>{9, 9} : std::vector<uint8_t>{};
        d.textures.push_back(tex);
    }
    DwEnv env;
    env.image = {7, 7, 7};
    d.envs.push_back(env);

    DwScene& s = dw_add_scene(&d, "rich");
    s.frame_start = 1;
    s.frame_end = 50;
    s.scalars.push_back({"env_bg_strength", {{1, 0.0f}, {20, 1.0f}}});
    DwScalarSet set;
    set.tracks.push_back({"Array.Count.x", {{0, 3.0f}}});
    set.trailing = {0xAA, 0xBB};
    s.sets.push_back(set);
    s.mb.enabled = 1;
    DwObject o = dw_object(0, 3);
    o.track.keys.push_back(dw_key(1, 0, 0, 0));
    o.track.keys.push_back(dw_key(50, 1, 2, 3));
    o.driver.present = true;
    o.driver.channels.push_back({2, "frame*0.01"});
    o.materials[1].uv_mode = 2;
    o.materials[1].triplanar_xz_tex = 1;
    o.materials[2].color_keys.push_back({5, {1, 0, 0, 1}});
    o.vis.push_back({10, 20});
    o.matrix_flag = 2;
    o.set_index = 0;
    s.objects.push_back(o);
    s.objects.push_back(dw_object(1));
    s.objects.push_back(dw_object(2));
    s.objects.push_back(dw_object(3));
    s.camera.keys.push_back(dw_key(1, 0, 0, 5));
    s.cam_driver.present = true;
    s.cam_driver.channels.push_back({0, "cos(frame*0.01)"});
    s.fov_keys.push_back({1, 0.7f});
    s.cuts.push_back({12, "close"});
    DwLight l;
    l.track.keys.push_back(dw_key(1, 1, 1, 1));
    l.colors.push_back({1.0f, 0.5f, 0.25f});
    s.lights.push_back(l);
    s.has_env = true;
    d.strips.push_back({0, 1, 0, 50, 1});
    d.strips.push_back({0, 2, 50, 60, 1});
    return d;
}
