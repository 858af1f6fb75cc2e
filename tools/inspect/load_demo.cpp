// Runs the player's reader over a file with a window-less upload step that
// records geometry sizes instead of creating GL objects.
#include "load_demo.h"

#include <avif/avif.h>  // environment image sizes from the file header
#include <blake2.h>     // stored hashes are checked against BLAKE2b-128

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_load/demo_file.h"
#include "scene_load/demo_load.h"
#include "scene_load/demo_read_probe.h"
#include "scene_load/upload_step.h"

namespace {

// The reader stores whatever "GL name" the upload step gives a geometry. The
// inspector hands out running numbers, so a scene draw's copied key names
// lead back to the pool entry and key it came from.
struct {
    Inspection* in;
    std::vector<InspectGeom> geoms;  // by name - 1
} g_state;

void record_geometry(GeomKey* key, const float*, int32_t vertex_count, const uint32_t*, int32_t index_count,
                     int32_t) {
    g_state.geoms.push_back({vertex_count, index_count});
    key->vao = (GLuint)g_state.geoms.size();
    key->index_count = index_count;
}

GLuint no_texture(const float*, int32_t, int32_t) { return 0; }
void no_mesh_gl(SharedMesh*) {}
void no_scene_mesh_gl(SceneMesh*) {}
void no_delete(GLuint) {}

const DemoUploadStep kRecordingStep = {record_geometry, no_texture, no_mesh_gl, no_scene_mesh_gl,
                                        no_delete,       nullptr,    nullptr,    nullptr, nullptr};

void on_mesh_entry(const DemoMeshEntryInfo* info, void*) {
    Inspection* in = g_state.in;
    InspectMeshEntry e = {};
    std::memcpy(e.hash, info->hash, 16);
    e.begin = info->begin;
    e.end = info->end;
    e.read_ok = info->ok;
    if (info->ok && info->end >= info->begin + 16 && info->end <= in->bytes.size())
        e.hash_ok = inspect_hash_matches(e.hash, in->bytes.data() + info->begin + 16, info->end - info->begin - 16);
    in->meshes.push_back(e);
}

// The player's own file read: regular files only, never past their size.
bool read_file(const char* path, std::vector<uint8_t>* out) {
    DemoFileBytes f;
    if (!demo_file_read(path, &f)) return false;
    out->assign(f.data, f.data + f.size);
    std::free(f.data);
    return true;
}

InspectEnvSize env_image_size(const uint8_t* image, size_t size) {
    InspectEnvSize out = {0, 0, 0};
    avifDecoder* dec = avifDecoderCreate();
    if (!dec) return out;
    if (avifDecoderSetIOMemory(dec, image, size) == AVIF_RESULT_OK && avifDecoderParse(dec) == AVIF_RESULT_OK) {
        out.width = (int32_t)dec->image->width;
        out.height = (int32_t)dec->image->height;
        out.depth = (int32_t)dec->image->depth;
    }
    avifDecoderDestroy(dec);
    return out;
}

// Stands in for the environment preparation between the pool and the scenes:
// pool entry k gets the names k + 1, which the scenes then copy.
void mark_envs(Inspection* in) {
    Demo* d = in->demo;
    for (int32_t k = 0; k < d->env_count; k++) {
        const DemoEnvJob& job = in->jobs->envs[k];
        InspectEnvSize sz = env_image_size(job.image, job.image_size);
        in->env_sizes.push_back(sz);
        Env* e = &d->envs[k];
        e->env_tex = e->irr_tex = e->prefilter_tex = (GLuint)(k + 1);
        e->width = sz.width;
        e->height = sz.height;
    }
}

void map_draws(Inspection* in) {
    const Demo* d = in->demo;
    std::vector<int32_t> name_mesh(g_state.geoms.size() + 1, -1), name_key(g_state.geoms.size() + 1, -1);
    for (int32_t m = 0; m < d->mesh_count; m++)
        for (int32_t k = 0; k < d->meshes[m].key_count; k++) {
            GLuint name = d->meshes[m].keys[k].vao;
            if (name > 0 && name < name_mesh.size()) name_mesh[name] = m, name_key[name] = k;
        }
    for (size_t m = 0; m < in->meshes.size() && m < (size_t)d->mesh_count; m++)
        for (int32_t k = 0; k < d->meshes[m].key_count; k++) {
            GLuint name = d->meshes[m].keys[k].vao;
            in->meshes[m].geoms.push_back(name > 0 && name <= g_state.geoms.size() ? g_state.geoms[name - 1]
                                                                                  : InspectGeom{0, 0});
        }
    for (int32_t s = 0; s < d->scene_count; s++) {
        const Scene& sc = d->scenes[s];
        std::vector<int32_t> mesh(sc.mesh_count, -1), key(sc.mesh_count, -1);
        for (int32_t i = 0; i < sc.mesh_count; i++) {
            if (sc.meshes[i].geom_key_count < 1 || !sc.meshes[i].geom_keys) continue;
            GLuint name = sc.meshes[i].geom_keys[0].vao;
            if (name > 0 && name < name_mesh.size()) mesh[i] = name_mesh[name], key[i] = name_key[name];
        }
        in->draw_mesh.push_back(mesh);
        in->draw_submesh.push_back(key);
    }
}

}  // namespace

