// Scene records: tracks, drivers, scalar tracks, objects with their
// materials, camera, cuts, lights and the environment block.
#include "demowriter/demo_writer.h"
#include "demowriter/dw_bytes.h"

using namespace dw;

namespace {

// Finds the limits that put_track both writes and quantises with, so a key decodes against the
// limits it was coded with.
void track_ranges(const DwTrack& t, float pmin[3], float pmax[3], float smin[3], float smax[3]) {
    if (t.explicit_ranges) {
        for (int c = 0; c < 3; c++) {
            pmin[c] = t.pos_min[c], pmax[c] = t.pos_max[c];
            smin[c] = t.scale_min[c], smax[c] = t.scale_max[c];
        }
        return;
    }
    bool any = false;
    // These defaults remain when no key contributes: translation limits 0 and scale limits 1, a
    // flat range on each axis.
    for (int c = 0; c < 3; c++) pmin[c] = pmax[c] = 0.0f, smin[c] = smax[c] = 1.0f;
    for (const DwTrsKey& k : t.keys) {
        // Such a key already holds its ten words and its t and s are not written, so they must not
        // stretch the limits.
        if (k.use_q) continue;
        for (int c = 0; c < 3; c++) {
            if (!any || k.t[c] < pmin[c]) pmin[c] = k.t[c];
            if (!any || k.t[c] > pmax[c]) pmax[c] = k.t[c];
            if (!any || k.s[c] < smin[c]) smin[c] = k.s[c];
            if (!any || k.s[c] > smax[c]) smax[c] = k.s[c];
        }
        any = true;
    }
}

void put_track(Bytes* b, const DwTrack& t) {
    put_u32(b, (uint32_t)t.keys.size());
    // An empty track is its count alone, with no limits after it.
    if (t.keys.empty()) return;
    float pmin[3], pmax[3], smin[3], smax[3];
    track_ranges(t, pmin, pmax, smin, smax);
    put_f32s(b, pmin, 3);
    put_f32s(b, pmax, 3);
    put_f32s(b, smin, 3);
    put_f32s(b, smax, 3);
    for (const DwTrsKey& k : t.keys) {
        uint16_t q[10];
        if (k.use_q) {
            for (int i = 0; i < 10; i++) q[i] = k.q[i];
        } else {
            // With translations 1 and 3 as the extremes on an axis, the limits are 1 and 3, and
            // those two keys store 0 and 65535.
            dw_quantize_trs(k.rot, k.t, k.s, pmin, pmax, smin, smax, q);
        }
        put_i32(b, k.frame);
        for (int i = 0; i < 10; i++) put_u16(b, q[i]);
    }
}

void put_driver(Bytes* b, const DwDriver& d) {
    put_u8(b, d.present ? 1 : 0);
    if (!d.present) return;
    put_f32s(b, d.location, 3);
    put_f32s(b, d.rotation, 3);
    put_f32s(b, d.scale, 3);
    // The count field is one byte; the loop runs to the same clamped n, so count and entries stay
    // in step. The 16-bit lists below work alike with 0xFFFF.
    size_t n = clamp_count(d.channels.size(), 0xFF);
    put_u8(b, (uint8_t)n);
    for (size_t i = 0; i < n; i++) {
        put_u8(b, d.channels[i].target);
        put_str16(b, d.channels[i].expr);
    }
}

void put_scalar_list(Bytes* b, const std::vector<DwScalarTrack>& tracks) {
    size_t n = clamp_count(tracks.size(), 0xFFFF);
    put_u16(b, (uint16_t)n);
    for (size_t i = 0; i < n; i++) {
        put_str8(b, tracks[i].name);
        size_t k = clamp_count(tracks[i].keys.size(), 0xFFFF);
        put_u16(b, (uint16_t)k);
        for (size_t j = 0; j < k; j++) {
            put_i32(b, tracks[i].keys[j].frame);
            put_f32(b, tracks[i].keys[j].value);
        }
    }
}

void put_material(Bytes* b, const DwMaterial& m, bool triplanar) {
    put_i32(b, m.tex);
    put_i32(b, m.normal_tex);
    put_i32(b, m.metallic_tex);
    put_i32(b, m.roughness_tex);
    put_f32(b, m.metallic);
    put_f32(b, m.roughness);
    put_f32(b, m.specular);
    put_u8(b, m.reflection_normal);
    put_u8(b, m.uv_mode);
    // This 32-byte block appears only if the triplanar argument is set too, so a reader has to
    // know that setting as well as uv_mode to find where the colour keys start.
    if (triplanar && m.uv_mode == 2) {
        put_i32(b, m.triplanar_xz_tex);
        put_i32(b, m.triplanar_yz_tex);
        put_f32s(b, m.triplanar_bbox_min, 3);
        put_f32s(b, m.triplanar_bbox_max, 3);
    }
    size_t n = clamp_count(m.color_keys.size(), 0xFFFF);
    put_u16(b, (uint16_t)n);
    for (size_t i = 0; i < n; i++) {
        put_i32(b, m.color_keys[i].frame);
        put_f32s(b, m.color_keys[i].rgba, 4);
    }
}

void put_object(Bytes* b, const DwObject& o, bool triplanar) {
    put_u32(b, o.mesh);
    // The count goes ahead of track and driver while the materials themselves follow them, an
    // order the reader has to mirror.
    put_u32(b, (uint32_t)o.materials.size());
    put_track(b, o.track);
    put_driver(b, o.driver);
    for (const DwMaterial& m : o.materials) put_material(b, m, triplanar);
    size_t n = clamp_count(o.vis.size(), 0xFFFF);
    put_u16(b, (uint16_t)n);
    for (size_t i = 0; i < n; i++) {
        put_i32(b, o.vis[i].first);
        put_i32(b, o.vis[i].last);
    }
    put_u8(b, o.matrix_flag);
    // The 16 floats are there only when the flag just written is nonzero.
    if (o.matrix_flag != 0) put_f32s(b, o.offset_matrix, 16);
    put_u16(b, o.set_index);
}

void put_light(Bytes* b, const DwLight& l) {
    put_u32(b, l.reserved);
    put_f32(b, l.radius);
    put_track(b, l.track);
    // No colour count is stored: the number of track keys gives it, so exactly one colour per key
    // is written. Missing colours or components default to 1, so {0.5, 0.2} becomes 0.5, 0.2, 1;
    // colours past the last key are dropped.
    for (size_t i = 0; i < l.track.keys.size(); i++) {
        float c[3] = {1, 1, 1};
        if (i < l.colors.size())
            for (size_t k = 0; k < 3 && k < l.colors[i].size(); k++) c[k] = l.colors[i][k];
        put_f32s(b, c, 3);
    }
}

}  // namespace

