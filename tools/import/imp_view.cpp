// The scene's camera (its track of view matrices, field of view, cuts
// between glTF cameras) and lights (point lights, the sun).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "imp_scene.h"

namespace {

struct CamNode {
    int node;
    int camera;
    std::string name;  // node name, else camera name
};

void to_floats(const ImpMat& a, float out[16]) {
    for (int k = 0; k < 16; ++k) out[k] = float(a.m[k]);
}

double cam_fov(const tinygltf::Camera& c) {
    // Orthographic: the player's value is the full vertical extent.
    return c.type == "orthographic" ? 2.0 * c.orthographic.ymag : c.perspective.yfov;
}

// Looks at the objects' bounds (over the whole animation) from the front
// (-Y), a little above, from as far as fits their bounding sphere into the
// vertical field of view `fov`, whatever their size; near and far planes
// hug the sphere.
ImpMat default_view(const ImpBox& box, double fov, float* znear, float* zfar) {
    double c[3] = {0, 0, 0}, r = 1.0;
    if (box.valid) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
            c[k] = 0.5 * (box.lo[k] + box.hi[k]);
            d2 += (box.hi[k] - box.lo[k]) * (box.hi[k] - box.lo[k]);
        }
        r = 0.5 * std::sqrt(d2);
        // A point (or nothing measurable) still needs a sphere to look at.
        double mag = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
        r = std::max(r, std::max(mag * 1e-6, 1e-6));
    }
    // The sphere fits the vertical field of view with a margin of a tenth.
    double dist = 1.1 * r / std::sin(0.5 * fov);
    *znear = float(std::max((dist - r) * 0.5, dist * 1e-4));
    *zfar = float((dist + r) * 2.0);
    double z[3] = {0, -1, 0.4};
    imp_normalize3(z);
    ImpMat cam = imp_identity();
    double x[3] = {-z[1], z[0], 0};  // up (0, 0, 1) x z
    imp_normalize3(x);
    double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    for (int k = 0; k < 3; ++k) {
        cam.m[k] = x[k];
        cam.m[4 + k] = y[k];
        cam.m[8 + k] = z[k];
        cam.m[12 + k] = c[k] + z[k] * dist;
    }
    return imp_view_from_camera(cam);
}

}  // namespace

