/*
 * Reads one scene record into a Scene, strictly in file order: header, scalar tracks and sets,
 * motion blur, objects, camera and cuts, lights, environment. The demo's mesh pool, textures and
 * environments must be in place first, because objects and the environment block refer to them by
 * index. Each object's materials become draws, and the object's transform track, visibility and
 * scalar set are then copied into each of those draws. Items over a fixed limit are still read,
 * then dropped, to keep the stream aligned. After a failure demo_read_scene releases everything
 * through scene_unload.
 */
#include "scene_load/scene_read.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "scene_load/demo_release.h"
#include "scene_load/mesh_read.h"
#include "scene_load/track_read.h"

namespace {

// One list of scalar tracks that objects refer to by index. It lives only while the scene is read;
// draws receive copies.
struct ScalarSet {
    ScalarTrack* tracks;
    int32_t count;
};

struct SceneSets {
    ScalarSet* sets;
    int32_t count;
};

// Also works on a zeroed or half-read SceneSets, since entries that were not reached hold a null
// list.
void free_sets(SceneSets* sets) {
    for (int32_t i = 0; i < sets->count; ++i) demo_free_scalar_tracks(sets->sets[i].tracks, sets->sets[i].count);
    free(sets->sets);
    sets->sets = nullptr;
    sets->count = 0;
}

// Item 13: each set is a byte length and a list; reading resumes at the set's
// start plus its length, whatever the list consumed.
bool read_sets(DemoStream* s, SceneSets* out) {
    const uint16_t n = demo_read_u16(s, "scalar set count");
    if (!demo_stream_need_items(s, n, 6, "scalar sets")) return false;
    out->sets = static_cast<ScalarSet*>(demo_stream_alloc(s, n, sizeof(ScalarSet), "scalar sets"));
    if (!out->sets) return false;
    // Set only once the table exists, so free_sets never walks a null table; it then covers the
    // sets read before a failure.
    out->count = n;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t len = demo_read_u32(s, "scalar set length");
        const size_t start = s->pos;
        if (!demo_stream_need(s, len, "scalar set")) return false;
        if (!demo_read_scalar_tracks(s, &out->sets[i].tracks, &out->sets[i].count)) return false;
        // With start 1000 and length 40, reading goes on at 1040 whether the list took 30 bytes or
        // 40. The demo_stream_need call above guarantees that this position is inside the file.
        s->pos = start + len;
    }
    return true;
}

// These 16 bytes are in the file even when motion blur is off, so they are read unconditionally.
void read_motion_blur(DemoStream* s, Scene* sc) {
    sc->mb_enabled = demo_read_u8(s, "motion blur") ? 1 : 0;
    sc->mb_steps = demo_read_u16(s, "motion blur");
    sc->mb_shutter = demo_read_f32(s, "motion blur");
    sc->mb_position = demo_read_u8(s, "motion blur");
    sc->mb_bleed_bias = demo_read_f32(s, "motion blur");
    sc->mb_max_pixels = demo_read_f32(s, "motion blur");
}

struct Material {
    // A whole SceneMesh, so that append_draw can start a draw with a single struct assignment.
    SceneMesh fields;  // only the material fields are filled
    ColorKey* color_keys;
    int32_t color_key_count;
};

