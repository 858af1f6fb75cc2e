// JSON dump of an inspected demo.
#include "json_dump.h"

using nlohmann::json;

namespace {

// Builds a JSON tree from an Inspection without changing it. inspect_to_json is the root: it
// writes the file-level fields, then the strips, meshes, textures and environments, and calls
// inspect_json_scene for each scene, which calls draw_json for each draw. Small helpers turn float
// arrays, key lists, drivers and hashes into values. The link from a draw to its pool mesh and the
// environment image sizes come from tables that inspect_read fills, so a dump has to follow a read
// and come before inspect_release.
json vec(const float* v, int n) {
    json a = json::array();
    for (int i = 0; i < n; i++) a.push_back(v[i]);
    return a;
}

json hash_json(const uint8_t h[16], bool matches) {
    // Two digits for each of the 16 bytes, plus the terminating zero that inspect_hex writes.
    char hex[33];
    inspect_hex(h, 16, hex);
    // An all-zero stored hash is reported apart from the comparison result, so the dump can tell
    // it from an ordinary mismatch.
    bool zero = true;
    for (int i = 0; i < 16; i++) zero = zero && h[i] == 0;
    return {{"stored", hex}, {"matches", matches}, {"none", zero}};
}

json scalar_keys(const ScalarKey* keys, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; i < n; i++) a.push_back({{"frame", keys[i].frame}, {"value", keys[i].value}});
    return a;
}

json scalar_tracks(const ScalarTrack* t, int32_t n) {
    json a = json::array();
    // The null test sits in the loop condition, so a missing track array gives an empty JSON array
    // instead of null.
    for (int32_t i = 0; t && i < n; i++) a.push_back({{"name", t[i].name}, {"keys", scalar_keys(t[i].keys, t[i].key_count)}});
    return a;
}

json matrix_keys(const MatrixKey* keys, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; keys && i < n; i++) a.push_back({{"frame", keys[i].frame}, {"m", inspect_json_matrix(keys[i].m)}});
    return a;
}

json driver_json(const CameraDriver* d) {
    // Becomes JSON null, so the driver field is present in the dump even when there is no driver.
    if (!d) return nullptr;
    json ch = json::array();
    // Stops at DRIVER_MAX_CHANNELS even if the stored count is larger.
    for (int32_t i = 0; i < d->channel_count && i < DRIVER_MAX_CHANNELS; i++)
        ch.push_back({{"target", d->channels[i].target}, {"expr", d->channels[i].expr}});
    return {{"location", vec(d->location, 3)}, {"rotation", vec(d->rotation, 3)}, {"scale", vec(d->scale, 3)},
            {"channels", ch}};
}

json draw_json(const Inspection& in, int s, int i) {
    const SceneMesh& m = in.demo->scenes[s].meshes[i];
    json material = {{"tex", m.tex},
                     {"normal_tex", m.normal_tex},
                     {"metallic_tex", m.metallic_tex},
                     {"roughness_tex", m.roughness_tex},
                     {"metallic", m.metallic_val},
                     {"roughness", m.roughness_val},
                     {"specular", m.specular_val},
                     {"reflection_normal", m.reflection_normal},
                     {"uv_mode", m.uv_mode},
                     {"triplanar_xz_tex", m.triplanar_xz_tex},
                     {"triplanar_yz_tex", m.triplanar_yz_tex},
                     {"triplanar_bbox_min", vec(m.triplanar_bbox_min, 3)},
                     {"triplanar_bbox_max", vec(m.triplanar_bbox_max, 3)}};
    json colors = json::array();
    for (int32_t k = 0; m.color_keys && k < m.color_key_count; k++)
        colors.push_back({{"frame", m.color_keys[k].frame}, {"rgba", vec(m.color_keys[k].rgba, 4)}});
    json vis = json::array();
    // Each range becomes a two-element array such as [10, 20]. nlohmann makes an object from a
    // brace list only when its items are pairs that start with a string, as in the key lists
    // above.
    for (int32_t k = 0; m.vis && k < m.vis_count; k++) vis.push_back({m.vis[k].first, m.vis[k].last});
    json geom = json::array();
    for (int32_t k = 0; m.geom_keys && k < m.geom_key_count; k++)
        geom.push_back({{"frame", m.geom_keys[k].frame}, {"index_count", m.geom_keys[k].index_count}});
    // One bounds check serves both tables, because map_draws pushes draw_mesh and draw_submesh
    // together with equal sizes.
    const bool mapped = (size_t)s < in.draw_mesh.size() && (size_t)i < in.draw_mesh[s].size();
    // submesh is the index of the key within the pool mesh. If the draw's first geometry name was
    // recorded for key 1 of mesh 2, this gives mesh 2 and submesh 1. A name that leads to no pool
    // entry gives -1 for both.
    return {{"mesh", mapped ? in.draw_mesh[s][i] : -1},
            {"submesh", mapped ? in.draw_submesh[s][i] : -1},
            {"material", material},
            {"keys", matrix_keys(m.keys, m.key_count)},
            {"driver", driver_json(m.driver)},
            {"color_keys", colors},
            {"vis", vis},
            {"offset_matrix", m.has_offset_matrix ? inspect_json_matrix(m.offset_matrix) : json(nullptr)},
            {"follows_camera", m.follows_camera != 0},
            {"scalars", scalar_tracks(m.scalars, m.scalar_count)},
            {"geom_keys", geom},
            {"vat", {{"frame_start", m.vat_frame_start}, {"frame_count", m.vat_frame_count},
                     {"vertex_count", m.vat_vertex_count}, {"frame_step", m.vat_frame_step}}},
            {"center", vec(m.center, 3)},
            {"radius", m.radius}};
}

