// Runs a program of ours as a child process and collects what it printed.
#pragma once

#include <string>

struct ProcessResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output (with standard error when merged)
    std::string err;  // standard error when kept apart
};

// `command` is a shell command line. With merge_stderr both streams arrive
// in `out` in the order written; otherwise standard error goes to `err`.
ProcessResult run_process(const std::string& command, bool merge_stderr);

// Path of an executable the build made, from the binary directory.
std::string built_program(const std::string& relative_path);
