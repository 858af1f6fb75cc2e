// libFuzzer target: the demo reader on arbitrary bytes, with no upload step.
// When the corpus directory given on the command line is empty, it is first
// seeded with demos from the demo writer, so the fuzzer starts from files
// that reach every record kind.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/demo.h"
#include "scene_load/demo_fixtures.h"  // tests/, on the include path
#include "scene_load/demo_load.h"
#include "scene_load/demo_read.h"

namespace {

Demo* g_demo;
DemoReadJobs* g_jobs;

bool dir_is_empty(const char* path) {
    DIR* d = opendir(path);
    if (!d) return false;
    int entries = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++entries;
    closedir(d);
    return entries == 0;
}

void write_seed(const std::string& dir, const char* name, const DwDemo& demo) {
    std::vector<uint8_t> bytes;
    if (!dw_write(demo, &bytes)) return;
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void seed_corpus(const char* dir) {
    write_seed(dir, "minimal", fixture_minimal());
    write_seed(dir, "rich", fixture_rich());
    DwDemo dm18 = fixture_minimal();
    dm18.magic[3] = '8';
    dm18.scenes[0].objects[0].materials[0].uv_mode = 2;
    write_seed(dir, "dm18", dm18);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_demo = demo_alloc();
    g_jobs = new DemoReadJobs();
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && dir_is_empty((*argv)[i])) seed_corpus((*argv)[i]);
    // The reader's progress lines would drown the fuzzer's own output.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    demo_read(g_demo, data, size, "fuzz.demo", g_jobs);
    demo_unload(g_demo);
    return 0;
}
