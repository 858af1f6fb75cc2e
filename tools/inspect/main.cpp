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

const char kUsage[] = "usage: nivra-inspect [--json] FILE\n";

// Runs the read with standard output going to a temporary file, so that the
// JSON alone reaches standard output; returns the captured lines.
bool read_capturing(const char* path, Inspection* in, std::vector<std::string>* lines) {
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    int saved = dup(1);
    if (!tmp || saved < 0 || dup2(fileno(tmp), 1) < 0) {
        if (tmp) std::fclose(tmp);
        if (saved >= 0) close(saved);
        return inspect_read(path, in);  // no capture: lines go where they go
    }
    bool ok = inspect_read(path, in);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(tmp);
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), tmp)) {
        size_t n = std::strlen(buf);
        if (n && buf[n - 1] == '\n') buf[--n] = '\0';
        lines->push_back(buf);
    }
    std::fclose(tmp);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (inspect_at_requested(argc, argv)) return inspect_at_main(argc, argv);
    bool json = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "nivra-inspect: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        } else if (path) {
            std::fprintf(stderr, "nivra-inspect: one file at a time\n%s", kUsage);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Inspection in;
    std::vector<std::string> lines;
    bool ok = json ? read_capturing(path, &in, &lines) : inspect_read(path, &in);
    if (!ok) std::fprintf(stderr, "nivra-inspect: failed to load '%s'\n", path);
    if (json) {
        std::string text = inspect_to_json(in, path, lines).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
    } else if (ok) {
        inspect_print_summary(in, path, stdout);
    }
    inspect_release(&in);
    return ok ? 0 : 1;
}