bool imp_scene_camera(ImpSceneBuild* b) {
    const tinygltf::Model& m = *b->m;
    DwScene& sc = *b->sc;
    std::vector<CamNode> cams;
    for (int node : b->order) {
        int c = m.nodes[size_t(node)].camera;
        if (c < 0) continue;
        if (size_t(c) >= m.cameras.size()) {
            imp_error("%s: camera %d does not exist", imp_node_name(*b, node).c_str(), c);
            return false;
        }
        const std::string& nn = m.nodes[size_t(node)].name;
        const std::string& cn = m.cameras[size_t(c)].name;
        cams.push_back({node, c, !nn.empty() ? nn : !cn.empty() ? cn : "camera #" + std::to_string(c)});
    }
    if (cams.empty()) {
        if (!b->desc->cuts.empty()) {
            imp_error("scene '%s' has camera cuts but no camera", b->scene_name.c_str());
            return false;
        }
        imp_note("scene '%s' has no camera; looking at its objects from the front", b->scene_name.c_str());
        float v[16];
        to_floats(default_view(b->bounds, sc.fov, &sc.near, &sc.far), v);
        sc.camera.keys.push_back(dw_key_from_matrix(b->first, v));
        return true;
    }
    // Which camera from which frame: the cuts, else the first camera throughout.
    std::vector<std::pair<int32_t, size_t>> shots;  // frame, index into cams
    std::vector<ImpCut> cuts = b->desc->cuts;
    std::stable_sort(cuts.begin(), cuts.end(), [](const ImpCut& x, const ImpCut& y) { return x.frame < y.frame; });
    if (cuts.size() > IMP_MAX_CUTS) {
        imp_error("scene '%s': more than %d camera cuts", b->scene_name.c_str(), IMP_MAX_CUTS);
        return false;
    }
    for (const ImpCut& cut : cuts) {
        size_t k = 0;
        while (k < cams.size() && cams[k].name != cut.camera && m.cameras[size_t(cams[k].camera)].name != cut.camera) ++k;
        if (k == cams.size()) {
            imp_error("scene '%s': the camera cut at frame %d names camera '%s', which the scene does not have",
                      b->scene_name.c_str(), cut.frame, cut.camera.c_str());
            return false;
        }
        shots.push_back({cut.frame, k});
        sc.cuts.push_back({cut.frame, cams[k].name});
    }
    if (shots.empty()) {
        shots.push_back({b->first, 0});
        if (cams.size() > 1)
            imp_note("scene '%s' has %zu cameras; using '%s' (camera cuts in a timeline file switch between them)",
                     b->scene_name.c_str(), cams.size(), cams[0].name.c_str());
    }
    auto shot_at = [&](int32_t f) {
        size_t s = shots[0].second;
        for (const auto& sh : shots)
            if (sh.first <= f) s = sh.second;
        return s;
    };
    const tinygltf::Camera& first = m.cameras[size_t(cams[shot_at(b->first)].camera)];
    sc.ortho = first.type == "orthographic" ? 1 : 0;
    double znear = sc.ortho ? first.orthographic.znear : first.perspective.znear;
    double zfar = sc.ortho ? first.orthographic.zfar : first.perspective.zfar;
    sc.near = float(znear > 0 ? znear : 0.1);
    sc.far = float(zfar > znear ? zfar : 1000.0);  // an infinite projection gets the player's usual far plane

    // A camera's field of view at a frame: its animated lens where a channel
    // animates it, else its fixed one.
    std::vector<const ImpChannel*> lens(m.cameras.size(), nullptr);
    for (const ImpChannel& ch : b->anim.channels)
        if (ch.path == IMP_PATH_FOV) lens[size_t(ch.camera)] = &ch;
    auto fov_at = [&](size_t cam, int32_t f) {
        const ImpChannel* ch = lens[size_t(cams[cam].camera)];
        if (!ch) return cam_fov(m.cameras[size_t(cams[cam].camera)]);
        double v = 0.0;
        imp_sample_channel(*ch, f / double(b->ctx->fps), &v);
        return ch->ortho ? 2.0 * v : v;
    };

    // Keys: every sampled frame; at a cut the old camera's view (and field
    // of view) is repeated on the cut frame, so the player switches there
    // instead of sweeping across the frame before it.
    std::vector<int32_t> key_frames = b->frames;
    if (b->frames.size() == 1)
        for (const auto& sh : shots)
            if (sh.first > b->first) key_frames.push_back(sh.first);
    std::sort(key_frames.begin(), key_frames.end());
    key_frames.erase(std::unique(key_frames.begin(), key_frames.end()), key_frames.end());
    sc.fov = float(fov_at(shot_at(b->first), b->first));
    size_t prev = shot_at(key_frames[0]);
    bool fov_changes = false;
    for (int32_t f : key_frames) {
        size_t s = shot_at(f), fi = imp_frame_index(*b, f);
        float v[16];
        if (s != prev) {
            to_floats(imp_view_from_camera(b->world[fi][size_t(cams[prev].node)]), v);
            sc.camera.keys.push_back(dw_key_from_matrix(f, v));
            sc.fov_keys.push_back({f, float(fov_at(prev, f))});
            prev = s;
        }
        to_floats(imp_view_from_camera(b->world[fi][size_t(cams[s].node)]), v);
        sc.camera.keys.push_back(dw_key_from_matrix(f, v));
        sc.fov_keys.push_back({f, float(fov_at(s, f))});
        if (sc.fov_keys.back().fov != sc.fov) fov_changes = true;
    }
    if (!fov_changes) {
        sc.fov_keys.clear();
    } else {
        // Keys inside a stretch of equal values add nothing to the track.
        std::vector<DwFovKey> kept;
        const std::vector<DwFovKey>& k = sc.fov_keys;
        for (size_t i = 0; i < k.size(); ++i) {
            bool inner = i > 0 && i + 1 < k.size() && k[i - 1].fov == k[i].fov && k[i + 1].fov == k[i].fov;
            if (!inner) kept.push_back(k[i]);
        }
        sc.fov_keys.swap(kept);
    }
    if (sc.fov_keys.size() > IMP_MAX_CAM_KEYS) {
        imp_error("scene '%s': the field of view needs %zu keys, the demo file holds %d per scene (shorten the scene)",
                  b->scene_name.c_str(), sc.fov_keys.size(), IMP_MAX_CAM_KEYS);
        return false;
    }
    if (sc.camera.keys.size() > IMP_MAX_CAM_KEYS) {
        imp_error("scene '%s': the camera needs %zu keys, the demo file holds %d per scene (shorten the scene)",
                  b->scene_name.c_str(), sc.camera.keys.size(), IMP_MAX_CAM_KEYS);
        return false;
    }
    return true;
}

