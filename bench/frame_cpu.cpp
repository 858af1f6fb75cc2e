// What a frame costs the processor at the output size 1280x720, through the
// counting layer (support/gl_count.h): the main thread's processor time over
// one on_render, split into time inside GL calls and time in nivra's own code
// (host and LuaJIT: the rest, less the counting's own cost: a measured cost
// per call and the tracking of each call, timed as it runs; processor time,
// so that llvmpipe's workers taking the main thread's core do not count as
// ours), with the GL calls by kind, the draws, the redundant state and bind
// calls and the lookups by name. The GPU's work is finished before and after
// each timed frame, so the frame does not wait on the one before.
//   - the built-in demo: a frame every 60 sampled over the whole timeline,
//     the heaviest three (by our own time) printed;
//   - bench_frame_driver's scene of 4096 moving meshes, with 8 point lights.
// Each frame's figures are the least disturbed of its rounds (the machine is
// shared). Targets: our own time at most 0.25 ms for any built-in shot and
// 1.0 ms for the 4096-mesh scene; no lookup by name during a frame;
// redundant calls at most 5% of the state and bind calls.
#include <GL/glew.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/demo.h"
#include "bench_figure.h"
#include "frame_scene.h"
#include "scene_load/demo_load.h"
#include "scene_load/upload_step.h"
#include "scene_mesh/gpu_upload_step.h"
#include "scripting/scripting.h"
#include "scripting/scripting_internal.h"
#include "support/gl_count.h"
#include "window/window.h"
#include <lua.hpp>

namespace {

const int W = 1280, H = 720;
double g_overhead = 0.0;  // the counting's own cost per call outside GL (seconds)
double g_bookkeeping = 0.0;  // the most a frame's tracking took (seconds), for the report

double wall_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double thread_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct FrameCost {
    float frame = 0;
    double wall = 0, cpu = 0, gl = 0, ours = 0;
    GlCountFrame calls{};
    bool ok = false;
    double redundant_share() const {
        const double sb = double(calls.calls[GLC_STATE] + calls.calls[GLC_BIND]);
        return sb > 0 ? double(calls.redundant_state + calls.redundant_bind) / sb : 0.0;
    }
};

// One frame through on_render, timed and counted.
FrameCost measure(float frame) {
    FrameCost c;
    c.frame = frame;
    glFinish();
    gl_count_begin();
    const double w0 = wall_s(), c0 = thread_cpu_s();
    const ScriptingFrame r = scripting_render_frame(frame, float(W) / float(H), "bench_frame_cpu: on_render");
    const double w1 = wall_s(), c1 = thread_cpu_s();
    gl_count_end(&c.calls);
    g_bookkeeping = std::max(g_bookkeeping, c.calls.bookkeeping_seconds);
    glFinish();
    c.ok = r == SCRIPTING_FRAME_DRAWN;
    c.wall = w1 - w0;
    c.cpu = c1 - c0;
    c.gl = c.calls.gl_seconds;
    c.ours = c.cpu - c.gl - double(c.calls.total_calls) * g_overhead - c.calls.bookkeeping_seconds;
    return c;
}

// The least disturbed of `rounds` measurements of each frame (after one
// warm-up round: shaders, uploads and caches settle on first use).
bool measure_frames(const std::vector<float>& frames, int rounds, std::vector<FrameCost>* out) {
    out->assign(frames.size(), FrameCost());
    for (float f : frames)
        if (!measure(f).ok) return false;
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < frames.size(); ++i) {
            const FrameCost c = measure(frames[i]);
            if (!c.ok) return false;
            if (!(*out)[i].ok || c.ours < (*out)[i].ours) (*out)[i] = c;
        }
    return true;
}

void print_header() {
    printf("  %-22s %7s %7s %7s %7s %7s %6s %5s %6s %6s %6s %6s %6s %6s %6s %9s\n", "frame", "wall", "CPU", "in GL",
           "ours", "count", "calls", "draws", "state", "binds", "unif", "lookup", "upload", "query", "other", "redundant");
    printf("  %-22s %7s %7s %7s %7s %7s   (wall: information; CPU: the main thread's; count: the counting's own)\n",
           "", "ms", "ms", "ms", "ms", "ms");
}

