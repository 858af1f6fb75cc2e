/*
 * Parses a DM18/DM19 container front to back into the Demo record. One DemoReader carries the
 * stream position and the clamped header counts through the section functions, which must run in
 * the order begin, mesh pool, textures, environments, scenes, trailer, since each starts at the
 * byte where the one before stopped. Images are not decoded here: the jobs only point into the
 * input bytes. Stream reads are mostly checked in groups, through the stream's failed flag, before
 * a record is counted.
 */
#include "scene_load/demo_read.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene_load/demo_read_probe.h"
#include "scene_load/mesh_read.h"
#include "scene_load/scene_read.h"

namespace {

uint32_t clamp_u32(uint32_t v, uint32_t cap) { return v > cap ? cap : v; }

// The fraction is the position in the whole file, not in the section: halfway through the bytes,
// base 0.75 and share 0.25 give 0.875. An empty input reports nothing, which also avoids dividing
// by zero.
void report(const DemoReader* r, float base, float share) {
    if (r->progress && r->s.size > 0)
        r->progress(base + static_cast<float>(static_cast<double>(r->s.pos) / static_cast<double>(r->s.size)) * share);
}

}  // namespace

bool demo_reader_begin(DemoReader* r, Demo* demo, const uint8_t* bytes, size_t size, const char* name) {
    // The caller sets progress before this call, so it has to survive the clearing of the reader.
    DemoReadProgressFn progress = r->progress;
    memset(r, 0, sizeof(*r));
    r->progress = progress;
    r->demo = demo;
    demo_stream_init(&r->s, bytes, size, name);
    const uint8_t* m = demo_stream_take(&r->s, 4, "magic");
    if (!m) return false;
    memcpy(r->magic, m, 4);
    r->magic[4] = '\0';
    if (memcmp(m, "DM18", 4) != 0 && memcmp(m, "DM19", 4) != 0) {
        fprintf(stderr, "demo_load: expected DM18/DM19 format in '%s' (got %.4s)\n", r->s.name, r->magic);
        return false;
    }
    r->dm19 = m[3] == '9';
    // The caps match the fixed arrays in Demo and DemoReadJobs, so the section loops can index
    // them by these counts without further checks, provided the Demo started empty.
    r->scene_count = clamp_u32(demo_read_u32(&r->s, "header"), DEMO_MAX_SCENES);
    r->mesh_count = clamp_u32(demo_read_u32(&r->s, "header"), DEMO_MAX_MESHES);
    r->texture_count = clamp_u32(demo_read_u32(&r->s, "header"), DEMO_MAX_TEXTURES);
    r->env_count = clamp_u32(demo_read_u32(&r->s, "header"), DEMO_MAX_ENVS);
    if (r->s.failed) return false;
    printf("%s: %u scene(s), %u shared mesh(es), %u shared texture(s), %u env(s)\n", r->magic, r->scene_count,
           r->mesh_count, r->texture_count, r->env_count);
    return true;
}

// Scratch space of the geometry decode, kept from one load to the next (a
// reload of the same demo then touches no fresh memory); buffers beyond this
// size are given back after the pool.
enum : size_t { KEPT_SCRATCH_MAX = 32u << 20 };
static DemoScratch g_kept_scratch[5];

// Moves the buffers rather than sharing them: once the static slots are cleared, the context is
// the only owner until give_back_scratch.
static void take_scratch(DemoMeshCtx* ctx) {
    ctx->vertex_bytes = g_kept_scratch[0];
    ctx->index_bytes = g_kept_scratch[1];
    ctx->floats = g_kept_scratch[2];
    ctx->vat_bytes = g_kept_scratch[3];
    ctx->vat_band = g_kept_scratch[4];
    memset(g_kept_scratch, 0, sizeof(g_kept_scratch));
}