// The caller passes an uninitialised Material and frees color_keys whatever the result, so the
// memset has to come before any return.
bool read_material(DemoStream* s, bool dm19, Material* m) {
    SceneMesh* f = &m->fields;
    memset(m, 0, sizeof(*m));
    f->tex = demo_read_i32(s, "material");
    f->normal_tex = demo_read_i32(s, "material");
    f->metallic_tex = demo_read_i32(s, "material");
    f->roughness_tex = demo_read_i32(s, "material");
    f->metallic_val = demo_read_f32(s, "material");
    f->roughness_val = demo_read_f32(s, "material");
    f->specular_val = demo_read_f32(s, "material");
    f->reflection_normal = demo_read_u8(s, "material") & 1u;
    f->uv_mode = demo_read_u8(s, "material");
    // Defaults for materials without a triplanar block: texture indices of -1 instead of the
    // memset's 0, and a box from 0 to 1 on each axis.
    f->triplanar_xz_tex = -1;
    f->triplanar_yz_tex = -1;
    f->triplanar_bbox_max[0] = f->triplanar_bbox_max[1] = f->triplanar_bbox_max[2] = 1.0f;
    // The block is present only under both conditions; reading it in another case would shift
    // everything that follows by 32 bytes.
    if (dm19 && f->uv_mode == 2) {
        f->triplanar_xz_tex = demo_read_i32(s, "triplanar block");
        f->triplanar_yz_tex = demo_read_i32(s, "triplanar block");
        demo_read_f32s(s, f->triplanar_bbox_min, 3, "triplanar block");
        demo_read_f32s(s, f->triplanar_bbox_max, 3, "triplanar block");
    }
    const uint16_t n = demo_read_u16(s, "colour key count");
    // A colour key is a frame and four floats, 20 bytes. Checking first keeps a false count from
    // reserving memory.
    if (!demo_stream_need_items(s, n, 20, "colour keys")) return false;
    if (n) {
        m->color_keys = static_cast<ColorKey*>(demo_stream_alloc(s, n, sizeof(ColorKey), "colour keys"));
        if (!m->color_keys) return false;
        m->color_key_count = n;
        for (int32_t k = 0; k < n; ++k) {
            m->color_keys[k].frame = demo_read_i32(s, "colour key");
            demo_read_f32s(s, m->color_keys[k].rgba, 4, "colour key");
        }
    }
    return !s->failed;
}

// A draw's copy of what its object read: charged to the copy budget. True
// with null for nothing to copy; false, with the stream failed, when the
// budget or memory runs out.
template <typename T>
bool copy_array(DemoStream* s, const T* src, int32_t count, const char* what, T** out) {
    *out = nullptr;
    if (!src || count <= 0) return true;
    const uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count);
    if (!demo_stream_charge(s, bytes, what)) return false;
    *out = static_cast<T*>(demo_stream_alloc(s, 1, bytes, what));
    if (!*out) return false;
    memcpy(*out, src, static_cast<size_t>(bytes));
    return true;
}

// Adds one draw for material l of an object. The caller has made sure that a slot is free in
// sc->meshes. Transform keys are copied for each draw, while the colour keys and the driver are
// moved, with the source pointer nulled so that the caller's free() does nothing.
bool append_draw(DemoStream* s, Scene* sc, const Demo* demo, uint32_t mesh_index, uint32_t l, Material* m,
                 const MatrixKey* keys, int32_t key_count, CameraDriver** driver) {
    // Counted before it is filled, so scene_unload also releases a draw that fails halfway.
    SceneMesh* d = &sc->meshes[sc->mesh_count++];
    memset(d, 0, sizeof(*d));
    *d = m->fields;
    if (!copy_array(s, keys, key_count, "draw transform keys", &d->keys)) return false;
    // The count follows the pointer: an empty track gives a null array and a count of 0.
    d->key_count = d->keys ? key_count : 0;
    d->color_keys = m->color_keys;
    d->color_key_count = m->color_key_count;
    m->color_keys = nullptr;
    // There is one driver per object, and the first draw becomes its owner.
    if (l == 0) {
        d->driver = *driver;
        *driver = nullptr;
    }
    const SharedMesh* pool = &demo->meshes[mesh_index];
    // In a submesh entry material l draws submesh l alone; in the other modes each material draws
    // the complete key table.
    if (pool->mode == MESH_MODE_SUBMESHES)
        return demo_bind_shared_mesh_submesh(s, d, pool, static_cast<int>(std::min<uint32_t>(l, 0x7FFFFFFF)));
    return demo_bind_shared_mesh(s, d, pool);
}

