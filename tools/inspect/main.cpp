// nivra-inspect: reads a demo file without a window or GPU, prints the
// reader's messages as the player does and a summary, or (--json) the whole
// parsed structure. Exit status: 0 read, 1 failed load, 2 usage error.
#include <unistd.h>  // dup/dup2 to collect the reader's lines for --json

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_values.h"
#include "json_dump.h"
#include "load_demo.h"
#include "summary.h"

namespace {

#ifndef NIVRA_VERSION
// Used only when the build passes no version of its own; a replacement must also be a string,
// since --version prints it with %s.
#define NIVRA_VERSION "(unversioned build)"
#endif

const char kHelp[] =
    "usage: nivra-inspect [--json] FILE\n"
    "       nivra-inspect FILE --at GLOBAL_FRAME\n"
    "       nivra-inspect FILE --scene N --local FRAME\n\n"
    "Reads a demo file without a window or GPU and prints what the player's reader\n"
    "sees: its messages and a summary of every scene, strip and pool.\n\n"
    "  --json              the whole parsed structure as JSON instead of the summary\n"
    "  --at GLOBAL_FRAME   every animated value at a frame of the timeline: the strip\n"
    "                      and scene it shows, camera, lights, each draw\n"
    "  --scene N           with --local: scene N (from 0) ...\n"
    "  --local FRAME       ... at its own frame FRAME\n"
    "  -h, --help          this text\n"
    "  --version           the version\n\n"
    "Frames are numbers (fractions allowed). Exit status: 0 read, 1 the file could\n"
    "not be read (or a strip names a missing scene), 2 bad command line.\n";

// Matches whole words only, so "--jsonx" is not "--json"; leave b out when the option has a single
// spelling.
bool is_word(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b && std::strcmp(arg, b) == 0);
}

// Returns the exit status as well as printing, so main can end with `return usage_error(...)`.
int usage_error(const std::string& problem) {
    std::fprintf(stderr, "nivra-inspect: %s\n", problem.c_str());
    inspect_print_usage_line(stderr);
    return 2;
}

// Runs the read with standard output going to a temporary file, so that the
// JSON alone reaches standard output; returns the captured lines.
bool read_capturing(const char* path, Inspection* in, std::vector<std::string>* lines) {
    // Text still buffered from before the switch would otherwise be flushed into the temporary
    // file and be taken for a reader line.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    // The swap is made on descriptor 1 rather than on the FILE, so the reader's ordinary stdout
    // calls are caught unchanged; `saved` is the way back.
    int saved = dup(1);
    if (!tmp || saved < 0 || dup2(fileno(tmp), 1) < 0) {
        if (tmp) std::fclose(tmp);
        if (saved >= 0) close(saved);
        return inspect_read(path, in);  // no capture: lines go where they go
    }
    bool ok = inspect_read(path, in);
    // Must come before descriptor 1 is restored, or the reader's last buffered lines would land on
    // the real output ahead of the JSON.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // tmp shares its file position with the descriptor the lines were written through, so it
    // stands at the end until rewound.
    std::rewind(tmp);
    char buf[4096];
    // A line of more than 4095 characters arrives in pieces and becomes several entries; only the
    // piece holding the newline is trimmed.
    while (std::fgets(buf, sizeof(buf), tmp)) {
        size_t n = std::strlen(buf);
        if (n && buf[n - 1] == '\n') buf[--n] = '\0';
        lines->push_back(buf);
    }
    std::fclose(tmp);
    return ok;
}

}  // namespace

void inspect_print_usage_line(FILE* out) {
    std::fputs("usage: nivra-inspect [--json] FILE | FILE --at FRAME | FILE --scene N --local FRAME"
               "   (nivra-inspect --help lists the options)\n", out);
}

int main(int argc, char** argv) {
    // Help and version win over everything else on the line.
    for (int i = 1; i < argc; i++) {
        if (is_word(argv[i], "--help", "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // A second pass, so that --help wins even in "--version --help".
    for (int i = 1; i < argc; i++) {
        if (is_word(argv[i], "--version")) {
            std::printf("nivra-inspect %s\n", NIVRA_VERSION);
            return 0;
        }
    }
    if (inspect_at_requested(argc, argv)) {
        for (int i = 1; i < argc; i++) {
            if (is_word(argv[i], "--json")) return usage_error("--json does not go with --at, --scene or --local");
        }
        return inspect_at_main(argc, argv);
    }
    bool json = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (is_word(argv[i], "--json")) {
            json = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error(std::string("unknown option '") + argv[i] + "'");
        } else if (path) {
            return usage_error(std::string("one file at a time, not also '") + argv[i] + "'");
        } else {
            // A lone "-" also gets here, as a plain file name, because the option test needs a
            // second character.
            path = argv[i];
        }
    }
    if (!path) return usage_error("no FILE given");
    Inspection in;
    std::vector<std::string> lines;
    bool ok = json ? read_capturing(path, &in, &lines) : inspect_read(path, &in);
    if (!ok) std::fprintf(stderr, "nivra-inspect: failed to load '%s'\n", path);
    if (json) {
        // Written after a failed load too, with the exit status still 1. The replace handler
        // substitutes invalid UTF-8 in strings, where the default one would throw.
        std::string text = inspect_to_json(in, path, lines).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
    } else if (ok) {
        inspect_print_summary(in, path, stdout);
    }
    // Needed on failure as well: inspect_read leaves whatever it allocated in `in`, and Inspection
    // has no destructor that frees the demo or jobs.
    inspect_release(&in);
    return ok ? 0 : 1;
}