static void give_back_scratch(DemoMeshCtx* ctx) {
    // The order must match take_scratch, or a buffer would come back under another role on the
    // next load.
    DemoScratch* mine[5] = {&ctx->vertex_bytes, &ctx->index_bytes, &ctx->floats, &ctx->vat_bytes, &ctx->vat_band};
    for (int i = 0; i < 5; ++i) {
        // A buffer with a cap of at most 33554432 moves back to its slot, which take_scratch left
        // empty, and is cleared here so that the release below does not touch it. Only larger ones
        // are still in the context by then.
        if (mine[i]->cap <= KEPT_SCRATCH_MAX) {
            g_kept_scratch[i] = *mine[i];
            *mine[i] = DemoScratch{};
        }
    }
    demo_mesh_ctx_release(ctx);
    memset(ctx, 0, sizeof(*ctx));
}

bool demo_reader_mesh_pool(DemoReader* r) {
    Demo* d = r->demo;
    take_scratch(&r->mesh_ctx);
    for (uint32_t j = 0; j < r->mesh_count; ++j) {
        report(r, 0.0f, 0.5f);
        const size_t begin = r->s.pos;
        demo_stream_bytes(&r->s, r->mesh_ctx.hash, 16, "mesh hash");
        r->mesh_ctx.buffer_index = 0;
        const bool entry_ok =
            !r->s.failed && demo_load_shared_mesh_payload_dmo9(&r->s, &r->mesh_ctx, &d->meshes[d->mesh_count]);
        // Called for a failed entry too, before the return, with the byte range the entry
        // consumed.
        demo_read_probe_mesh_entry(j, r->mesh_ctx.hash, begin, r->s.pos, entry_ok);
        if (!entry_ok) {
            fprintf(stderr, "demo_load: failed loading DMO9 shared mesh %u\n", j);
            // Needed on this path as well: the static slots are empty during the pool, so
            // returning without it would lose the buffers.
            give_back_scratch(&r->mesh_ctx);
            return false;
        }
        // Raised only after a complete entry, so the payload is always read into the first
        // uncounted slot.
        d->mesh_count += 1;
    }
    give_back_scratch(&r->mesh_ctx);
    return true;
}

bool demo_reader_textures(DemoReader* r, DemoReadJobs* jobs) {
    DemoStream* s = &r->s;
    Demo* d = r->demo;
    if (r->progress && r->texture_count > 0) r->progress(0.40f);
    jobs->texture_count = 0;
    for (uint32_t i = 0; i < r->texture_count; ++i) {
        DemoTextureJob* job = &jobs->textures[i];
        memset(job, 0, sizeof(*job));
        const uint32_t name_len = demo_read_u32(s, "texture name length");
        // Up to 255 bytes fit the 256-byte field with its terminator. Any other length is skipped
        // instead, which keeps the stream aligned on the filter field and leaves the name empty
        // from the memset.
        if (name_len >= 1 && name_len <= 255)
            demo_read_text(s, name_len, job->name, sizeof(job->name), "texture name");
        else
            demo_stream_skip(s, name_len, "texture name");
        job->filter = demo_read_u32(s, "texture record");
        job->wrap = demo_read_u32(s, "texture record");
        job->non_color = demo_read_u32(s, "texture record");
        job->srgb = job->non_color == 0;
        demo_stream_bytes(s, job->hash, 16, "texture hash");
        job->image_size = demo_read_u32(s, "texture image size");
        job->image = demo_stream_take(s, job->image_size, "texture image");
        job->extra_size = demo_read_u32(s, "texture extra size");
        job->extra = demo_stream_take(s, job->extra_size, "texture extra");
        // Makes null the one sign of an empty payload, whatever the take returned for zero bytes.
        if (job->extra_size == 0) job->extra = nullptr;
        // One test covers the whole record; a truncated one is not counted in the jobs, and
        // Demo.texture_count is not touched at all.
        if (s->failed) return false;
        jobs->texture_count = static_cast<int32_t>(i + 1);
    }
    // Every record owns one pool slot, decoded or not.
    d->texture_count = jobs->texture_count;
    for (int32_t i = 0; i < d->texture_count; ++i) d->textures[i] = SharedTexture{};
    return true;
}

