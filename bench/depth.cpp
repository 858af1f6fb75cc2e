// The CPU half of the depth renderer (discovery, grouping, packing) for 4096
// visible meshes in 256 vertex-array groups, beside the cost of evaluating
// the same 4096 model matrices alone. The renderer runs up to 50 times a
// frame; its target is at most 1.5 times the bare matrix evaluation.
#include <benchmark/benchmark.h>

#include "bench_figure.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/demo.h"
#include "bench_scene.h"
#include "nivra_api/api_geom.h"
#include "scene_keys/scene_eval.h"

namespace {

constexpr int kMeshes = SCENE_MAX_MESHES;
constexpr int kGroups = DEPTH_MAX_GROUPS;
constexpr int kKeys = 200;
constexpr int kTracks = 64;

// Each mesh holds a bare pointer into geom, so the vector has to live as long as the scene and
// keep its size once those pointers are taken.
struct Bench : BenchScene {
    std::vector<GeomKey> geom;
};

// Meshes interleave their vertex arrays (mesh i uses array i mod 256), the
// worst order for grouping. Array names are plain numbers: nothing is drawn.
Bench& bench_demo() {
    // Built on the first call and kept for the whole process, so both benchmarks measure the same
    // scene and neither pays for the setup inside its timed loop.
    static Bench b;
    if (b.demo) return b;
    bench_scene_build(&b, kMeshes, kTracks, kKeys, 0xFF);
    Scene& s = b.demo->scenes[0];
    // Sized in full before the loop takes element addresses; growing it afterwards could move the
    // elements and leave every geom_keys dangling.
    b.geom.resize(kMeshes);
    for (int i = 0; i < kMeshes; ++i) {
        SceneMesh& m = s.meshes[i];
        // Names run from 1 to kGroups: with 256 groups, meshes 0 and 256 both get name 1 and mesh
        // 255 gets 256. Zero, which in GL means no vertex array, is never used.
        b.geom[i] = GeomKey{0, GLuint(1 + i % kGroups), 0, 0, 36, nullptr, 0};
        m.geom_keys = &b.geom[i];
        m.geom_key_count = 1;
    }
    return b;
}

// Moves the time on at each iteration and keeps it at or below 590: from 1.0, the 80th step
// reaches about 590.6 and wraps to about 10.6.
void next_frame(float& frame) {
    frame += 7.37f;
    if (frame > 590.0f) frame -= 580.0f;
}

void BM_ModelMatricesOnly(benchmark::State& state) {
    Bench& b = bench_demo();
    const Scene& s = b.demo->scenes[0];
    // Static because 4096 slots of 32 floats take 512 KiB, a lot for a stack frame.
    static float out[kMeshes * 32];
    float frame = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kMeshes; ++i) mesh_compute_model(&s, &s.meshes[i], frame, &out[size_t(i) * 32]);
        // Makes the compiler treat the matrices as read, so their stores cannot be dropped.
        benchmark::ClobberMemory();
        next_frame(frame);
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_ModelMatricesOnly);

void BM_DepthBatchBuild(benchmark::State& state) {
    Bench& b = bench_demo();
    Scene& s = b.demo->scenes[0];
    float frame = 1.0f;
    int packed = 0;
    for (auto _ : state) {
        packed = depth_batch_build(&s, frame);
        benchmark::DoNotOptimize(packed);
        next_frame(frame);
    }
    // Checked outside the timed loop, on the last batch built: a batch that left meshes out would
    // do less work and make the ratio look better than it is.
    int groups = 0;
    depth_batch_groups(&groups);
    if (packed != kMeshes || groups != kGroups) state.SkipWithError("not every mesh was packed");
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_DepthBatchBuild);

// Prints the usual console table and also keeps the time per mesh under each benchmark's name,
// which main needs for the ratio after the runs end.
class SummaryReporter : public benchmark::ConsoleReporter {
   public:
    std::map<std::string, double> ns_per_item;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!bench_figure::run_ok(r)) continue;
            auto it = r.counters.find("items_per_second");
            // The rate counts meshes, so its inverse is the time per mesh: 10 million items per
            // second gives 100 ns. The test for a positive rate avoids dividing by zero.
            if (it != r.counters.end() && it->second.value > 0) ns_per_item[r.benchmark_name()] = 1e9 / it->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // These strings must match the names of the registered functions, which are the map's keys.
    const double model = bench_figure::lookup(rep.ns_per_item, "BM_ModelMatricesOnly");
    const double build = bench_figure::lookup(rep.ns_per_item, "BM_DepthBatchBuild");
    printf("\n");
    if (bench_figure::check("per mesh: model matrix alone", model))
        printf("%-58s %8.1f ns\n", "per mesh: model matrix alone", model);
    if (bench_figure::check("per mesh: depth discovery + grouping + packing", build))
        printf("%-58s %8.1f ns\n", "per mesh: depth discovery + grouping + packing", build);
    // Both figures are per mesh over the same mesh count, so their quotient is also the ratio of
    // whole passes: 150 ns against 100 ns gives 1.50, which still meets the target.
    const double ratio = build / model;
    if (bench_figure::check("ratio depth build / model matrices", ratio))
        printf("%-58s %8.2f    target <= 1.50   %s\n", "ratio depth build / model matrices", ratio,
               bench_figure::verdict(ratio <= 1.5));
    benchmark::Shutdown();
    return bench_figure::exit_status();
}
