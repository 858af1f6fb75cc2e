// The frame driver's CPU cost per mesh: the script's discovery (visibility,
// culling and the instance records, evaluated for the whole scene in one
// host call, nivra_meshes_discover; then the grouping in the script) plus its
// instance packing for a writer-made scene of 4096 visible meshes in 64
// groups, beside the C depth-batch build of the same scene measured in the
// same run. Both evaluate every mesh's keys afresh (outside a rendered frame
// nothing is shared between them). Target: at most 3 times.
// Also prints the frame rate of the whole pipeline and of the main colour
// pass alone for that scene at 1280x720 (information only).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "bench_figure.h"
#include "bench_lua.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/demo.h"
#include "demowriter/demo_writer.h"
#include "frame_scene.h"
#include "nivra_api/api_geom.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "window/window.h"
#include <lua.hpp>

namespace {

using frame_scene::kFrames;
using frame_scene::kGroups;
using frame_scene::kMeshes;

Demo* g_demo = nullptr;

double lua_number(const char* expr) { return bench_lua::number((std::string("return ") + expr).c_str(), -1); }

// One frame of the script's discovery and packing, as the frame driver runs
// it (discovery also builds the records for frame f - 1), at frame f; returns
// the packed count.
const char* const kScriptFrame =
    "local ffi = require('ffi'); local D = require('ffi_decls'); local B = require('batcher')\n"
    "local pv, planes = ffi.new('float[16]'), ffi.new('float[24]')\n"
    "D.M.persp(pv, 1.2, 16 / 9, 0.1, 1000)\n"
    "B.frustum_planes(pv, planes)\n"
    "local n = D.S.mesh_count(0)\n"
    "function script_frame(f)\n"
    "  B.reset()\n"
    "  local ng = B.discover(0, f, planes, n, f - 1)\n"
    "  return (nivra_pack_instances(0, f, ng)), ng\n"
    "end\n";

float next_frame(float f) {
    f += 1.37f;
    return f > float(kFrames) ? f - float(kFrames) : f;
}

void BM_ScriptDiscoverAndPack(benchmark::State& state) {
    lua_State* L = scripting_state();
    float frame = 1.0f;
    int packed = 0, groups = 0;
    for (auto _ : state) {
        lua_getglobal(L, "script_frame");
        lua_pushnumber(L, frame);
        lua_call(L, 1, 2);
        packed = int(lua_tointeger(L, -2));
        groups = int(lua_tointeger(L, -1));
        lua_pop(L, 2);
        frame = next_frame(frame);
    }
    if (packed != kMeshes || groups != kGroups) state.SkipWithError("not every mesh was packed");
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

void BM_DepthBatchBuild(benchmark::State& state) {
    Scene& s = g_demo->scenes[0];
    float frame = 1.0f;
    int packed = 0;
    for (auto _ : state) {
        packed = depth_batch_build(&s, frame);
        benchmark::DoNotOptimize(packed);
        frame = next_frame(frame);
    }
    if (packed != kMeshes) state.SkipWithError("not every mesh was packed");
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

// Script and C runs alternate, five of each, so a burst of load from the
// other users of the machine hits both sides alike rather than one.
constexpr int kRounds = 5;

void register_alternating(void) {
    for (int r = 0; r < kRounds; ++r) {
        benchmark::RegisterBenchmark("BM_ScriptDiscoverAndPack", BM_ScriptDiscoverAndPack);
        benchmark::RegisterBenchmark("BM_DepthBatchBuild", BM_DepthBatchBuild);
    }
}

class SummaryReporter : public benchmark::ConsoleReporter {
   public:
    std::map<std::string, double> ns_per_item;
    std::map<std::string, std::vector<double>> all_ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The machine is shared: the fastest repetition is the least disturbed.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || !bench_figure::run_ok(r)) continue;
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end() || it->second.value <= 0) continue;
            const std::string name = r.run_name.function_name;
            const double ns = 1e9 / it->second.value;
            all_ns[name].push_back(ns);
            if (!ns_per_item.count(name) || ns < ns_per_item[name]) ns_per_item[name] = ns;
        }
    }
};

// Frames per second of bench_render over `frames` frames.
double pipeline_fps(int frames) {
    char chunk[64];
    snprintf(chunk, sizeof chunk, "bench_render(%d)", frames);
    const double seconds = lua_number(chunk);
    return seconds > 0 ? frames / seconds : bench_figure::kNone;
}

}  // namespace