namespace {

// Blender's glTF exporter writes light strengths in one of three modes that
// the file does not record: "Standard" (W x 683 / (4 pi) candela, sun
// strength x 683 lux), "Unitless" (W / (4 pi), strength) and "Raw". A 10 W
// lamp in Standard and a 6800 W one in Unitless give the same number, so the
// mode cannot be told for certain and nothing is converted. Above these
// figures (Standard from about 9 W and a sun strength of 0.15; Unitless only
// from 6300 W and 100) the lights are far likelier Standard's, and a note
// says which option gives Blender's strengths.
const char kBlenderGenerator[] = "Khronos glTF Blender I/O";
const double kStandardCandela = 500.0;
const double kStandardLux = 100.0;

void note_blender_standard(ImpSceneBuild* b, const tinygltf::Light& l, int index) {
    if (b->m->asset.generator.rfind(kBlenderGenerator, 0) != 0) return;
    if (l.intensity < (l.type == "directional" ? kStandardLux : kStandardCandela)) return;
    imp_note_about(b->ctx,
                   "light strengths as Blender's glTF exporter writes them in Lighting Mode \"Standard\", which "
                   "light 683 times brighter than Blender shows them: export with Lighting Mode \"Unitless\" "
                   "for Blender's own strengths",
                   imp_label(l.name, "light", index));
}

}  // namespace

bool imp_scene_lights(ImpSceneBuild* b) {
    const tinygltf::Model& m = *b->m;
    DwScene& sc = *b->sc;
    bool have_sun = false;
    for (int node : b->order) {
        const tinygltf::Node& gn = m.nodes[size_t(node)];
        auto ext = gn.extensions.find("KHR_lights_punctual");
        if (ext == gn.extensions.end() || !ext->second.IsObject() || !ext->second.Has("light")) continue;
        std::string what = imp_node_name(*b, node);
        const tinygltf::Value& li = ext->second.Get("light");
        int index = li.IsNumber() ? li.GetNumberAsInt() : -1;
        if (index < 0 || size_t(index) >= m.lights.size()) {
            imp_error("%s: light %d does not exist", what.c_str(), index);
            return false;
        }
        const tinygltf::Light& l = m.lights[size_t(index)];
        note_blender_standard(b, l, index);
        double rgb[3] = {1, 1, 1};
        for (size_t k = 0; k < 3 && k < l.color.size(); ++k) rgb[k] = l.color[k];
        if (l.type == "directional") {
            if (have_sun) {
                imp_note("%s: only the first directional light becomes the sun", what.c_str());
                continue;
            }
            have_sun = true;
            imp_opt_in_sun(&sc, sc.frame_start);
            if (!imp_node_static(*b, node))
                imp_note("%s: directional %s turns during the animation; the sun has one direction per scene, "
                         "so frame %d's is taken",
                         what.c_str(), imp_label(l.name, "light", index).c_str(), b->frames[0]);
            // The light shines along its node's -Z; the sun colour is glTF's
            // lux as Blender's sun strength (its exporter writes it unchanged).
            double dz[3] = {0, 0, -1}, d[3];
            imp_transform_dir(b->world[0][size_t(node)], dz, d);
            imp_normalize3(d);
            for (int k = 0; k < 3; ++k) {
                sc.env.sun_dir[k] = float(d[k]);
                sc.env.sun_color[k] = float(rgb[k] * l.intensity);
            }
            if (!sc.has_env) {
                sc.has_env = true;
                sc.env.env_bg = -1;
                sc.env.env_light = -1;
            }
            continue;
        }
        // The player's lights shine every way: a spot keeps its place, colour
        // and strength (Blender's spot is a point light masked by its cone),
        // and lights outside its cone too.
        if (l.type == "spot") {
            char cone[64];
            std::snprintf(cone, sizeof(cone), " (%.1f degrees)", l.spot.outerConeAngle * 180.0 / std::numbers::pi);
            imp_note_about(b->ctx, "spot lights become point lights (the player's lights shine every way); their cones are dropped",
                           imp_label(l.name, "light", index) + cone);
        }
        if (sc.lights.size() >= IMP_MAX_LIGHTS) {
            imp_error("%s: more than %d point lights in scene '%s'; the demo file holds at most %d", what.c_str(),
                      IMP_MAX_LIGHTS, b->scene_name.c_str(), IMP_MAX_LIGHTS);
            return false;
        }
        // glTF gives candela: a surface d away receives intensity / d^2 lux.
        // The player lights with colour / (4 pi d^2), so colour = 4 pi x
        // candela gives it that illuminance, in the same units as the sun's
        // lux below (and as glTF's reference viewers shade it).
        const double scale = l.intensity * 4.0 * std::numbers::pi;
        DwLight dl;
        size_t n = imp_node_static(*b, node) ? 1 : b->frames.size();
        for (size_t f = 0; f < n; ++f) {
            const ImpMat& w = b->world[f][size_t(node)];
            dl.track.keys.push_back(dw_key(b->frames[f], float(w.m[12]), float(w.m[13]), float(w.m[14])));
            dl.colors.push_back({float(rgb[0] * scale), float(rgb[1] * scale), float(rgb[2] * scale)});
        }
        sc.lights.push_back(std::move(dl));
    }
    return true;
}
