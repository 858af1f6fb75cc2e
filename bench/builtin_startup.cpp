// The built-in demo's costs:
//  - the generator's run time (target: under 30 s);
//  - release startup (the release player never caches), split by the
//    player's own progress lines into setup (window, scripts, shaders), the
//    demo load without its environments, the environment preparation, the
//    music and the warm-up renders, and the first frame after it.
//    Target: startup under 1.5 times the environment preparation alone.
// The player runs several times; every figure is the median with the range
// of the runs, beside the load average, since the machine may be shared.
// Needs the release player with the built-in demo embedded (the default) and
// a display (software GL works). Optional argument: the number of runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_figure.h"

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a shell command, returning its standard output (empty on failure).
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) out += buf;
    *status = pclose(p);
    return out;
}

// The seconds printed after `key` on its line, or -1.
double seconds_after(const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1.0;
    return atof(text.c_str() + at + strlen(key));
}

std::string load_average() {
    FILE* f = fopen("/proc/loadavg", "r");
    if (!f) return "?";
    char buf[128] = {0};
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    fclose(f);
    std::string s = buf;
    // The three averages only.
    size_t cut = 0;
    for (int spaces = 0; cut < s.size() && spaces < 3; ++cut)
        if (s[cut] == ' ') ++spaces;
    return s.substr(0, cut > 0 ? cut - 1 : 0);
}

enum Figure { SETUP, LOAD, ENV, MUSIC, WARM_UP, TOTAL, FIRST_FRAME, TO_FIRST_FRAME, FIGURE_COUNT };
const char* const kNames[FIGURE_COUNT] = {"setup (window, scripts, shaders)",
                                          "demo load without environments",
                                          "environment preparation",
                                          "music",
                                          "warm-up renders",
                                          "startup total",
                                          "first frame after startup",
                                          "startup to first frame"};

// One release start: every figure in seconds, or false when a line is missing.
// The first frame is timed by when the player's lines arrive (standard output
// is line-buffered): from the startup total to the saved screenshot.
// The screenshot goes to `shot` (a screenshot is only ever written to a
// regular file, by rename).
bool one_start(const std::string& player, const std::string& shot, double fig[FIGURE_COUNT], std::string* out) {
    FILE* p = popen((player + " --res 640x360 -w --screenshot " + shot + " 2>&1").c_str(), "r");
    if (!p) return false;
    char buf[4096];
    double t_total = -1.0, t_shot = -1.0;
    while (fgets(buf, sizeof buf, p)) {
        const double t = now_s();
        if (strstr(buf, "[startup] total")) t_total = t;
        if (strstr(buf, "Screenshot saved")) t_shot = t;
        *out += buf;
    }
    const int status = pclose(p);
    const double setup = seconds_after(*out, "[startup] setup"), demo = seconds_after(*out, "[startup] demo");
    const double env = seconds_after(*out, "[load] env pool"), music = seconds_after(*out, "[startup] music");
    const double warm = seconds_after(*out, "[startup] warm-up"), total = seconds_after(*out, "[startup] total");
    if (status != 0 || setup < 0 || demo < 0 || env <= 0 || music < 0 || warm < 0 || total <= 0 || t_total < 0 ||
        t_shot < 0)
        return false;
    fig[SETUP] = setup;
    fig[LOAD] = demo - env;
    fig[ENV] = env;
    fig[MUSIC] = music;
    fig[WARM_UP] = warm;
    fig[TOTAL] = total;
    fig[FIRST_FRAME] = t_shot - t_total;
    fig[TO_FIRST_FRAME] = total + fig[FIRST_FRAME];
    return true;
}

struct Spread {
    double median, lo, hi;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const std::string bin = NIVRA_BINARY_DIR;
    int status = 0;
    char dir[] = "/tmp/nivra_bench_builtin_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    // The generator's output and the screenshots go when the run ends.
    struct RemoveDir {
        const char* path;
        ~RemoveDir() { (void)!system((std::string("rm -rf ") + path).c_str()); }
    } remove_dir{dir};
    double t0 = now_s();
    run(bin + "/tools/showcase/nivra-showcase " + dir + " >/dev/null", &status);
    double gen = now_s() - t0;
    const std::string shot = std::string(dir) + "/startup.png";
    if (status != 0) {
        bench_figure::fail("generator", "the generator failed");
        return bench_figure::exit_status();
    }
    printf("generator: %.2f s (target < 30 s) %s\n", gen, bench_figure::verdict(gen < 30.0));

    const std::string load_before = load_average();
    std::vector<double> figs[FIGURE_COUNT];
    std::vector<double> ratio, ratio_first;
    for (int r = 0; r < runs; ++r) {
        double fig[FIGURE_COUNT];
        std::string out;
        if (!one_start(bin + "/nivra", shot, fig, &out)) {
            fprintf(stderr, "%s", out.c_str());
            bench_figure::fail("release startup", "no startup figures from the release player");
            return bench_figure::exit_status();
        }
        for (int f = 0; f < FIGURE_COUNT; ++f) figs[f].push_back(fig[f]);
        ratio.push_back(fig[TOTAL] / fig[ENV]);
        ratio_first.push_back(fig[TO_FIRST_FRAME] / fig[ENV]);
    }
    printf("release startup, %d runs (load average %s before, %s after): median [min - max]\n", runs,
           load_before.c_str(), load_average().c_str());
    for (int f = 0; f < FIGURE_COUNT; ++f) {
        const Spread s = spread(figs[f]);
        printf("  %-34s %6.2f s [%.2f - %.2f]\n", kNames[f], s.median, s.lo, s.hi);
    }
    const Spread a = spread(ratio), b = spread(ratio_first);
    if (!bench_figure::check("startup / environment preparation", a.median)) return bench_figure::exit_status();
    printf("startup / environment preparation: %.2f [%.2f - %.2f] (target < 1.5) %s\n", a.median, a.lo, a.hi,
           bench_figure::verdict(a.median < 1.5));
    printf("startup to first frame / environment preparation: %.2f [%.2f - %.2f]\n", b.median, b.lo, b.hi);
    return bench_figure::exit_status();
}
