// Cost of a host API accessor called from Lua through ffi.C, against an
// empty exported function called the same way, in one run. Target: an
// accessor within 2.5 times the empty call. The bound draws have no keys, so
// the figures are the call and index-check cost of each accessor.
#include <benchmark/benchmark.h>

#include "bench_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <lua.hpp>
#include <string>

#include "base/demo.h"
#include "nivra_api/nivra_api.h"

// Empty functions with each accessor's own signature, so that both sides of a
// ratio pay for the same arguments.
extern "C" {
__attribute__((visibility("default"))) void nivra_bench_empty_iif(int, int, float) {}
__attribute__((visibility("default"))) void nivra_bench_empty_iifp(int, int, float, float*) {}
__attribute__((visibility("default"))) void nivra_bench_empty_ii(int, int) {}
}

namespace {

Demo* g_demo;

void bind_demo(void) {
    if (g_demo) return;
    g_demo = demo_alloc();
    g_demo->scene_count = 1;
    g_demo->scenes[0].mesh_count = 64;
}

// Seconds per call of `call` (a Lua expression using si, mi, f, out), timed
// inside Lua so the loop itself is JIT-compiled as the pipeline's would be.
double lua_call_seconds(const std::string& call, int iterations) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string code =
        "package.path = '" NIVRA_SOURCE_DIR "/scripts/?.lua;' .. package.path\n"
        "local ffi = require('ffi')\n"
        "local D = require('ffi_decls')\n"
        "ffi.cdef[[void nivra_bench_empty_iif(int, int, float);\n"
        "          void nivra_bench_empty_iifp(int, int, float, float *);\n"
        "          void nivra_bench_empty_ii(int, int);]]\n"
        "local C, S = D.C, D.S\n"
        "local out = ffi.new('float[16]')\n"
        "local n = ...\n"
        "local t0 = os.clock()\n"
        "for i = 1, n do local si, mi, f = 0, i % 64, i * 0.5; " + call + " end\n"
        "return (os.clock() - t0) / n\n";
    double seconds = -1.0;
    if (luaL_loadstring(L, code.c_str()) == 0) {
        lua_pushinteger(L, iterations);
        if (lua_pcall(L, 1, 1, 0) == 0) seconds = lua_tonumber(L, -1);
    }
    if (seconds < 0) fprintf(stderr, "bench error: %s\n", lua_tostring(L, -1));
    lua_close(L);
    return seconds;
}

void report(benchmark::State& state, const char* call, const char* empty_call) {
    bind_demo();
    nivra_api_set_demo(g_demo);
    const int n = 2000000;
    // The two alternate and each keeps its best of five: on a shared machine
    // a single pass of a few milliseconds is easily cut by the scheduler.
    // A failed pass (a script error: -1 s) leaves the figure unmeasured.
    double empty = bench_figure::kNone, accessor = bench_figure::kNone;
    bool failed = false;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; ++rep) {
            const double e = lua_call_seconds(empty_call, n), a = lua_call_seconds(call, n);
            failed = failed || e <= 0 || a <= 0;
            empty = std::isnan(empty) ? e : std::min(empty, e);
            accessor = std::isnan(accessor) ? a : std::min(accessor, a);
        }
    }
    if (failed) {
        state.SkipWithError("a timed pass failed");
        return;
    }
    const double ratio = accessor / empty;
    if (!bench_figure::check(call, ratio)) return;
    state.counters["empty_ns"] = empty * 1e9;
    state.counters["accessor_ns"] = accessor * 1e9;
    state.counters["ratio"] = ratio;
    printf("%-44s %7.2f ns vs empty %7.2f ns: ratio %.2f (target <= 2.50) %s\n", call,
           accessor * 1e9, empty * 1e9, ratio, bench_figure::verdict(ratio <= 2.5));
}

void BM_MeshVisible(benchmark::State& state) {
    report(state, "S.m_vis(si, mi, f)", "C.nivra_bench_empty_iif(si, mi, f)");
}
void BM_MeshModel(benchmark::State& state) {
    report(state, "S.m_model(si, mi, f, out)", "C.nivra_bench_empty_iifp(si, mi, f, out)");
}
void BM_MeshTex(benchmark::State& state) {
    report(state, "S.m_tex(si, mi)", "C.nivra_bench_empty_ii(si, mi)");
}

}  // namespace

BENCHMARK(BM_MeshVisible)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshModel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshTex)->Iterations(1)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_figure::CheckedReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    return bench_figure::exit_status();
}