void print_frame(const std::string& what, const FrameCost& c) {
    const GlCountFrame& k = c.calls;
    printf("  %-22s %7.2f %7.2f %7.2f %7.3f %7.3f %6llu %5llu %6llu %6llu %6llu %6llu %6llu %6llu %6llu %4llu %4.1f%%\n",
           what.c_str(), c.wall * 1e3, c.cpu * 1e3, c.gl * 1e3, c.ours * 1e3,
           (double(k.total_calls) * g_overhead + k.bookkeeping_seconds) * 1e3, (unsigned long long)k.total_calls,
           (unsigned long long)k.draws, (unsigned long long)k.calls[GLC_STATE], (unsigned long long)k.calls[GLC_BIND],
           (unsigned long long)k.calls[GLC_UNIFORM], (unsigned long long)k.calls[GLC_LOOKUP],
           (unsigned long long)k.calls[GLC_UPLOAD], (unsigned long long)k.calls[GLC_QUERY],
           (unsigned long long)(k.calls[GLC_OTHER] + k.calls[GLC_DRAW] - k.draws),
           (unsigned long long)(k.redundant_state + k.redundant_bind), 100.0 * c.redundant_share());
}

// The most called functions of one frame and those that took the most time.
void print_functions(const FrameCost& c) {
    measure(c.frame);  // the counters hold this frame again
    const char* titles[3] = {"most called", "most time", "most redundant state and binds"};
    for (GlCountOrder order : {GLC_BY_CALLS, GLC_BY_TIME, GLC_BY_REDUNDANT}) {
        GlCountFunction f[12];
        const int n = gl_count_functions(f, order == GLC_BY_TIME ? 6 : 12, order);
        printf("  %s in frame %.0f:", titles[order], double(c.frame));
        for (int i = 0; i < n; ++i)
            printf("%s %s %llu (%llu redundant, %.2f ms)", i % 3 == 0 ? "\n   " : ",", f[i].name,
                   (unsigned long long)f[i].calls, (unsigned long long)f[i].redundant, f[i].seconds * 1e3);
        printf("\n");
    }
}

// --by-pass: our own time of each pass of the frame list, and of the rest of
// on_render (the frame context, the pass loop), as means over five more
// renders of each printed frame: the passes' run functions are wrapped by a
// script that reads the probe (`probe` below) before and after each.
const char* const kByPassChunk =
    "local probe = bench_frame_cpu_probe\n"
    "by_pass = { names = {}, ours = {}, calls = {} }\n"
    "for _, p in ipairs(nivra_frame_passes.list) do\n"
    "  local run, name = p.run, p.name\n"
    "  by_pass.names[#by_pass.names + 1] = name\n"
    "  by_pass.ours[name], by_pass.calls[name] = 0, 0\n"
    "  p.run = function(c)\n"
    "    local c0, g0, n0, k0 = probe()\n"
    "    run(c)\n"
    "    local c1, g1, n1, k1 = probe()\n"
    "    by_pass.ours[name] = by_pass.ours[name] + (c1 - c0) - (g1 - g0) - (k1 - k0)\n"
    "    by_pass.calls[name] = by_pass.calls[name] + (n1 - n0)\n"
    "  end\n"
    "end\n";

bool g_by_pass = false;

// Processor time of the calling thread, time inside counted GL calls, the
// calls counted so far in the frame and the counting's tracking time
// (kByPassChunk's probe).
int probe(lua_State* L) {
    double gl = 0, book = 0;
    uint64_t calls = 0;
    const double cpu = thread_cpu_s();
    gl_count_running(&gl, &book, &calls);
    lua_pushnumber(L, cpu);
    lua_pushnumber(L, gl);
    lua_pushnumber(L, double(calls));
    lua_pushnumber(L, book);
    return 4;
}

