// The instanced depth renderer used by every depth-type pass (sun, point-light
// cube faces, pre-pass): up to 50 calls a frame, so nothing here allocates.
#include <GL/glew.h>

#include <cstring>

#include "nivra_api/api_frame_models.h"
#include "nivra_api/api_geom.h"
#include "scene_keys/scene_eval.h"
#include "scene_mesh/instance_buffer.h"
#include "scene_mesh/shape_anim.h"
#include "nivra_api/api_gl.h"

namespace {

// Open-addressed map from vertex-array name to group, so grouping stays O(1)
// per mesh; the groups still come out in first-seen order.
enum { GROUP_SLOTS = 512 };  // power of two, twice the group capacity

struct DepthState {
    float staging[DEPTH_MAX_INSTANCES * NIVRA_INSTANCE_STRIDE_FLOATS];
    DepthGroup groups[DEPTH_MAX_GROUPS];
    int group_count;
    int16_t mesh_group[SCENE_MAX_MESHES];  // group of each mesh, -1 not drawn
    GLuint slot_vao[GROUP_SLOTS];
    int16_t slot_group[GROUP_SLOTS];
};
DepthState g_depth;

// What the instance buffer holds after the depth renderer's last upload: the
// records of (scene, frame) from build number `build`. The point-light
// shadows draw the same records for six faces of every light, the depth
// pre-pass and the sun's map once more: one build and one upload serve them
// all while nothing else was built or uploaded. Forgotten at each host entry
// into the scripts, so a frame never draws the records of another.
struct Uploaded {
    bool valid;
    const Scene* scene;
    float frame;
    uint64_t build, upload;
    int packed;
};
Uploaded g_uploaded;
uint64_t g_builds;

// The vertex-animation uniform locations of the depth-type programs,
// resolved when each links (a frame asks GL for no name); a program linked
// without telling the depth renderer is resolved at its first use.
enum { LOCATION_SLOTS = 16 };
struct DepthLocations {
    GLuint program;
    GLint has, pos, nrm, frame, start, count, step;
};
DepthLocations g_locations[LOCATION_SLOTS];
int g_locations_next;

const DepthLocations& resolve_locations(GLuint program, DepthLocations* slot) {
    const DepthVatUniforms& n = DEPTH_VAT_UNIFORMS;
    *slot = {program,
             glGetUniformLocation(program, n.has_vat),
             glGetUniformLocation(program, n.pos_tex),
             glGetUniformLocation(program, n.normal_tex),
             glGetUniformLocation(program, n.frame),
             glGetUniformLocation(program, n.frame_start),
             glGetUniformLocation(program, n.frame_count),
             glGetUniformLocation(program, n.frame_step)};
    return *slot;
}

DepthLocations* find_locations(GLuint program) {
    for (DepthLocations& l : g_locations)
        if (l.program == program) return &l;
    return nullptr;
}

const DepthLocations& locations_of(GLuint program) {
    if (DepthLocations* l = find_locations(program)) return *l;
    DepthLocations* slot = &g_locations[g_locations_next];
    g_locations_next = (g_locations_next + 1) % LOCATION_SLOTS;
    return resolve_locations(program, slot);
}

// The group of `vao`, opening one when there is room; -1 when 256 exist.
int group_for(GLuint vao, int32_t index_count, int32_t mesh_index) {
    uint32_t h = (vao * 2654435761u) >> 23;  // top 9 bits
    for (;; h = (h + 1) & (GROUP_SLOTS - 1)) {
        if (g_depth.slot_vao[h] == vao) return g_depth.slot_group[h];
        if (g_depth.slot_vao[h] == 0) break;
    }
    if (g_depth.group_count >= DEPTH_MAX_GROUPS) return -1;
    const int g = g_depth.group_count++;
    g_depth.groups[g] = {vao, index_count, mesh_index, 0, 0, false};
    g_depth.slot_vao[h] = vao;
    g_depth.slot_group[h] = static_cast<int16_t>(g);
    return g;
}

}  // namespace