// The index must be below both demo->mesh_count and in.meshes.size(); nothing here checks it, and
// inspect_to_json does so before the call.
json mesh_json(const Inspection& in, int i) {
    const SharedMesh& m = in.demo->meshes[i];
    json keys = json::array();
    for (int32_t k = 0; k < m.key_count; k++) {
        // The vertex count comes from the sizes recorded during upload, while the other counts
        // come from the key itself. A key without a recorded size shows 0 vertices.
        const InspectGeom g = (size_t)k < in.meshes[i].geoms.size() ? in.meshes[i].geoms[k] : InspectGeom{0, 0};
        keys.push_back({{"frame", m.keys[k].frame},
                        {"vertex_count", g.vertex_count},
                        {"index_count", m.keys[k].index_count},
                        {"cpu_vertex_count", m.keys[k].cpu_vertex_count}});
    }
    json j = {{"mode", m.mode}, {"center", vec(m.center, 3)}, {"radius", m.radius}, {"keys", keys}};
    // The vat object exists only for this mode, so a consumer has to test for it. In draw_json the
    // field of the same name is written for every draw.
    if (m.mode == MESH_MODE_VAT)
        j["vat"] = {{"frame_start", m.vat_frame_start}, {"frame_count", m.vat_frame_count},
                    {"vertex_count", m.vat_vertex_count}, {"rows", m.vat_rows}, {"frame_step", m.vat_frame_step}};
    return j;
}

}  // namespace

json inspect_json_matrix(const float m[16]) { return vec(m, 16); }

json inspect_json_scene(const Inspection& in, int s) {
    const Scene& sc = in.demo->scenes[s];
    json fov = json::array();
    for (int32_t k = 0; k < sc.fov_key_count; k++) fov.push_back({{"frame", sc.fov_keys[k].frame}, {"fov", sc.fov_keys[k].value}});
    json cuts = json::array();
    for (int32_t k = 0; k < sc.cut_count; k++) cuts.push_back({{"frame", sc.cut_frames[k]}, {"name", sc.cut_names[k]}});
    json lights = json::array();
    for (int32_t l = 0; l < sc.light_count; l++) {
        json keys = json::array();
        for (int32_t k = 0; sc.lights[l].keys && k < sc.lights[l].key_count; k++) {
            const LightKey& lk = sc.lights[l].keys[k];
            // The position is elements 12 to 14 of the key's matrix, the translation part in
            // column-major order.
            keys.push_back({{"frame", lk.frame}, {"position", vec(lk.m + 12, 3)}, {"color", vec(lk.color, 3)}});
        }
        lights.push_back({{"radius", sc.lights[l].radius}, {"keys", keys}});
    }
    json draws = json::array();
    for (int32_t i = 0; i < sc.mesh_count; i++) draws.push_back(draw_json(in, s, i));
    // mark_envs names pool entry k as k + 1, and these helpers undo that: a texture name of 3
    // gives environment 2. A name of 0 gives -1, which is written as null below.
    const int light_env = inspect_scene_light_env(&sc), bg_env = inspect_scene_bg_env(&sc);
    return {
        {"name", sc.name},
        {"fps", sc.fps},
        {"frame_start", sc.frame_start},
        {"frame_end", sc.frame_end},
        {"camera",
         {{"keys", matrix_keys(sc.cam_keys, sc.cam_key_count)},
          {"driver", driver_json(sc.cam_driver)},
          {"ortho", sc.ortho != 0},
          {"fov", sc.fov},
          {"near", sc.near},
          {"far", sc.far},
          {"fov_keys", fov},
          {"cuts", cuts}}},
        {"lights", lights},
        {"draws", draws},
        {"scalars", scalar_tracks(sc.scalars, sc.scalar_count)},
        {"motion_blur",
         {{"enabled", sc.mb_enabled != 0}, {"steps", sc.mb_steps}, {"shutter", sc.mb_shutter},
          {"position", sc.mb_position}, {"bleed_bias", sc.mb_bleed_bias}, {"max_pixels", sc.mb_max_pixels}}},
        {"environment",
         {{"light_env", light_env >= 0 ? json(light_env) : json(nullptr)},
          {"bg_env", bg_env >= 0 ? json(bg_env) : json(nullptr)},
          {"bg_transform", vec(sc.bg_transform, 3)},
          {"light_transform", vec(sc.light_transform, 3)},
          {"sun_dir", vec(sc.sun_dir, 3)},
          {"sun_color", vec(sc.sun_color, 3)}}},
    };
}