bool dw_write_scene(const DwScene& s, bool triplanar, std::vector<uint8_t>* out) {
    Bytes* b = out;
    put_u32(b, (uint32_t)s.objects.size());
    put_u32(b, s.reserved);
    put_u32(b, (uint32_t)s.lights.size());
    put_f32(b, s.fov);
    put_f32(b, s.near);
    put_f32(b, s.far);
    put_f32(b, s.fps);
    put_i32(b, s.frame_start);
    put_i32(b, s.frame_end);
    // Announces the environment block at the very end of the record.
    put_u32(b, s.has_env ? 1 : 0);
    put_scalar_list(b, s.scalars);
    size_t sets = clamp_count(s.sets.size(), 0xFFFF);
    put_u16(b, (uint16_t)sets);
    for (size_t i = 0; i < sets; i++) {
        // Built aside because its byte size has to come first. The size includes the trailing
        // bytes, which lets a reader step over them: no tracks and 5 trailing bytes give 2 + 5 =
        // 7.
        Bytes set;
        put_scalar_list(&set, s.sets[i].tracks);
        put_bytes(&set, s.sets[i].trailing);
        put_u32(b, (uint32_t)set.size());
        put_bytes(b, set);
    }
    put_u8(b, s.mb.enabled);
    put_u16(b, s.mb.steps);
    put_f32(b, s.mb.shutter);
    put_u8(b, s.mb.position);
    put_f32(b, s.mb.bleed_bias);
    put_f32(b, s.mb.max_pixels);
    for (const DwObject& o : s.objects) put_object(b, o, triplanar);
    put_track(b, s.camera);
    put_driver(b, s.cam_driver);
    put_u8(b, s.ortho);
    size_t fovs = clamp_count(s.fov_keys.size(), 0xFFFF);
    put_u16(b, (uint16_t)fovs);
    for (size_t i = 0; i < fovs; i++) {
        put_i32(b, s.fov_keys[i].frame);
        put_f32(b, s.fov_keys[i].fov);
    }
    size_t cuts = clamp_count(s.cuts.size(), 0xFFFF);
    put_u16(b, (uint16_t)cuts);
    // Cut frames and cut names are two separate runs with the scene name between them, both of
    // length cuts, so the second needs no count of its own.
    for (size_t i = 0; i < cuts; i++) put_i32(b, s.cuts[i].frame);
    put_str8(b, s.name);
    for (size_t i = 0; i < cuts; i++) put_str8(b, s.cuts[i].name);
    for (const DwLight& l : s.lights) put_light(b, l);
    if (s.has_env) {
        put_i32(b, s.env.env_bg);
        put_i32(b, s.env.env_light);
        put_f32s(b, s.env.bg_transform, 3);
        put_f32s(b, s.env.light_transform, 3);
        put_f32s(b, s.env.sun_dir, 3);
        put_f32s(b, s.env.sun_color, 3);
    }
    return true;
}
