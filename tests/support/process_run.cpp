/*
 * Runs a shell command through popen and turns its output and wait status into one result. As
 * popen carries a single stream, standard error is either folded into it or sent to a temporary
 * file that is read and deleted afterwards.
 */
#include "support/process_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string read_all(FILE* f) {
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

ProcessResult run_process(const std::string& command, bool merge_stderr) {
    ProcessResult r;
    std::string err_path;
    // The parentheses make the redirection cover the whole command line; with "a; b" it would
    // otherwise apply to b alone.
    std::string cmd = "(" + command + ")";
    if (merge_stderr) {
        cmd += " 2>&1";
    } else {
        char tmpl[] = "/tmp/nivra_stderr_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return r;
        close(fd);
        err_path = tmpl;
        cmd += " 2>'" + err_path + "'";
    }
    FILE* p = popen(cmd.c_str(), "r");
    if (p) {
        r.out = read_all(p);
        r.status = exit_status(pclose(p));
    }
    if (!err_path.empty()) {
        std::ifstream f(err_path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        r.err = ss.str();
        remove(err_path.c_str());
    }
    return r;
}

std::string built_program(const std::string& relative_path) {
    return std::string(NIVRA_BINARY_DIR) + "/" + relative_path;
}
