// nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]
// Exit status: 0 written, 1 failed import (nothing written), 2 usage error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imp.h"

namespace {

// Turns the command line into an ImpOptions and hands it to imp_run with a fresh ImpContext. The
// result of imp_run becomes exit status 0 or 1, while a command line that does not parse prints
// the usage text and ends with 2.
const char kUsage[] =
    "usage: nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]\n"
    "  INPUT: a .gltf or .glb file (one scene, one strip), or a timeline .json\n"
    "  --animation: the glTF animation to play (default the first; a timeline names its own per scene)\n";

bool parse_args(int argc, char** argv, ImpOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A flag given as the last argument has no value, so it matches none of the value branches
        // and ends in the '-' branch as a usage error.
        bool value = i + 1 < argc;
        if ((std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) && value) {
            o->output = argv[++i];
        } else if (std::strcmp(a, "--animation") == 0 && value) {
            o->animation = argv[++i];
            if (o->animation.empty()) return false;
        } else if (std::strcmp(a, "--env") == 0 && value) {
            o->env = argv[++i];
        } else if (std::strcmp(a, "--fps") == 0 && value) {
            char* end = nullptr;
            double f = std::strtod(argv[++i], &end);
            // Negating the whole range test also rejects NaN, which strtod accepts and which fails
            // both comparisons.
            if (end == argv[i] || *end || !(f >= IMP_MIN_FPS && f <= IMP_MAX_FPS)) return false;
            o->fps = float(f);
            o->fps_given = true;
        } else if (a[0] == '-' || !o->input.empty()) {
            return false;
        } else {
            o->input = a;
        }
    }
    return !o->input.empty() && !o->output.empty();
}

}  // namespace

int main(int argc, char** argv) {
    ImpOptions opt;
    if (!parse_args(argc, argv, &opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ImpContext ctx;
    return imp_run(opt, &ctx) ? 0 : 1;
}
