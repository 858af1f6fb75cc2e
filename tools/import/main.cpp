// nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]
// Exit status: 0 written, 1 failed import (nothing written), 2 usage error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imp.h"

#ifndef NIVRA_VERSION
// Turns the words of the command line into an ImpOptions and hands it to imp_run, whose result
// becomes the exit status. Help and version are looked for first and end the program before
// parsing starts. parse_args then fills the options and returns the first problem as text, so main
// prints it with the usage line and exits with 2 without starting an import.
#define NIVRA_VERSION "(unversioned build)"
#endif

namespace {

const char kUsageLine[] =
    "usage: nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]"
    "   (nivra-import --help lists the options)\n";

const char kHelp[] =
    "usage: nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]\n\n"
    "Writes a demo file from a glTF scene (one scene, one strip) or from a timeline\n"
    "file (.json) that names several scenes and their strips.\n\n"
    "  INPUT                 a .gltf or .glb file, or a timeline .json\n"
    "  -o, --output FILE     the demo file to write (replaced only by a whole import)\n"
    "  --env SKY.hdr         the environment map (Radiance .hdr) for a glTF input\n"
    "  --fps N               the demo's frame rate, 1 to 1000 (default 30; a timeline\n"
    "                        names its own)\n"
    "  --animation NAME|INDEX  the glTF animation to play (default the first; a\n"
    "                        timeline names its own per scene)\n"
    "  -h, --help            this text\n"
    "  --version             the version\n\n"
    "Exit status: 0 written, 1 the import failed (nothing written), 2 bad command line.\n";

// Matches whole words only, so "--fps=25" is not "--fps" and ends as an unknown option. A null b
// means the option has no second spelling.
bool is_word(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b && std::strcmp(arg, b) == 0);
}

// The first problem with the words, naming the option and its value; "" when
// they make an import.
std::string parse_args(int argc, char** argv, ImpOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool takes_value = is_word(a, "-o", "--output") || is_word(a, "--animation") || is_word(a, "--env") ||
                                 is_word(a, "--fps");
        // Checked once before the branches, so each ++i below stays inside argv. The next word is
        // taken as the value whatever it looks like, even with a leading dash.
        if (takes_value && i + 1 >= argc) return std::string(a) + " needs an argument";
        if (is_word(a, "-o", "--output")) {
            o->output = argv[++i];
        } else if (is_word(a, "--animation")) {
            o->animation = argv[++i];
            if (o->animation.empty()) return "Bad --animation value '': use a name or an index";
        } else if (is_word(a, "--env")) {
            o->env = argv[++i];
        } else if (is_word(a, "--fps")) {
            char* end = nullptr;
            const double f = std::strtod(argv[++i], &end);
            // No digits at all, or text after the number ("30x"), is refused. The range test is
            // written as a negated "inside", so NaN, which fails every comparison, is refused too.
            if (end == argv[i] || *end || !(f >= IMP_MIN_FPS && f <= IMP_MAX_FPS)) {
                return std::string("Bad --fps value '") + argv[i] + "': use a number from 1 to 1000";
            }
            o->fps = float(f);
            o->fps_given = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            return std::string("unknown option '") + a + "'";
        } else if (!o->input.empty()) {
            return std::string("one INPUT at a time, not also '") + a + "'";
        } else {
            // A lone "-" also lands here, as the option test above wants a character after the
            // dash.
            o->input = a;
        }
    }
    // Tested only after the loop, since INPUT and the options may come in any order.
    if (o->input.empty()) return "no INPUT given";
    if (o->output.empty()) return "no output given (-o OUTPUT.demo)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version win over everything else on the line.
    for (int i = 1; i < argc; ++i) {
        if (is_word(argv[i], "--help", "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // A second pass, so that help wins even when --version stands before it.
    for (int i = 1; i < argc; ++i) {
        if (is_word(argv[i], "--version")) {
            std::printf("nivra-import %s\n", NIVRA_VERSION);
            return 0;
        }
    }
    ImpOptions opt;
    const std::string problem = parse_args(argc, argv, &opt);
    if (!problem.empty()) {
        std::fprintf(stderr, "nivra-import: %s\n%s", problem.c_str(), kUsageLine);
        return 2;
    }
    ImpContext ctx;
    return imp_run(opt, &ctx) ? 0 : 1;
}