json inspect_to_json(const Inspection& in, const char* path, const std::vector<std::string>& messages) {
    const Demo* d = in.demo;
    json j = {{"file", path}, {"size", in.bytes.size()}, {"ok", in.ok}, {"magic", in.magic}, {"messages", messages}};
    // Without a demo the dump ends with the file-level fields, so counts, scenes and the rest are
    // absent, not empty.
    if (!d) return j;
    j["counts"] = {{"scenes", d->scene_count}, {"meshes", d->mesh_count}, {"textures", d->texture_count},
                   {"envs", d->env_count}, {"strips", d->strip_count}};
    j["fps"] = d->fps;
    j["frame_start"] = d->frame_start;
    j["frame_end"] = d->frame_end;
    json strips = json::array();
    for (int32_t i = 0; i < d->strip_count; i++) {
        const Strip& s = d->strips[i];
        strips.push_back({{"scene", s.scene}, {"channel", s.channel}, {"gstart", s.gstart}, {"gend", s.gend},
                          {"sstart", s.sstart}});
    }
    j["strips"] = strips;
    json meshes = json::array();
    // Walks the entries recorded by the mesh probe, not the pool. An entry at or beyond mesh_count
    // still shows its hash and byte range, but has no geometry fields.
    for (size_t i = 0; i < in.meshes.size(); i++) {
        const InspectMeshEntry& e = in.meshes[i];
        json m = (int32_t)i < d->mesh_count ? mesh_json(in, (int)i) : json::object();
        // The result for a mesh was computed while reading, in on_mesh_entry; it stays false when
        // the entry failed to read or its byte range did not fit the file.
        m["hash"] = hash_json(e.hash, e.hash_ok);
        m["begin"] = e.begin;
        m["end"] = e.end;
        m["read_ok"] = e.read_ok;
        meshes.push_back(m);
    }
    j["meshes"] = meshes;
    json textures = json::array();
    for (int32_t i = 0; in.jobs && i < in.jobs->texture_count; i++) {
        const DemoTextureJob& t = in.jobs->textures[i];
        // Unlike the mesh result, this hash is recomputed during the dump, so the job's image
        // pointer must still be valid. It covers the image bytes only, not those counted by
        // extra_size.
        textures.push_back({{"name", t.name},
                            {"filter", t.filter},
                            {"wrap", t.wrap},
                            {"non_color", t.non_color},
                            {"image_size", t.image_size},
                            {"extra_size", t.extra_size},
                            {"hash", hash_json(t.hash, inspect_hash_matches(t.hash, t.image, t.image_size))}});
    }
    j["textures"] = textures;
    json envs = json::array();
    // Each element joins a job, for the image and hash, with the demo's environment, for the sun
    // values, so the loop stops at the shorter of the two.
    for (int32_t i = 0; in.jobs && i < in.jobs->env_count && i < d->env_count; i++) {
        const DemoEnvJob& e = in.jobs->envs[i];
        json env = {{"image_size", e.image_size},
                    {"sun_dir", vec(d->envs[i].sun_dir, 3)},
                    {"sun_color", vec(d->envs[i].sun_color, 3)},
                    {"hash", hash_json(e.hash, inspect_hash_matches(e.hash, e.image, e.image_size))}};
        // The sizes are filled only when the read got past the environments. After an earlier
        // failure the image field is left out, whereas an image that could not be parsed shows
        // zeros.
        if ((size_t)i < in.env_sizes.size())
            env["image"] = {{"width", in.env_sizes[i].width}, {"height", in.env_sizes[i].height},
                            {"depth", in.env_sizes[i].depth}};
        envs.push_back(env);
    }
    j["envs"] = envs;
    json scenes = json::array();
    // After a failed read this still lists the scenes that scene_count covers, so check the ok
    // field before relying on them.
    for (int32_t s = 0; s < d->scene_count; s++) scenes.push_back(inspect_json_scene(in, s));
    j["scenes"] = scenes;
    return j;
}