bool inspect_hash_matches(const uint8_t stored[16], const uint8_t* data, size_t size) {
    uint8_t h[16];
    static const uint8_t empty = 0;
    blake2b(h, data ? data : &empty, nullptr, 16, size, 0);
    return std::memcmp(h, stored, 16) == 0;
}

void inspect_hex(const uint8_t* bytes, size_t n, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

int inspect_scene_light_env(const Scene* sc) { return sc->env_tex ? (int)sc->env_tex - 1 : -1; }
int inspect_scene_bg_env(const Scene* sc) { return sc->bg_tex ? (int)sc->bg_tex - 1 : -1; }

bool inspect_read(const char* path, Inspection* in) {
    if (!read_file(path, &in->bytes)) {
        std::fprintf(stderr, "nivra-inspect: cannot read '%s'\n", path);
        return false;
    }
    in->demo = demo_alloc();
    in->jobs = (DemoReadJobs*)std::calloc(1, sizeof(DemoReadJobs));
    if (!in->demo || !in->jobs) {
        std::fprintf(stderr, "nivra-inspect: out of memory\n");
        return false;
    }
    g_state.in = in;
    g_state.geoms.clear();
    const DemoUploadStep* previous = demo_upload_step();
    demo_set_upload_step(&kRecordingStep);
    demo_read_set_mesh_probe(on_mesh_entry, nullptr);

    DemoReader r = {};
    bool ok = demo_reader_begin(&r, in->demo, in->bytes.data(), in->bytes.size(), path);
    std::memcpy(in->magic, r.magic, 4);
    ok = ok && demo_reader_mesh_pool(&r);
    ok = ok && demo_reader_textures(&r, in->jobs);
    ok = ok && demo_reader_envs(&r, in->jobs);
    if (ok) mark_envs(in);
    ok = ok && demo_reader_scenes(&r);
    ok = ok && demo_reader_trailer(&r);
    std::fflush(stdout);

    demo_read_set_mesh_probe(nullptr, nullptr);
    demo_set_upload_step(previous);
    map_draws(in);
    in->ok = ok;
    return ok;
}

void inspect_release(Inspection* in) {
    if (in->demo) {
        // The names handed out above are not GL objects: forget them, so the
        // release deletes nothing.
        for (int32_t m = 0; m < in->demo->mesh_count; m++)
            for (int32_t k = 0; k < in->demo->meshes[m].key_count; k++) in->demo->meshes[m].keys[k].vao = 0;
        demo_unload(in->demo);
        demo_free(in->demo);
    }
    std::free(in->jobs);
    in->demo = nullptr;
    in->jobs = nullptr;
}