// Visibility intervals, offset matrix and scalar set of one object, given to
// the draws first .. sc->mesh_count - 1 that the object created.
bool read_object_tail(DemoStream* s, Scene* sc, int32_t first, const SceneSets* sets) {
    const uint16_t vis_count = demo_read_u16(s, "visibility count");
    if (!demo_stream_need_items(s, vis_count, 8, "visibility intervals")) return false;
    VisRange* vis = nullptr;
    if (vis_count) {
        vis = static_cast<VisRange*>(demo_stream_alloc(s, vis_count, sizeof(VisRange), "visibility intervals"));
        if (!vis) return false;
        for (int32_t i = 0; i < vis_count; ++i) {
            vis[i].first = demo_read_i32(s, "visibility interval");
            vis[i].last = demo_read_i32(s, "visibility interval");
        }
    }
    // 0 means no matrix, any other value means one follows, and exactly 2 also makes the draw
    // follow the camera.
    const uint8_t flag = demo_read_u8(s, "matrix flag");
    float offset[16] = {};
    if (flag) demo_read_f32s(s, offset, 16, "offset matrix");
    const uint16_t set_index = demo_read_u16(s, "scalar set index");
    if (s->failed) {
        free(vis);
        return false;
    }
    // 0xFFFF stands for no set. An index past the end or an empty set is treated the same way,
    // without an error.
    const ScalarSet* set = (set_index != 0xFFFF && set_index < sets->count && sets->sets[set_index].count > 0)
                               ? &sets->sets[set_index]
                               : nullptr;
    // Runs zero times when the scene was full and the object got no draw; its tail has been
    // consumed all the same. A break out of this loop counts on the stream having been failed, as
    // that is what the return value reports.
    for (int32_t i = first; i < sc->mesh_count; ++i) {
        SceneMesh* d = &sc->meshes[i];
        if (vis) {
            if (!copy_array(s, vis, vis_count, "draw visibility", &d->vis)) break;
            d->vis_count = vis_count;
            // Every draw of the object has the same intervals: build the
            // bitmap once and copy it.
            if (i == first) {
                // Covers the scene's frame range, so frame_start and frame_end from the header
                // must already be set.
                mesh_build_vis_bits(d, sc->frame_start, sc->frame_end);
                if (!d->vis_bits) {
                    demo_stream_fail(s, "visibility bitmap");
                    break;
                }
                // The first bitmap is not made by copy_array, so its bytes are charged to the copy
                // budget here.
                if (!demo_stream_charge(s, static_cast<uint64_t>(d->vis_bit_count) / 8 + 1, "draw visibility")) break;
            } else {
                const SceneMesh* f = &sc->meshes[first];
                d->vis_first = f->vis_first;
                d->vis_bit_count = f->vis_bit_count;
                // Rounds the bits up to whole bytes and adds one: 100 bits give 107 / 8 = 13, plus
                // 1, so 14.
                if (!copy_array(s, f->vis_bits, (f->vis_bit_count + 7) / 8 + 1, "draw visibility", &d->vis_bits)) break;
            }
        }
        if (flag) {
            memcpy(d->offset_matrix, offset, sizeof(offset));
            d->has_offset_matrix = 1;
            d->follows_camera = flag == 2;
        }
        if (set) {
            if (!demo_copy_scalar_tracks(s, set->tracks, set->count, &d->scalars)) break;
            d->scalar_count = set->count;
        }
    }
    // The draws hold their own copies, so the object's array goes on success and after a break
    // alike.
    free(vis);
    return !s->failed;
}