int main(int argc, char** argv) {
    register_alternating();
    benchmark::Initialize(&argc, argv);
    // --cpu-only skips the (slow, software-rendered) frame-rate figures.
    bool cpu_only = false;
    for (int i = 1; i < argc; ++i) cpu_only = cpu_only || std::string(argv[i]) == "--cpu-only";
    if (!window_init(1280, 720, "nivra frame driver benchmark", false, 0)) {
        fprintf(stderr, "no window (needs a display)\n");
        return 1;
    }
    demo_set_upload_step(scene_gpu_upload_step());
    char path[] = "/tmp/nivra_bench_frame_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    if (!dw_write_file(frame_scene::bench_demo(2), path)) return 1;
    g_demo = demo_alloc();
    const bool loaded = demo_load(g_demo, path);
    remove(path);
    if (!loaded || !scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") || !scripting_init_gl()) return 1;
    scripting_bind_demo(g_demo);
    if (!bench_lua::run(kScriptFrame)) return 1;

    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double script = bench_figure::lookup(rep.ns_per_item, "BM_ScriptDiscoverAndPack");
    const double depth = bench_figure::lookup(rep.ns_per_item, "BM_DepthBatchBuild");

    const int frames = 8;
    double full = 0.0, main_only = 0.0;
    if (!cpu_only) {
    glViewport(0, 0, 1280, 720);
    bench_lua::run("bench_render(2)");  // targets at this size, shaders warm
    full = pipeline_fps(frames);
    bench_lua::run("local gl = require('gl'); local r, s = gl.res, gl.shaders\n"
            "saved = {r.shadows_ok, r.vsm_ok, r.ssao_ok, s.taau, s.tonemap}\n"
            "r.shadows_ok, r.vsm_ok, r.ssao_ok, s.taau, s.tonemap = false, false, false, 0, 0");
    main_only = pipeline_fps(frames);
    bench_lua::run("local gl = require('gl'); local r, s = gl.res, gl.shaders\n"
            "r.shadows_ok, r.vsm_ok, r.ssao_ok, s.taau, s.tonemap = unpack(saved)");
    }

    printf("\n");
    if (bench_figure::check("per mesh: C depth-batch build", depth))
        printf("%-58s %8.1f ns\n", "per mesh: C depth-batch build", depth);
    if (bench_figure::check("per mesh: script discover + instance packing", script))
        printf("%-58s %8.1f ns\n", "per mesh: script discover + instance packing", script);
    // Each script run against the C run right after it: the spread shows how
    // much the load moved the figures.
    const std::vector<double>& s_runs = rep.all_ns["BM_ScriptDiscoverAndPack"];
    const std::vector<double>& c_runs = rep.all_ns["BM_DepthBatchBuild"];
    std::vector<double> pair_ratios;
    for (size_t i = 0; i < s_runs.size() && i < c_runs.size(); ++i) {
        if (c_runs[i] > 0) pair_ratios.push_back(s_runs[i] / c_runs[i]);
    }
    if (!pair_ratios.empty()) {
        std::sort(pair_ratios.begin(), pair_ratios.end());
        printf("%-58s %5.2f / %4.2f / %4.2f\n", "ratio of each alternating pair, min / median / max",
               pair_ratios.front(), pair_ratios[pair_ratios.size() / 2], pair_ratios.back());
    }
    const double ratio = script / depth;
    if (bench_figure::check("ratio script / C depth build", ratio))
        printf("%-58s %8.2f    target <= 3.00   %s\n", "ratio script / C depth build", ratio,
               bench_figure::verdict(ratio <= 3.0));
    if (!cpu_only) {
        if (bench_figure::check("full pipeline, 4096 meshes, 1280x720", full))
            printf("%-58s %8.2f fps (information)\n", "full pipeline, 4096 meshes, 1280x720", full);
        if (bench_figure::check("main colour pass alone, same scene", main_only))
            printf("%-58s %8.2f fps (information)\n", "main colour pass alone, same scene", main_only);
    }
    benchmark::Shutdown();
    scripting_shutdown();
    demo_unload(g_demo);
    demo_free(g_demo);
    window_shutdown();
    return bench_figure::exit_status();
}
