// The built-in demo's costs, measured in one run:
//  - the generator's run time (target: under 30 s);
//  - release startup to the first frame (the release player never caches),
//    split into the load (meshes, textures, scenes), the environment
//    preparation and the rest (window, scripts, music, warm-up renders).
//    Target: startup under 1.5 times the environment preparation alone.
// Needs the release player with the built-in demo embedded (the default) and
// a display (software GL works).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main() {
    const std::string bin = NIVRA_BINARY_DIR;
    int status = 0;
    char dir[] = "/tmp/nivra_bench_builtin_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    double t0 = now_s();
    run(bin + "/tools/showcase/nivra-showcase " + dir + " >/dev/null", &status);
    double gen = now_s() - t0;
    (void)!system((std::string("rm -rf ") + dir).c_str());
    if (status != 0) {
        fprintf(stderr, "bench_builtin_startup: the generator failed\n");
        return 1;
    }
    printf("generator: %.2f s (target < 30 s)\n", gen);

    const std::string out = run(bin + "/nivra --res 640x360 -w --screenshot /dev/null 2>&1", &status);
    double mesh = seconds_after(out, "[load] mesh pool"), tex = seconds_after(out, "[load] tex pool");
    double env = seconds_after(out, "[load] env pool"), scenes = seconds_after(out, "[load] scenes");
    double total = seconds_after(out, "[startup] total");
    if (mesh < 0 || tex < 0 || env <= 0 || scenes < 0 || total <= 0) {
        fprintf(stderr, "bench_builtin_startup: no startup figures from the release player\n%s", out.c_str());
        return 1;
    }
    double load = mesh + tex + scenes, rest = total - load - env;
    printf("release startup: %.2f s = load %.2f s + environment preparation %.2f s + window, scripts, music "
           "and warm-up %.2f s\n",
           total, load, env, rest);
    printf("startup / environment preparation: %.2f (target < 1.5)\n", total / env);
    return 0;
}