// Our own time by pass in `frames` more renders of frame f (kByPassChunk).
void print_by_pass(float f, int frames) {
    lua_State* L = scripting_state();
    if (luaL_dostring(L, "return rawget(_G, 'by_pass') ~= nil") != 0) return;
    const bool installed = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!installed) lua_register(L, "bench_frame_cpu_probe", probe);
    if (!installed && luaL_dostring(L, kByPassChunk) != 0) {
        bench_figure::fail("our own time by pass", lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    if (luaL_dostring(L, "for k in pairs(by_pass.ours) do by_pass.ours[k], by_pass.calls[k] = 0, 0 end") != 0) {
        bench_figure::fail("our own time by pass", lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    double total_ours = 0, total_calls = 0;
    for (int i = 0; i < frames; ++i) {
        const FrameCost c = measure(f);
        total_ours += c.ours / frames;
        total_calls += double(c.calls.total_calls) / frames;
    }
    const char* chunk =
        "local t = {}\n"
        "for _, n in ipairs(by_pass.names) do\n"
        "  t[#t + 1] = string.format('%s %.17g %.17g', n, by_pass.ours[n], by_pass.calls[n])\n"
        "end\n"
        "return table.concat(t, '\\n')";
    if (luaL_dostring(L, chunk) != 0) {
        bench_figure::fail("our own time by pass", lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    std::string rows = lua_tostring(L, -1);
    lua_pop(L, 1);
    printf("  our own time by pass in frame %.0f, mean of %d renders (less the counting's own):\n", double(f), frames);
    double passes = 0, pass_calls = 0;
    size_t at = 0;
    while (at < rows.size()) {
        size_t end = rows.find('\n', at);
        if (end == std::string::npos) end = rows.size();
        char name[64];
        double ours = 0, calls = 0;
        if (sscanf(rows.substr(at, end - at).c_str(), "%63s %lf %lf", name, &ours, &calls) == 3 && calls > 0) {
            const double own = (ours - calls * g_overhead) / frames;
            printf("    %-16s %7.3f ms %7.0f calls\n", name, own * 1e3, calls / frames);
            passes += ours - calls * g_overhead;
            pass_calls += calls;
        }
        at = end + 1;
    }
    printf("    %-16s %7.3f ms %7.0f calls\n", "(the rest)", total_ours * 1e3 - passes * 1e3 / frames,
           total_calls - pass_calls / frames);
}

struct Loaded {
    Demo* demo = nullptr;
};

bool load(const std::string& path, Loaded* l) {
    l->demo = demo_alloc();
    if (!demo_load(l->demo, path.c_str())) return false;
    if (!scripting_init_vm(NIVRA_SOURCE_DIR "/scripts") || !scripting_init_gl()) return false;
    scripting_bind_demo(l->demo);
    gl_count_forget();
    glViewport(0, 0, W, H);
    return true;
}

void unload(Loaded* l) {
    scripting_shutdown();
    if (l->demo) {
        demo_unload(l->demo);
        demo_free(l->demo);
    }
    l->demo = nullptr;
}

// The scene of the active strip at global frame f (the highest channel; the
// earlier strip on a tie), for the frame's label.
std::string shot_name(const Demo* d, float f) {
    const int fi = int(f);
    int best = -1, channel = -1;
    for (int i = 0; i < d->strip_count; ++i) {
        const Strip& s = d->strips[i];
        if (s.gstart <= fi && fi < s.gend && s.channel > channel) best = i, channel = s.channel;
    }
    if (best < 0) return "(none)";
    return std::string(d->scenes[d->strips[best].scene].name) + " " + std::to_string(fi);
}

struct Worst {
    double ours = -1, redundant = 0;
    uint64_t lookups = 0;
};

void fold(const FrameCost& c, Worst* w) {
    w->ours = std::max(w->ours, c.ours);
    w->redundant = std::max(w->redundant, c.redundant_share());
    w->lookups = std::max<uint64_t>(w->lookups, c.calls.calls[GLC_LOOKUP]);
}

bool builtin_case(int rounds, Worst* worst) {
    Loaded l;
    const std::string path = NIVRA_BINARY_DIR "/builtin/scene.demo";
    if (access(path.c_str(), R_OK) != 0 || !load(path, &l)) {
        bench_figure::fail("built-in demo", ("cannot load " + path).c_str());
        unload(&l);
        return false;
    }
    std::vector<float> frames;
    for (int f = l.demo->frame_start + 30; f < l.demo->frame_end; f += 60) frames.push_back(float(f));
    std::vector<FrameCost> costs;
    const bool ok = measure_frames(frames, rounds, &costs);
    if (!ok) {
        bench_figure::fail("built-in demo", "a frame did not render");
        unload(&l);
        return false;
    }
    std::vector<size_t> order(costs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return costs[a].ours > costs[b].ours; });
    printf("built-in demo at %dx%d: %zu frames (every 60th), the heaviest three by our own time\n", W, H,
           frames.size());
    print_header();
    for (size_t k = 0; k < 3 && k < order.size(); ++k) print_frame(shot_name(l.demo, costs[order[k]].frame), costs[order[k]]);
    for (const FrameCost& c : costs) fold(c, worst);
    if (!order.empty()) print_functions(costs[order[0]]);
    for (size_t k = 0; k < 3 && k < order.size() && g_by_pass; ++k) print_by_pass(costs[order[k]].frame, 5);
    unload(&l);
    return true;
}

bool grid_case(int rounds, Worst* worst) {
    char path[] = "/tmp/nivra_bench_frame_cpu_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    Loaded l;
    const bool written = dw_write_file(frame_scene::bench_demo(8), path);
    const bool loaded = written && load(path, &l);
    remove(path);
    if (!loaded) {
        bench_figure::fail("4096 meshes, 8 lights", "the scene did not load");
        unload(&l);
        return false;
    }
    std::vector<float> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(1.0f + 11.37f * float(i));
    std::vector<FrameCost> costs;
    if (!measure_frames(frames, rounds, &costs)) {
        bench_figure::fail("4096 meshes, 8 lights", "a frame did not render");
        unload(&l);
        return false;
    }
    printf("4096 meshes in 64 groups, 8 point lights, sky and sun, at %dx%d: %zu frames\n", W, H, frames.size());
    print_header();
    size_t heaviest = 0;
    for (size_t i = 0; i < costs.size(); ++i) {
        print_frame("frame " + std::to_string(costs[i].frame).substr(0, 5), costs[i]);
        fold(costs[i], worst);
        if (costs[i].ours > costs[heaviest].ours) heaviest = i;
    }
    print_functions(costs[heaviest]);
    if (g_by_pass) print_by_pass(costs[heaviest].frame, 5);
    unload(&l);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    // --only builtin|grid runs one of the two cases (for profiling one);
    // --by-pass splits the printed frames' own time by pass.
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--only") only = argv[i + 1];
    }
    for (int i = 1; i < argc; ++i) g_by_pass = g_by_pass || std::string(argv[i]) == "--by-pass";
    if (!window_init(W, H, "nivra frame CPU benchmark", false, 0)) {
        fprintf(stderr, "no window (needs a display)\n");
        return 1;
    }
    if (!gl_count_install()) {
        bench_figure::fail("GL calls", "the counting layer cannot reach the GL library's entry points");
        return bench_figure::exit_status();
    }
    demo_set_upload_step(scene_gpu_upload_step());
    g_overhead = gl_count_overhead_per_call();
    printf("counting layer: %.0f ns per call outside GL, taken off our own time\n\n", g_overhead * 1e9);

    Worst shots, grid;
    const bool shots_ok = only != "grid" && builtin_case(rounds, &shots);
    printf("\n");
    const bool grid_ok = only != "builtin" && grid_case(rounds, &grid);
    printf("\n");
    using bench_figure::verdict;
    if (shots_ok && bench_figure::check("our own time, built-in demo", shots.ours))
        printf("%-62s %8.3f ms   target <= 0.25   %s\n", "our own processor time per frame, any built-in demo shot",
               shots.ours * 1e3, verdict(shots.ours <= 0.25e-3));
    if (grid_ok && bench_figure::check("our own time, 4096 meshes", grid.ours))
        printf("%-62s %8.3f ms   target <= 1.00   %s\n", "our own processor time per frame, 4096 meshes, 8 lights",
               grid.ours * 1e3, verdict(grid.ours <= 1.0e-3));
    if (shots_ok && grid_ok) {
        const uint64_t lookups = std::max(shots.lookups, grid.lookups);
        printf("%-62s %8llu      target 0        %s\n", "lookups by name during a frame (most in any frame)",
               (unsigned long long)lookups, verdict(lookups == 0));
        const double red = std::max(shots.redundant, grid.redundant);
        printf("%-62s %8.1f %%    target <= 5.0   %s\n", "redundant calls, share of state and bind calls (worst)",
               red * 100, verdict(red <= 0.05));
    }
    printf("%-62s (bench_frame_driver, target <= 3.0)\n", "script discover + pack against the C depth batch");
    printf("(the counting's tracking of the calls took up to %.3f ms of a frame, taken off our own time)\n",
           g_bookkeeping * 1e3);
    window_shutdown();
    return bench_figure::exit_status();
}
