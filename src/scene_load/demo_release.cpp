/*
 * Takes apart what a load built, from a whole demo down to one track array. demo_unload releases
 * the scenes first and then the pools they borrow from; scene_unload does the same for one scene
 * and is also how a half-read scene is dropped. Pool geometry, textures and environments belong to
 * the demo, while scenes and draws hold copies of the GL names next to a borrowed flag. That flag
 * decides whether a name is deleted or merely forgotten.
 */
#include "scene_load/demo_release.h"

#include <cstdlib>
#include <cstring>

#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"

namespace {

void delete_texture(GLuint name) {
    const DemoUploadStep* step = demo_upload_step();
    if (name && step && step->delete_texture) step->delete_texture(name);
}

void free_geom_keys_gl(GeomKey* keys, int32_t count, GLuint vat_pos, GLuint vat_nrm) {
    const DemoUploadStep* step = demo_upload_step();
    if (step && step->free_mesh_gl) {
        // The step deletes through a pool entry; lend it the draw's own table.
        SharedMesh view = {};
        // Just the key table and the two VAT names are lent; the view lives on the stack for this
        // one call and owns nothing.
        view.keys = keys;
        view.key_count = count;
        view.vat_pos_tex = vat_pos;
        view.vat_nrm_tex = vat_nrm;
        step->free_mesh_gl(&view);
    }
    for (int32_t i = 0; i < count; ++i) {
        free(keys[i].cpu_vertices);
        // Must come after the step, which finds the GL names in the keys. It also clears the
        // pointer just freed, so a second pass over the same table frees null.
        memset(&keys[i], 0, sizeof(GeomKey));
    }
}

}  // namespace

void demo_free_scalar_tracks(ScalarTrack* tracks, int32_t count) {
    if (!tracks) return;
    for (int32_t i = 0; i < count; ++i) free(tracks[i].keys);
    free(tracks);
}

static void free_light(Light* light) {
    free(light->keys);
    light->keys = nullptr;
    light->key_count = 0;
}

static void free_texture(SharedTexture* tex) {
    // A borrowed name, as demo_read_scene puts into the scene's textures, is only dropped; the
    // demo's own entry deletes it once.
    if (tex->gl_id && !tex->borrowed) delete_texture(tex->gl_id);
    tex->gl_id = 0;
    tex->borrowed = 0;
}

// One scene draw: its heap arrays, its blended-geometry GL objects, and the
// geometry GL objects only when they are not borrowed from the pool.
static void free_mesh(SceneMesh* mesh) {
    // Borrowed keys are shallow copies of pool keys, so their GL names and cpu_vertices must
    // survive this draw. The table holding them is the draw's own and is freed below in both
    // cases.
    if (!mesh->geom_borrowed && mesh->geom_keys)
        free_geom_keys_gl(mesh->geom_keys, mesh->geom_key_count, mesh->vat_pos_tex, mesh->vat_nrm_tex);
    const DemoUploadStep* step = demo_upload_step();
    if (step && step->free_scene_mesh_gl) step->free_scene_mesh_gl(mesh);
    memset(&mesh->blend, 0, sizeof(mesh->blend));
    mesh->vat_pos_tex = mesh->vat_nrm_tex = 0;
    mesh->vat_frame_start = mesh->vat_frame_count = mesh->vat_vertex_count = 0;
    mesh->vat_rows = mesh->vat_frame_step = 0;
    free(mesh->geom_keys);
    free(mesh->keys);
    free(mesh->driver);
    free(mesh->color_keys);
    free(mesh->vis);
    free(mesh->vis_bits);
    demo_free_scalar_tracks(mesh->scalars, mesh->scalar_count);
    mesh->geom_keys = nullptr;
    mesh->keys = nullptr;
    mesh->driver = nullptr;
    mesh->color_keys = nullptr;
    mesh->vis = nullptr;
    mesh->vis_bits = nullptr;
    mesh->scalars = nullptr;
    mesh->geom_key_count = mesh->key_count = mesh->color_key_count = 0;
    mesh->vis_count = mesh->scalar_count = mesh->vis_bit_count = 0;
    mesh->geom_borrowed = 0;
}

void demo_free_shared_mesh(SharedMesh* mesh) {
    if (mesh->keys) free_geom_keys_gl(mesh->keys, mesh->key_count, mesh->vat_pos_tex, mesh->vat_nrm_tex);
    free(mesh->keys);
    mesh->keys = nullptr;
    mesh->key_count = 0;
    mesh->vat_pos_tex = mesh->vat_nrm_tex = 0;
    mesh->vat_frame_start = mesh->vat_frame_count = mesh->vat_vertex_count = 0;
    mesh->vat_rows = mesh->vat_frame_step = 0;
}

void scene_unload(Scene* scene) {
    for (int32_t i = 0; i < scene->mesh_count; ++i) free_mesh(&scene->meshes[i]);
    for (int32_t i = 0; i < scene->light_count; ++i) free_light(&scene->lights[i]);
    for (int32_t i = 0; i < scene->texture_count; ++i) free_texture(&scene->textures[i]);
    if (!scene->env_borrowed) {
        delete_texture(scene->env_tex);
        delete_texture(scene->irr_tex);
        delete_texture(scene->prefilter_tex);
    }
    scene->env_borrowed = 0;
    // bg_tex is cleared without being deleted: read_env_block sets it to the env_tex of a demo
    // environment, which demo_unload deletes.
    scene->env_tex = scene->irr_tex = scene->prefilter_tex = scene->bg_tex = 0;
    scene->env_width = scene->env_height = scene->prefilter_mip_count = 0;
    free(scene->cam_driver);
    scene->cam_driver = nullptr;
    demo_free_scalar_tracks(scene->scalars, scene->scalar_count);
    scene->scalars = nullptr;
    scene->scalar_count = 0;
    scene->texture_count = scene->light_count = scene->cam_key_count = scene->mesh_count = 0;
}

void demo_unload(Demo* demo) {
    if (!demo) return;
    for (int32_t i = 0; i < demo->scene_count; ++i) scene_unload(&demo->scenes[i]);
    for (int32_t i = 0; i < demo->mesh_count; ++i) demo_free_shared_mesh(&demo->meshes[i]);
    for (int32_t i = 0; i < demo->texture_count; ++i) free_texture(&demo->textures[i]);
    // Keeps the loop inside envs[] even when env_count is larger; read_env_block limits its
    // indices the same way.
    const int32_t envs = demo->env_count < DEMO_MAX_ENVS ? demo->env_count : DEMO_MAX_ENVS;
    for (int32_t i = 0; i < envs; ++i) {
        delete_texture(demo->envs[i].env_tex);
        delete_texture(demo->envs[i].irr_tex);
        delete_texture(demo->envs[i].prefilter_tex);
    }
    memset(demo->envs, 0, sizeof(demo->envs));
    demo->mesh_count = demo->texture_count = demo->scene_count = 0;
    demo->strip_count = demo->env_count = 0;
    demo->fps = 0.0f;
    demo->frame_start = demo->frame_end = 0;
}