bool read_object(DemoStream* s, const Demo* demo, Scene* sc, uint32_t scene_index, bool dm19,
                 const SceneSets* sets) {
    const uint32_t mesh_index = demo_read_u32(s, "object");
    const uint32_t draw_count = demo_read_u32(s, "object");
    MatrixKey* keys = nullptr;
    int32_t key_count = 0;
    if (!demo_read_trs_track(s, &keys, &key_count)) return false;
    CameraDriver* driver = demo_read_driver_block(s);
    // A null driver is also the normal result for an object without one, so only the stream tells
    // whether the read failed.
    if (s->failed) {
        free(keys);
        return false;
    }
    // Must precede append_draw, which indexes the pool unchecked. The stream itself is not failed
    // here; the false result ends the scene.
    if (mesh_index >= static_cast<uint32_t>(demo->mesh_count)) {
        fprintf(stderr, "DMO9: mesh pool index %u out of range (pool=%d)\n", mesh_index, demo->mesh_count);
        fprintf(stderr, "demo_load: failed loading DMO9 scene %u\n", scene_index);
        free(keys);
        free(driver);
        return false;
    }
    // Marks where this object's draws begin, for read_object_tail.
    const int32_t first = sc->mesh_count;
    bool ok = true;
    // Every material takes at least 32 bytes, so a huge draw_count ends at the file's end.
    for (uint32_t l = 0; l < draw_count && ok; ++l) {
        Material m;
        ok = read_material(s, dm19, &m);
        // A full scene is not an error: the material has been read and is dropped, and the loop
        // goes on so that the object's tail is found at the right place.
        if (ok && sc->mesh_count >= SCENE_MAX_MESHES) {
            fprintf(stderr, "DMO9: SCENE_MAX_MESHES exceeded\n");
        } else if (ok) {
            ok = append_draw(s, sc, demo, mesh_index, l, &m, keys, key_count, &driver);
        }
        // Null if append_draw moved the keys into the draw; otherwise this frees those of a
        // dropped draw or a failed read.
        free(m.color_keys);
    }
    if (ok) ok = read_object_tail(s, sc, first, sets);
    free(keys);
    free(driver);  // still here when the object's first draw was dropped
    return ok;
}

// In the file a light's transform keys come first and its colours after them, so the track is held
// in a temporary array and merged key by key into LightKeys.
bool read_lights(DemoStream* s, Scene* sc, uint32_t light_count) {
    for (uint32_t i = 0; i < light_count; ++i) {
        demo_read_u32(s, "light");  // reserved
        const float radius = demo_read_f32(s, "light");
        MatrixKey* keys = nullptr;
        int32_t n = 0;
        if (!demo_read_trs_track(s, &keys, &n)) return false;
        if (!demo_stream_need_items(s, static_cast<uint64_t>(n), 12, "light colours")) {
            free(keys);
            return false;
        }
        // Surplus lights are read past and not stored, because the environment block comes after
        // the last light.
        if (i >= SCENE_MAX_LIGHTS) {
            demo_stream_skip(s, static_cast<uint64_t>(n) * 12, "light colours");
            free(keys);
            continue;
        }
        // Counted at once, so scene_unload frees its keys if a later light fails.
        Light* light = &sc->lights[sc->light_count++];
        light->radius = radius;
        light->key_count = n;
        light->keys = n ? static_cast<LightKey*>(demo_stream_alloc(s, static_cast<uint64_t>(n), sizeof(LightKey),
                                                                  "light keys"))
                        : nullptr;
        if (n && !light->keys) {
            // Keeps a count from standing beside a null array while the failed scene is being
            // released.
            light->key_count = 0;
            free(keys);
            return false;
        }
        for (int32_t k = 0; k < n; ++k) {
            light->keys[k].frame = keys[k].frame;
            memcpy(light->keys[k].m, keys[k].m, sizeof(keys[k].m));
            demo_read_f32s(s, light->keys[k].color, 3, "light colour");
        }
        free(keys);
    }
    return !s->failed;
}