int depth_batch_build(Scene* scene, float frame) {
    ++g_builds;
    g_depth.group_count = 0;
    memset(g_depth.slot_vao, 0, sizeof g_depth.slot_vao);
    if (!scene) return 0;
    const int n = scene->mesh_count < 0 ? 0
                  : scene->mesh_count > SCENE_MAX_MESHES ? SCENE_MAX_MESHES
                                                         : scene->mesh_count;
    const int64_t vis_frame = mesh_vis_frame(frame);

    // Discovery and grouping: visible meshes with drawable geometry.
    int total = 0;
    for (int i = 0; i < n; ++i) {
        SceneMesh* mesh = &scene->meshes[i];
        g_depth.mesh_group[i] = -1;
        if (!mesh_visible_at_vis_frame(mesh, vis_frame)) continue;
        // Static draws (one key) are the common case; skip the call for them.
        const GeomKey* key =
            mesh->geom_key_count == 1 ? mesh->geom_keys : mesh_active_geom_key(mesh, frame);
        if (!key || key->vao == 0 || key->index_count <= 0) continue;
        const int g = group_for(key->vao, key->index_count, i);
        if (g < 0) continue;
        if (g_depth.groups[g].first_mesh == i) {
            g_depth.groups[g].has_vat = mesh->vat_pos_tex && mesh->vat_nrm_tex && mesh->vat_frame_count > 0;
        }
        g_depth.groups[g].count += 1;
        g_depth.mesh_group[i] = static_cast<int16_t>(g);
        ++total;
    }
    if (total == 0) return 0;

    int base = 0;
    for (int g = 0; g < g_depth.group_count; ++g) {
        g_depth.groups[g].base = base;
        base += g_depth.groups[g].count;
        g_depth.groups[g].count = 0;
    }

    // Packing, in mesh order within each group; records past the 4096th are
    // dropped.
    int packed = 0;
    const float* models = nivra_api_frame_models(scene, frame);
    for (int i = 0; i < n; ++i) {
        const int g = g_depth.mesh_group[i];
        if (g < 0) continue;
        DepthGroup& grp = g_depth.groups[g];
        const int slot = grp.base + grp.count;
        if (slot >= DEPTH_MAX_INSTANCES) continue;
        float* rec = &g_depth.staging[static_cast<size_t>(slot) * NIVRA_INSTANCE_STRIDE_FLOATS];
        if (models) {
            memcpy(rec, models + 16 * i, 16 * sizeof(float));
        } else {
            mesh_compute_model(scene, &scene->meshes[i], frame, rec);
        }
        grp.count += 1;
        ++packed;
    }
    return packed;
}

const DepthGroup* depth_batch_groups(int* out_count) {
    if (out_count) *out_count = g_depth.group_count;
    return g_depth.groups;
}

const float* depth_batch_staging(void) { return g_depth.staging; }

void depth_batch_forget_upload(void) { g_uploaded.valid = false; }

void depth_batch_program_linked(unsigned program) {
    DepthLocations* slot = find_locations(program);
    if (!slot) {
        slot = &g_locations[g_locations_next];
        g_locations_next = (g_locations_next + 1) % LOCATION_SLOTS;
    }
    resolve_locations(program, slot);
}

NIVRA_API void nivra_render_meshes_depth(int si, unsigned shader, float frame) {
    Demo* demo = nivra_api_demo();
    if (!demo || si < 0 || si >= demo->scene_count || si >= DEMO_MAX_SCENES) return;
    Scene* scene = &demo->scenes[si];
    if (scene->mesh_count <= 0) return;
    // The packed records fill slots 0 .. packed - 1 without gaps.
    const Uploaded& u = g_uploaded;
    int packed = 0;
    if (u.valid && u.scene == scene && u.frame == frame && u.build == g_builds &&
        u.upload == mesh_instance_upload_count()) {
        packed = u.packed;
    } else {
        g_uploaded.valid = false;
        packed = depth_batch_build(scene, frame);
        // A shape blend binds the draw's vertex array behind the wrappers.
        gl_state_forget_vao();
        if (packed == 0) return;
        mesh_instance_buffer_upload(g_depth.staging,
                                    static_cast<int64_t>(packed) * NIVRA_INSTANCE_STRIDE_FLOATS * 4);
        g_uploaded = {true, scene, frame, g_builds, mesh_instance_upload_count(), packed};
    }

    const DepthLocations& loc = locations_of(shader);
    const GLint loc_has = loc.has, loc_pos = loc.pos, loc_nrm = loc.nrm, loc_frame = loc.frame,
                loc_start = loc.start, loc_count = loc.count, loc_step = loc.step;

    // Groups without vertex animation in a row set u_has_vat once.
    int has_vat = -1;
    for (int g = 0; g < g_depth.group_count; ++g) {
        const DepthGroup& grp = g_depth.groups[g];
        // Every face of every light draws the same groups: the first mesh is
        // read only when the group animates its vertices.
        if (grp.has_vat) {
            const SceneMesh& m = scene->meshes[grp.first_mesh];
            has_vat = 1;
            // Through the wrappers: every pass binds the same textures again.
            nivra_gl_active_texture(4);
            nivra_gl_bind_tex2d(m.vat_pos_tex);
            nivra_gl_uniform1i(loc_pos, 4);
            nivra_gl_active_texture(5);
            nivra_gl_bind_tex2d(m.vat_nrm_tex);
            nivra_gl_uniform1i(loc_nrm, 5);
            nivra_gl_uniform1i(loc_has, 1);
            nivra_gl_uniform1f(loc_frame, frame);
            nivra_gl_uniform1f(loc_start, static_cast<float>(m.vat_frame_start));
            nivra_gl_uniform1f(loc_count, static_cast<float>(m.vat_frame_count));
            nivra_gl_uniform1f(loc_step, m.vat_frame_step > 0 ? static_cast<float>(m.vat_frame_step) : 1.0f);
        } else if (has_vat != 0) {
            nivra_gl_uniform1i(loc_has, 0);
            has_vat = 0;
        }
        if (grp.count <= 0) continue;
        nivra_gl_bind_vao(grp.vao);
        glDrawElementsInstancedBaseInstance(GL_TRIANGLES, grp.index_count, GL_UNSIGNED_INT, nullptr,
                                            grp.count, static_cast<GLuint>(grp.base));
    }
    nivra_gl_bind_vao(0);
}
