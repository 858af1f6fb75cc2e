// Per-frame animation work of the render pipeline: for 4096 meshes with
// 1000-key tracks, the model matrix at the frame and the frame before,
// visibility and the cull test; colour; and driver expressions. Prints every
// figure beside its target.
#include <benchmark/benchmark.h>

#include "bench_figure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/demo.h"
#include "bench_scene.h"
#include "mathutil/mathutil.h"
#include "scene_keys/driver.h"
#include "scene_keys/scene_eval.h"

namespace {

constexpr int kMeshes = SCENE_MAX_MESHES;
constexpr int kKeys = 1000;
// Distinct tracks shared round-robin: far more than the caches hold, without
// a quarter gigabyte of identical keys.
constexpr int kTracks = 64;

// The scene's meshes hold raw pointers into this vector and the fixture's, so none of them may be
// resized once the scene is built.
struct Bench : BenchScene {
    std::vector<ColorKey> colors;
};

// Built on the first call and kept for the whole run; a non-null demo marks it as done, so both
// mesh benchmarks read the same scene.
Bench& bench_demo() {
    static Bench b;
    if (b.demo) return b;
    // 0xF7 leaves one bit in eight clear in the bitmap that the even-numbered meshes share, so
    // their visibility test meets both bit values.
    bench_scene_build(&b, kMeshes, kTracks, kKeys, 0xF7);
    Scene& s = b.demo->scenes[0];
    // Sized in full before the loop below takes addresses into it.
    b.colors.resize(size_t(kTracks) * kKeys);
    for (int t = 0; t < kTracks; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            ColorKey& ck = b.colors[size_t(t) * kKeys + k];
            ck.frame = 3 * k;
            for (float& v : ck.rgba) v = float(k % 10) * 0.1f;
        }
    }
    for (int i = 0; i < kMeshes; ++i) {
        SceneMesh& m = s.meshes[i];
        // Meshes 1 and 65 both take track 1, which starts at key 1000.
        m.color_keys = &b.colors[size_t(i % kTracks) * kKeys];
        m.color_key_count = kKeys;
        m.radius = 1.0f + float(i % 3);
        m.center[0] = 0.5f;
        // Multiples of four are even, so every mesh with an offset matrix also has a visibility
        // bitmap.
        if (i % 4 == 0) {
            m.has_offset_matrix = 1;
            mat4_identity(m.offset_matrix);
            m.offset_matrix[13] = 2.0f;
        }
    }
    return b;
}

// A symmetric frustum around the origin looking down -Z.
const float kPlanes[24] = {
    0.8f, 0, -0.6f, 0,  -0.8f, 0, -0.6f, 0,  0, 0.8f, -0.6f, 0,
    0, -0.8f, -0.6f, 0, 0, 0, -1, -0.1f,     0, 0, 1, 1000,
};

// One iteration is a whole frame over all meshes. Hidden meshes skip the matrices and the cull but
// still count as items, so the figure is an average over visible and hidden ones.
void BM_MeshFrame(benchmark::State& state) {
    Bench& b = bench_demo();
    const Scene& s = b.demo->scenes[0];
    // Starting at 1 keeps the previous frame, frame - 1, from going below 0; after a wrap the
    // frame is above 10.
    float frame = 1.0f;
    for (auto _ : state) {
        int kept = 0;
        for (int i = 0; i < kMeshes; ++i) {
            const SceneMesh* m = &s.meshes[i];
            if (!mesh_visible_at_frame(m, frame)) continue;
            float cur[16], prev[16];
            mesh_compute_model(&s, m, frame, cur);
            mesh_compute_model(&s, m, frame - 1.0f, prev);
            benchmark::DoNotOptimize(cur);
            benchmark::DoNotOptimize(prev);
            kept += mesh_frustum_cull(&s, m, frame, kPlanes) ? 0 : 1;
        }
        benchmark::DoNotOptimize(kept);
        // The step passes more than two keys, which lie 3 frames apart, and lands at varying
        // positions between them. Subtracting at the end, as in 3004 to 14, keeps the frame inside
        // the scene's range.
        frame += 7.37f;
        if (frame > 3000.0f) frame -= 2990.0f;
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_MeshFrame);

void BM_MeshColor(benchmark::State& state) {
    Bench& b = bench_demo();
    const Scene& s = b.demo->scenes[0];
    float frame = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kMeshes; ++i) {
            float c[4];
            interpolate_color_keys(s.meshes[i].color_keys, s.meshes[i].color_key_count, frame, c);
            benchmark::DoNotOptimize(c);
        }
        frame += 7.37f;
        if (frame > 3000.0f) frame -= 2990.0f;
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_MeshColor);

const char* const kExprs[] = {"frame*0.01",       "-frame*2",        "frame*0.0155/2.0",
                              "3.6-frame*0.0053", "cos(frame*0.01)", "frame*0.02"};
constexpr int kExprCount = sizeof kExprs / sizeof kExprs[0];

void BM_DriverExpr(benchmark::State& state) {
    float frame = 0.0f;
    for (auto _ : state) {
        for (const char* e : kExprs) benchmark::DoNotOptimize(driver_expr_eval(e, frame));
        frame += 1.0f;
    }
    state.SetItemsProcessed(state.iterations() * kExprCount);
}
BENCHMARK(BM_DriverExpr);

// Collects the per-item time of each run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns_per_item;
    // Failed runs are counted by run_ok and get no entry, so their lookup later yields kNone. The
    // rate is turned into time per item: 20 million items per second become 50 ns.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!bench_figure::run_ok(r)) continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && it->second.value > 0)
                ns_per_item[r.benchmark_name()] = 1e9 / it->second.value;
        }
    }
};

// A target of 0 or less prints the figure without a verdict. Otherwise 120 ns against 150 gives
// ratio 0.80 and "ok", while exactly 150 is "OVER".
void print_line(const char* what, double ns, double target) {
    if (!bench_figure::check(what, ns)) return;
    if (target <= 0) {
        printf("%-52s %8.1f ns   (no target of its own)\n", what, ns);
        return;
    }
    printf("%-52s %8.1f ns   target < %5.0f ns   ratio %.2f %s\n", what, ns, target, ns / target,
           ns < target ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printf("\n");
    using bench_figure::lookup;
    // The map is filled only by the run above. A benchmark left out by a command-line filter has
    // no entry, so its line reads FAILED and the exit status is 1.
    print_line("per mesh: model + previous model + visibility + cull", lookup(rep.ns_per_item, "BM_MeshFrame"),
               150.0);
    print_line("per mesh: colour (1000-key track)", lookup(rep.ns_per_item, "BM_MeshColor"), 0.0);
    print_line("per driver expression (stored examples)", lookup(rep.ns_per_item, "BM_DriverExpr"), 100.0);
    benchmark::Shutdown();
    return bench_figure::exit_status();
}