// Copies the GL names, not the textures. env_borrowed makes scene_unload leave them to the demo,
// which may lend the same environment to several scenes.
void copy_lighting(Scene* sc, const Env* e) {
    sc->env_tex = e->env_tex;
    sc->irr_tex = e->irr_tex;
    sc->prefilter_tex = e->prefilter_tex;
    memcpy(sc->sh, e->sh, sizeof(sc->sh));
    sc->env_width = e->width;
    sc->env_height = e->height;
    sc->prefilter_mip_count = e->prefilter_mip_count;
    sc->env_borrowed = 1;
}

void read_env_block(DemoStream* s, const Demo* demo, Scene* sc) {
    const int32_t bg = demo_read_i32(s, "environment block");
    const int32_t light = demo_read_i32(s, "environment block");
    demo_read_f32s(s, sc->bg_transform, 3, "environment block");
    demo_read_f32s(s, sc->light_transform, 3, "environment block");
    demo_read_f32s(s, sc->sun_dir, 3, "environment block");
    demo_read_f32s(s, sc->sun_color, 3, "environment block");
    if (s->failed) return;
    // Indices are checked against the usable part of envs[], so a bad index means no environment
    // instead of a failed load.
    const int32_t envs = std::min<int32_t>(demo->env_count, DEMO_MAX_ENVS);
    const bool bg_ok = bg >= 0 && bg < envs;
    const bool light_ok = light >= 0 && light < envs;
    if (bg_ok) sc->bg_tex = demo->envs[bg].env_tex;
    // Only a negative light index falls back to the background. With 2 environments and bg 1,
    // light -1 lights the scene from environment 1, whereas light 5 leaves it without lighting and
    // sets just bg_tex.
    if (light_ok)
        copy_lighting(sc, &demo->envs[light]);
    else if (bg_ok && light < 0)
        copy_lighting(sc, &demo->envs[bg]);
    // The reverse fallback: without a background of its own the scene shows the environment that
    // lights it.
    if (sc->bg_tex == 0 && sc->env_tex != 0) sc->bg_tex = sc->env_tex;
}

// Items 16 to 25: camera, field of view, cuts, name.
bool read_camera_and_names(DemoStream* s, Scene* sc) {
    MatrixKey* cam = nullptr;
    int32_t cam_n = 0;
    if (!demo_read_trs_track(s, &cam, &cam_n)) return false;
    // The track is read whole and cut to the fixed array; keys past SCENE_MAX_CAM_KEYS are
    // dropped.
    sc->cam_key_count = std::min<int32_t>(cam_n, SCENE_MAX_CAM_KEYS);
    if (cam) memcpy(sc->cam_keys, cam, sizeof(MatrixKey) * static_cast<size_t>(sc->cam_key_count));
    free(cam);

    sc->cam_driver = demo_read_driver_block(s);
    if (s->failed) return false;
    if (sc->cam_driver) printf("  Camera driver: %d expression(s)\n", sc->cam_driver->channel_count);
    sc->ortho = demo_read_u8(s, "camera") ? 1 : 0;
    if (sc->ortho && !s->failed) printf("  Camera: orthographic\n");

    const uint16_t fov_n = demo_read_u16(s, "field-of-view key count");
    if (!demo_stream_need_items(s, fov_n, 8, "field-of-view keys")) return false;
    for (int32_t i = 0; i < fov_n; ++i) {
        ScalarKey k;
        k.frame = demo_read_i32(s, "field-of-view key");
        k.value = demo_read_f32(s, "field-of-view key");
        // Surplus keys are read and thrown away, since the cut list starts right after the last
        // one.
        if (i < SCENE_MAX_FOV_KEYS) sc->fov_keys[sc->fov_key_count++] = k;
    }
    if (sc->fov_key_count > 0) printf("  Camera FOV track: %u key(s)\n", static_cast<unsigned>(sc->fov_key_count));

    const uint16_t cut_n = demo_read_u16(s, "cut count");
    if (!demo_stream_need_items(s, cut_n, 4, "cut frames")) return false;
    for (int32_t i = 0; i < cut_n; ++i) {
        const int32_t f = demo_read_i32(s, "cut frame");
        if (i < SCENE_MAX_CUTS) sc->cut_frames[sc->cut_count++] = f;
    }
    const uint8_t name_len = demo_read_u8(s, "scene name");
    demo_read_text(s, name_len, sc->name, SCENE_NAME_LEN, "scene name");
    // Cut names form a second list behind the scene name, in the order of the frames. Using the
    // same limit in both loops keeps cut_names[i] paired with cut_frames[i].
    for (int32_t i = 0; i < cut_n; ++i) {
        const uint8_t len = demo_read_u8(s, "cut name");
        if (i < SCENE_MAX_CUTS)
            demo_read_text(s, len, sc->cut_names[i], CUT_NAME_LEN, "cut name");
        else
            demo_stream_skip(s, len, "cut name");
    }
    return !s->failed;
}

}  // namespace

