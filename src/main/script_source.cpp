/*
 * Chooses where the script VM starts from; the first matching case wins, so an explicit directory
 * is used without looking for main.lua.
 */
#include "main/script_source.h"

#include "platform/platform_file.h"
#include "scripting/scripting.h"

namespace {

// A directory of that name does not count.
bool file_exists(const char* path) {
    PlatformStat st;
    return platform_stat(path, &st, nullptr) && st.kind == PLATFORM_REGULAR;
}

}  // namespace

bool app_start_scripts(const LaunchOptions& opt) {
    if (!opt.dev_mode) return scripting_init_vm_embedded();
    if (opt.has_lua_dir) return scripting_init_vm(opt.lua_dir.c_str());
    if (file_exists("main.lua") || file_exists("scripts/main.lua")) return scripting_init_vm(".");
    return scripting_init_vm_embedded();
}
