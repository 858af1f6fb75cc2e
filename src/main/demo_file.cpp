/*
 * Decides whether a run takes its demo from disk or from the executable, and answers a demo path
 * that cannot or will not be played with a command that plays something. The readiness check tries
 * the given path first and looks for the built-in demo only once that has failed. No state is kept
 * between calls.
 */
#include "main/demo_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "main/cli.h"
#include "main/embedded_assets.h"
#include "platform/platform_file.h"

namespace {

// The build writes the built-in demo beside the players, in builtin/.
std::string builtin_demo(void) {
    char exe[PATH_MAX];
    if (!platform_executable_path(exe, sizeof exe)) return "";
    // The length counts the trailing separator, since the relative part is appended straight to
    // it.
    const size_t cut = platform_dir_length(exe);
    if (cut == 0) return "";
    std::string path = std::string(exe, cut) + "builtin/scene.demo";
    PlatformStat st;
    if (!platform_stat(path.c_str(), &st, nullptr) || st.kind != PLATFORM_REGULAR) return "";
    // Relative to the current directory when it lies below it, as a user types it.
    char cwd[PATH_MAX];
    if (platform_current_dir(cwd, sizeof cwd)) {
        // The added slash keeps a current directory /home/a from matching /home/ab/x; under
        // /home/a, /home/a/build/builtin/scene.demo becomes build/builtin/scene.demo.
        const std::string prefix = std::string(cwd) + "/";
        if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    }
    return path;
}

}  // namespace

bool app_demo_file_ready(const std::string& path, const char* program, const std::string& lua_prefix) {
    PlatformStat st;
    int error = 0;
    const char* why = nullptr;
    if (!platform_stat(path.c_str(), &st, &error)) {
        why = strerror(error);
    } else if (st.kind == PLATFORM_DIRECTORY) {
        // Tested before opening, because on Linux a directory can open for reading and fail only
        // at the first read.
        why = "a directory";
    } else {
        FILE* f = platform_fopen(path.c_str(), "rb");
        if (f) {
            fclose(f);
            return true;
        }
        // Read before builtin_demo() runs, whose system calls could overwrite errno.
        why = strerror(errno);
    }
    const std::string builtin = builtin_demo();
    if (builtin.empty()) {
        fprintf(stderr,
                "No demo file '%s' (%s); the built-in demo is build/builtin/scene.demo once "
                "tools/play.sh has built it\n",
                path.c_str(), why);
    } else {
        fprintf(stderr, "No demo file '%s' (%s); the built-in demo is %s: %s %s%s\n", path.c_str(), why,
                builtin.c_str(), program, lua_prefix.c_str(), builtin.c_str());
    }
    return false;
}

bool app_demo_from_disk(const LaunchOptions& opt) { return opt.dev_mode || embedded_demo().size == 0; }

void app_note_ignored_demo_path(const LaunchOptions& opt, const char* program) {
    if (!opt.demo_path_given || app_demo_from_disk(opt)) return;
    // The development player is built beside this one.
    const std::string self(program);
    const size_t cut = platform_dir_length(program);
    std::string dev = self.substr(0, cut) + "nivra_devrel";
    PlatformStat st;
    // A bare program name has no directory part (cut is 0), so the plain name is kept without
    // looking in the current directory; "build/nivra" gives "build/nivra_devrel" if that exists.
    if (cut == 0 || !platform_stat(dev.c_str(), &st, nullptr)) dev = "nivra_devrel";
    fprintf(stderr, "%s plays the demo built into it, not '%s'; to play that file: %s %s\n", program,
            opt.demo_path.c_str(), dev.c_str(), opt.demo_path.c_str());
}
