/*
 * Prints a plain-text report from an Inspection that inspect_read has filled, taking the pool,
 * scene and timeline figures straight from the Demo record. The hash tally comes from a helper,
 * which trusts the mesh results stored during the read but recomputes the texture and environment
 * hashes from the job records. Both functions only read the Inspection, so they must run before
 * inspect_release.
 */
#include "summary.h"

namespace {

int count_hash_ok(const Inspection& in, int* with_hash) {
    int ok = 0, n = 0;
    for (const InspectMeshEntry& e : in.meshes) n++, ok += e.hash_ok ? 1 : 0;
    // With jobs null the loop ends at once, and textures add to neither count.
    for (int32_t i = 0; in.jobs && i < in.jobs->texture_count; i++) {
        const DemoTextureJob& t = in.jobs->textures[i];
        n++, ok += inspect_hash_matches(t.hash, t.image, t.image_size) ? 1 : 0;
    }
    for (int32_t i = 0; in.jobs && i < in.jobs->env_count; i++) {
        const DemoEnvJob& e = in.jobs->envs[i];
        n++, ok += inspect_hash_matches(e.hash, e.image, e.image_size) ? 1 : 0;
    }
    *with_hash = n;
    return ok;
}

}  // namespace

void inspect_print_summary(const Inspection& in, const char* path, FILE* out) {
    const Demo* d = in.demo;
    std::fprintf(out, "== %s: %s, %zu bytes\n", path, in.magic, in.bytes.size());
    if (!d) return;
    int modes[3] = {0, 0, 0};
    // A mode of 3 or more has no counter, so the three figures can add up to less than mesh_count.
    for (int32_t i = 0; i < d->mesh_count; i++)
        if (d->meshes[i].mode < 3) modes[d->meshes[i].mode]++;
    int hashed = 0, hash_ok = count_hash_ok(in, &hashed);
    std::fprintf(out, "meshes %d (submeshes %d, geometry keys %d, vertex animation %d), textures %d, envs %d\n",
                 d->mesh_count, modes[0], modes[1], modes[2], d->texture_count, d->env_count);
    std::fprintf(out, "hashes: %d of %d match their bytes\n", hash_ok, hashed);
    for (int32_t s = 0; s < d->scene_count; s++) {
        const Scene& sc = d->scenes[s];
        std::fprintf(out, "scene %d '%s': %d draws, %d cam keys, %d lights, %d cuts, frames %d-%d\n", s, sc.name,
                     sc.mesh_count, sc.cam_key_count, sc.light_count, sc.cut_count, sc.frame_start, sc.frame_end);
    }
    std::fprintf(out, "strips %d, %.1f fps, frames %d-%d\n", d->strip_count, (double)d->fps, d->frame_start,
                 d->frame_end);
}
