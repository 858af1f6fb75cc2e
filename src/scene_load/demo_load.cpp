// Loading from a file: read it into memory, run the reader's sections with
// the phase lines between them, and remember the file for the reload watch.
#include "scene_load/demo_load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform_file.h"
#include "scene_cache/scene_cache.h"
#include "scene_load/demo_file.h"
#include "scene_load/demo_load_envs.h"
#include "scene_load/demo_read.h"
#include "scene_load/upload_step.h"

namespace {

// Wall time: the texture decode and the environment convolution run on
// several threads at once, which process CPU time would count several times.
double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void phase_line(const char* name, double* mark) {
    const double t = now_s();
    printf("  [load] %-10s %5.2fs\n", name, t - *mark);
    *mark = t;
}

// The sections in file order, with the pool work between them: textures are
// decoded and uploaded before the environments are prepared, and both before
// the scenes, which copy the pools' GL names.
bool read_sections(Demo* demo, const uint8_t* bytes, size_t size, const char* path, DemoProgressFn progress,
                   DemoSavedEnvs* saved) {
    DemoReadJobs* jobs = static_cast<DemoReadJobs*>(calloc(1, sizeof(DemoReadJobs)));
    if (!jobs) return false;
    const DemoUploadStep* step = demo_upload_step();
    DemoReader r = {};
    r.progress = progress;
    double mark = now_s();
    bool ok = demo_reader_begin(&r, demo, bytes, size, path);
    if (ok) {
        if (cache_dir(CACHE_MESHBUF)[0]) cache_ensure_dir_path(cache_dir(CACHE_MESHBUF));
        ok = demo_reader_mesh_pool(&r);
    }
    if (ok) {
        phase_line("mesh pool", &mark);
        if (cache_dir(CACHE_TEX)[0]) cache_ensure_dir_path(cache_dir(CACHE_TEX));
        ok = demo_reader_textures(&r, jobs);
    }
    if (ok) {
        if (step && step->texture_pool)
            step->texture_pool(demo->textures, jobs->textures, jobs->texture_count, progress, now_s() - mark);
        phase_line("tex pool", &mark);
        if (cache_dir(CACHE_ENV)[0]) cache_ensure_dir_path(cache_dir(CACHE_ENV));
        ok = demo_reader_envs(&r, jobs);
    }
    if (ok) {
        demo_load_env_pool(demo, jobs, r.env_count, saved, progress);
        demo_envs_drop_untaken(saved);
        phase_line("env pool", &mark);
        ok = demo_reader_scenes(&r);
    }
    if (ok) {
        phase_line("scenes", &mark);
        ok = demo_reader_trailer(&r);
    }
    free(jobs);
    return ok;
}

// The reload watch compares nanoseconds: an export written twice within one
// second, at the same size, must still be seen.
int64_t mtime_of(const PlatformStat& st) { return st.mtime_ns; }

}  // namespace

bool demo_load_with_progress(Demo* demo, const char* path, DemoProgressFn progress) {
    if (!demo || !path) return false;
    // A path cut to fit would name a different file, which might exist.
    if (strlen(path) >= DEMO_PATH_LEN) {
        fprintf(stderr, "demo_load: path too long (%zu bytes, at most %d): '%.64s...'\n", strlen(path),
                DEMO_PATH_LEN - 1, path);
        return false;
    }
    // The path may be the demo's own (a reload): the load rewrites that field.
    char own_path[DEMO_PATH_LEN];
    snprintf(own_path, sizeof(own_path), "%s", path);
    path = own_path;
    cache_dirs_clear();
    DemoSavedEnvs saved;
    demo_envs_save(demo, &saved);
    demo_unload(demo);
    cache_dirs_set_from_demo_path(path);
    // The status recorded for the reload watch is the one of the bytes read.
    PlatformStat st;
    const bool have_status = platform_stat(path, &st, nullptr);
    DemoFileBytes f;
    if (!demo_file_read(path, &f)) {
        fprintf(stderr, "demo_load: cannot open/map '%s'\n", path);
        demo_envs_drop_untaken(&saved);
        return false;
    }
    printf("Mapped %s: %ld bytes\n", path, static_cast<long>(f.size));
    const bool ok = read_sections(demo, f.data, f.size, path, progress, &saved);
    free(f.data);
    demo_envs_drop_untaken(&saved);  // a load that failed before the pool took none
    if (!ok) return false;
    snprintf(demo->path, sizeof(demo->path), "%s", path);
    demo->file_mtime = have_status ? mtime_of(st) : 0;
    demo->file_size = have_status ? st.size : -1;
    return true;
}

bool demo_load(Demo* demo, const char* path) { return demo_load_with_progress(demo, path, nullptr); }

// The embedded demo is read where it lies: no temporary file, so nothing in a
// shared directory can be planted, raced or left behind.
bool demo_load_from_memory(Demo* demo, const void* bytes, size_t size, DemoProgressFn progress) {
    if (!demo) return false;
    cache_dirs_clear();
    DemoSavedEnvs saved;
    demo_envs_save(demo, &saved);
    demo_unload(demo);
    const bool ok = read_sections(demo, static_cast<const uint8_t*>(bytes), bytes ? size : 0, "(embedded demo)",
                                  progress, &saved);
    demo_envs_drop_untaken(&saved);
    demo->path[0] = '\0';
    demo->file_mtime = 0;
    demo->file_size = -1;
    return ok;
}

bool demo_check_reload(Demo* demo, DemoProgressFn progress) {
    if (!demo || !demo->path[0]) return false;
    PlatformStat st;
    if (!platform_stat(demo->path, &st, nullptr) || mtime_of(st) == 0) return false;
    PlatformStat st2;
    const int64_t size = platform_stat(demo->path, &st2, nullptr) ? st2.size : -1;
    if (mtime_of(st) == demo->file_mtime && size == demo->file_size) return false;
    printf("Demo file changed, reloading...\n");
    demo_load_with_progress(demo, demo->path, progress);
    return true;
}
