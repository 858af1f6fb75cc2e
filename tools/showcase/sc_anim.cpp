// Key tracks sampled from functions of the frame, and the materials and
// environment settings several scenes share.
#include "showcase/sc_anim.h"

#include "showcase/sc_sky.h"
#include "showcase/sc_tex.h"

DwMaterial sc_mat(double r, double g, double b, double metallic, double roughness) {
    DwMaterial m;
    m.metallic = (float)metallic;
    m.roughness = (float)roughness;
    m.specular = 0.5f;
    m.color_keys.push_back({0, {(float)r, (float)g, (float)b, 1.0f}});
    return m;
}

// The rotation is built as (yaw * pitch) * roll. The order of the factors matters as soon as two
// of the angles are non-zero.
DwTrsKey sc_key(int32_t frame, ScV3 p, double yaw, double pitch, double roll, ScV3 scale) {
    float qz[4], qy[4], qx[4], t[4], q[4];
    sc_quat_axis(sc_v3(0, 0, 1), yaw, qz);
    sc_quat_axis(sc_v3(0, 1, 0), pitch, qy);
    sc_quat_axis(sc_v3(1, 0, 0), roll, qx);
    sc_quat_mul(qz, qy, t);
    sc_quat_mul(t, qx, q);
    float s[3] = {(float)scale.x, (float)scale.y, (float)scale.z};
    return dw_key(frame, (float)p.x, (float)p.y, (float)p.z, q, s);
}

DwObject sc_obj(uint32_t mesh, const std::vector<DwMaterial>& mats, ScV3 p, double yaw, double s) {
    DwObject o;
    o.mesh = mesh;
    o.materials = mats;
    o.track.keys.push_back(sc_key(0, p, yaw, 0, 0, sc_v3(s, s, s)));
    return o;
}

DwTrack sc_track(int f0, int f1, int step, const std::function<DwTrsKey(int)>& fn) {
    DwTrack t;
    for (int f = f0; f <= f1; f += step) t.keys.push_back(fn(f));
    // Adds the end key when the steps miss f1: 0 to 10 by 4 gives 0, 4, 8 and then 10, while 0 to
    // 8 by 4 already ends on 8 and gets no duplicate. The test reads the frame stored in the key,
    // so fn must key the frame it was given.
    if (t.keys.empty() || t.keys.back().frame != f1) t.keys.push_back(fn(f1));
    return t;
}

// Keys are appended after those already there, so calls for successive shots must come in frame
// order and their ranges must not share a frame. fn has to set both eye and target.
void sc_camera(DwScene* s, int f0, int f1, const std::function<void(double, ScV3*, ScV3*)>& fn) {
    for (int f = f0; f <= f1; f++) {
        ScV3 eye, target;
        fn((double)f, &eye, &target);
        float m[16];
        sc_look_at_view(eye, target, m);
        s->camera.keys.push_back(dw_key_from_matrix(f, m));
    }
}

DwLight sc_light(int f0, int f1, int step, double radius, const std::function<ScV3(int)>& pos,
                 const std::function<ScV3(int)>& col) {
    DwLight l;
    l.radius = (float)radius;
    for (int f = f0;; f += step) {
        // Clamping puts the last key exactly on f1: 0 to 10 by 4 gives 0, 4, 8, 10. Each pass adds
        // one position and one colour, so both lists keep the same length and index.
        if (f > f1) f = f1;
        ScV3 p = pos(f), c = col(f);
        l.track.keys.push_back(dw_key(f, (float)p.x, (float)p.y, (float)p.z));
        l.colors.push_back({(float)c.x, (float)c.y, (float)c.z});
        if (f == f1) break;
    }
    return l;
}

DwMaterial sc_stone(const float lo[3], const float hi[3], double tint) {
    // Green and blue are slightly lower than red, which warms the grey: a tint of 0.5 gives 0.5,
    // 0.485, 0.46.
    DwMaterial m = sc_mat(tint, tint * 0.97, tint * 0.92, 0.0, 0.85);
    m.uv_mode = 2;
    m.tex = SC_TEX_ROCK;
    m.triplanar_xz_tex = SC_TEX_STRATA_XZ;
    m.triplanar_yz_tex = SC_TEX_STRATA_YZ;
    for (int i = 0; i < 3; i++) m.triplanar_bbox_min[i] = lo[i], m.triplanar_bbox_max[i] = hi[i];
    return m;
}

void sc_scene_env(DwScene* s, int bg, int light, int sun_sky, ScV3 sun_color) {
    s->has_env = true;
    s->env.env_bg = bg;
    s->env.env_light = light;
    // The sun direction follows sun_sky alone, so it can belong to a different sky than the
    // background or lighting map.
    sc_sky_sun_dir(sun_sky, s->env.sun_dir);
    s->env.sun_color[0] = (float)sun_color.x, s->env.sun_color[1] = (float)sun_color.y;
    s->env.sun_color[2] = (float)sun_color.z;
}

void sc_cut(DwScene* s, int frame, const char* name) { s->cuts.push_back({frame, name}); }

double sc_ease(double a, double b, double x) { return sc_smoothstep(a, b, x); }