bool demo_reader_envs(DemoReader* r, DemoReadJobs* jobs) {
    DemoStream* s = &r->s;
    Demo* d = r->demo;
    jobs->env_count = 0;
    for (uint32_t k = 0; k < r->env_count; ++k) {
        DemoEnvJob* job = &jobs->envs[k];
        memset(job, 0, sizeof(*job));
        demo_stream_bytes(s, job->hash, 16, "environment hash");
        job->image_size = demo_read_u32(s, "environment image size");
        job->image = demo_stream_take(s, job->image_size, "environment image");
        if (s->failed) return false;
        // The entry counts once its image is read, before its sun values. If those are cut off,
        // Demo.env_count is one ahead of jobs->env_count, and the zeroed entry holds no texture
        // names.
        Env* e = &d->envs[d->env_count++];
        memset(e, 0, sizeof(*e));
        memcpy(e->hash, job->hash, 16);
        demo_read_f32s(s, e->sun_dir, 3, "environment sun");
        demo_read_f32s(s, e->sun_color, 3, "environment sun");
        if (s->failed) return false;
        jobs->env_count = static_cast<int32_t>(k + 1);
    }
    return true;
}

bool demo_reader_scenes(DemoReader* r) {
    Demo* d = r->demo;
    for (uint32_t i = 0; i < r->scene_count; ++i) {
        report(r, 0.75f, 0.25f);
        // A scene is read into the slot just past the counted ones and joins them only when
        // complete; a failure keeps the earlier scenes.
        if (!demo_read_scene(&r->s, d, &d->scenes[d->scene_count], i, r->dm19)) return false;
        d->scene_count += 1;
    }
    return true;
}

bool demo_reader_trailer(DemoReader* r) {
    DemoStream* s = &r->s;
    Demo* d = r->demo;
    d->fps = demo_read_f32(s, "trailer");
    d->frame_start = demo_read_i32(s, "trailer");
    d->frame_end = demo_read_i32(s, "trailer");
    const uint32_t strips = clamp_u32(demo_read_u32(s, "trailer"), DEMO_MAX_STRIPS);
    if (s->failed) return false;
    for (uint32_t i = 0; i < strips; ++i) {
        // Filled as a local first, so a strip cut off by the end of the data never reaches the
        // Demo.
        Strip st;
        st.scene = demo_read_i32(s, "strip");
        st.channel = demo_read_i32(s, "strip");
        st.gstart = demo_read_i32(s, "strip");
        st.gend = demo_read_i32(s, "strip");
        st.sstart = demo_read_i32(s, "strip");
        if (s->failed) return false;
        d->strips[d->strip_count++] = st;
        printf("  Strip %d: scene %d, ch %d, frames %d-%d, src_start %d\n", static_cast<int>(i), st.scene, st.channel,
               st.gstart, st.gend, st.sstart);
    }
    // Reached only when every strip was read, so a failed load never reports 1.0.
    if (r->progress) r->progress(1.0f);
    printf("Demo loaded: %d scene(s), %d strip(s), %.1f fps, frames %d-%d\n", d->scene_count, d->strip_count,
           static_cast<double>(d->fps), d->frame_start, d->frame_end);
    return true;
}

bool demo_read(Demo* demo, const uint8_t* bytes, size_t size, const char* display_name, DemoReadJobs* jobs) {
    if (!demo) return false;
    DemoReadJobs* own = nullptr;
    if (!jobs) {
        own = static_cast<DemoReadJobs*>(calloc(1, sizeof(DemoReadJobs)));
        jobs = own;
    }
    DemoReader r = {};
    // The chain stops at the first section that fails, as the later ones would start from a wrong
    // position.
    const bool ok = demo_reader_begin(&r, demo, bytes, size, display_name) && demo_reader_mesh_pool(&r) &&
                    demo_reader_textures(&r, jobs) && demo_reader_envs(&r, jobs) && demo_reader_scenes(&r) &&
                    demo_reader_trailer(&r);
    // Null when the caller passed its own jobs, which free ignores; those stay valid for the
    // caller.
    free(own);
    return ok;
}