bool demo_read_scene(DemoStream* s, const Demo* demo, Scene* sc, uint32_t index, bool dm19) {
    const clock_t t0 = clock();
    // Forgets what sc held without freeing it, so a scene that is loaded must go through
    // scene_unload first. The zeroed counts matter, as draws, lights and cuts are appended by
    // incrementing them.
    memset(sc, 0, sizeof(*sc));
    sc->texture_count = std::min<int32_t>(demo->texture_count, SCENE_MAX_TEXTURES);
    for (int32_t i = 0; i < sc->texture_count; ++i) {
        sc->textures[i].gl_id = demo->textures[i].gl_id;
        // The scene uses the demo's GL names, and the flag stops scene_unload from deleting them.
        sc->textures[i].borrowed = 1;
    }
    const uint32_t object_count = demo_read_u32(s, "scene header");
    demo_read_u32(s, "scene header");  // reserved
    // Read here but needed only after the camera block, as is has_env below.
    const uint32_t light_count = demo_read_u32(s, "scene header");
    sc->fov = demo_read_f32(s, "scene header");
    sc->near = demo_read_f32(s, "scene header");
    sc->far = demo_read_f32(s, "scene header");
    sc->fps = demo_read_f32(s, "scene header");
    sc->frame_start = demo_read_i32(s, "scene header");
    sc->frame_end = demo_read_i32(s, "scene header");
    const uint32_t has_env = demo_read_u32(s, "scene header");

    // Zeroed so that free_sets can run below even if read_sets was never reached.
    SceneSets sets = {};
    bool ok = !s->failed && demo_read_scalar_tracks(s, &sc->scalars, &sc->scalar_count) && read_sets(s, &sets);
    if (ok) read_motion_blur(s, sc);
    // Every object takes at least 18 bytes, so a huge object_count ends at the file's end.
    for (uint32_t o = 0; ok && o < object_count; ++o) ok = !s->failed && read_object(s, demo, sc, index, dm19, &sets);
    // The && order is the file order, and the first failure stops all later reads.
    ok = ok && read_camera_and_names(s, sc) && read_lights(s, sc, light_count);
    if (ok && has_env) read_env_block(s, demo, sc);
    // Runs on success and failure alike, as the draws have copied the tracks they need.
    free_sets(&sets);
    // read_env_block returns nothing, so a file that ends inside it is noticed only through
    // s->failed.
    if (!ok || s->failed) {
        scene_unload(sc);
        return false;
    }
    printf("scene loaded: %d mesh draws, %d cam keys, %d lights, %.1f fps, frames %d-%d%s\n", sc->mesh_count,
           sc->cam_key_count, sc->light_count, sc->fps, sc->frame_start, sc->frame_end,
           sc->mb_enabled ? " [motion blur]" : "");
    printf("  [scene %u] %.2f s\n", index, static_cast<double>(clock() - t0) / CLOCKS_PER_SEC);
    return true;
}
