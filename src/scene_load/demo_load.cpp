// Loading from a file: map it, run the reader's sections with the phase
// lines between them, and remember the file for the reload watch.
#include "scene_load/demo_load.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "scene_cache/scene_cache.h"
#include "scene_load/demo_load_envs.h"
#include "scene_load/demo_read.h"
#include "scene_load/upload_step.h"

namespace {

struct MappedFile {
    int fd;
    const uint8_t* data;
    size_t size;
};

bool map_file(const char* path, MappedFile* out) {
    out->fd = open(path, O_RDONLY | O_CLOEXEC);
    out->data = nullptr;
    out->size = 0;
    struct stat st;
    if (out->fd < 0 || fstat(out->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (out->fd >= 0) close(out->fd);
        out->fd = -1;
        return false;
    }
    out->size = static_cast<size_t>(st.st_size);
    if (out->size > 0) {
        void* p = mmap(nullptr, out->size, PROT_READ, MAP_PRIVATE, out->fd, 0);
        if (p == MAP_FAILED) {
            close(out->fd);
            out->fd = -1;
            return false;
        }
        out->data = static_cast<const uint8_t*>(p);
    }
    return true;
}

void unmap_file(MappedFile* f) {
    if (f->data) munmap(const_cast<uint8_t*>(f->data), f->size);
    if (f->fd >= 0) close(f->fd);
    f->data = nullptr;
    f->fd = -1;
}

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
bool read_sections(Demo* demo, const MappedFile* f, const char* path, DemoProgressFn progress,
                   DemoSavedEnvs* saved) {
    DemoReadJobs* jobs = static_cast<DemoReadJobs*>(calloc(1, sizeof(DemoReadJobs)));
    if (!jobs) return false;
    const DemoUploadStep* step = demo_upload_step();
    DemoReader r = {};
    r.progress = progress;
    double mark = now_s();
    bool ok = demo_reader_begin(&r, demo, f->data, f->size, path);
    if (ok) {
        if (cache_dir(CACHE_MESHBUF)[0]) ensure_dir_path(cache_dir(CACHE_MESHBUF));
        ok = demo_reader_mesh_pool(&r);
    }
    if (ok) {
        phase_line("mesh pool", &mark);
        if (cache_dir(CACHE_TEX)[0]) ensure_dir_path(cache_dir(CACHE_TEX));
        ok = demo_reader_textures(&r, jobs);
    }
    if (ok) {
        if (step && step->texture_pool)
            step->texture_pool(demo->textures, jobs->textures, jobs->texture_count, progress, now_s() - mark);
        phase_line("tex pool", &mark);
        if (cache_dir(CACHE_ENV)[0]) ensure_dir_path(cache_dir(CACHE_ENV));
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

}  // namespace

bool demo_load_with_progress(Demo* demo, const char* path, DemoProgressFn progress) {
    if (!demo || !path) return false;
    // The path may be the demo's own (a reload): the load rewrites that field.
    char own_path[DEMO_PATH_LEN];
    snprintf(own_path, sizeof(own_path), "%s", path);
    path = own_path;
    cache_dirs_clear();
    DemoSavedEnvs saved;
    demo_envs_save(demo, &saved);
    demo_unload(demo);
    cache_dirs_set_from_demo_path(path);
    MappedFile f;
    if (!map_file(path, &f)) {
        fprintf(stderr, "demo_load: cannot open/map '%s'\n", path);
        demo_envs_drop_untaken(&saved);
        return false;
    }
    printf("Mapped %s: %ld bytes\n", path, static_cast<long>(f.size));
    const bool ok = read_sections(demo, &f, path, progress, &saved);
    unmap_file(&f);
    demo_envs_drop_untaken(&saved);  // a load that failed before the pool took none
    if (!ok) return false;
    snprintf(demo->path, sizeof(demo->path), "%s", path);
    struct stat st;
    if (stat(path, &st) == 0) {
        demo->file_mtime = static_cast<int64_t>(st.st_mtime);
        demo->file_size = static_cast<int64_t>(st.st_size);
    } else {
        demo->file_mtime = 0;
        demo->file_size = -1;
    }
    return true;
}

bool demo_load(Demo* demo, const char* path) { return demo_load_with_progress(demo, path, nullptr); }

bool demo_load_from_memory(Demo* demo, const void* bytes, size_t size, DemoProgressFn progress) {
    if (!demo) return false;
    const char* dir = getenv("TMPDIR");
    if (!dir || !dir[0]) dir = getenv("TEMP");
    if (!dir || !dir[0]) dir = "/tmp";
    char path[DEMO_PATH_LEN];
    snprintf(path, sizeof(path), "%s/nivra_tmp.demo", dir);
    FILE* out = fopen(path, "wb");
    if (!out) return false;
    const bool written = (size == 0 || fwrite(bytes, 1, size, out) == size);
    if (fclose(out) != 0 || !written) {
        remove(path);
        return false;
    }
    const bool ok = demo_load_with_progress(demo, path, progress);
    remove(path);
    demo->path[0] = '\0';
    return ok;
}

bool demo_check_reload(Demo* demo, DemoProgressFn progress) {
    if (!demo || !demo->path[0]) return false;
    struct stat st;
    if (stat(demo->path, &st) != 0 || st.st_mtime == 0) return false;
    struct stat st2;
    const int64_t size = stat(demo->path, &st2) == 0 ? static_cast<int64_t>(st2.st_size) : -1;
    if (static_cast<int64_t>(st.st_mtime) == demo->file_mtime && size == demo->file_size) return false;
    printf("Demo file changed, reloading...\n");
    demo_load_with_progress(demo, demo->path, progress);
    return true;
}
