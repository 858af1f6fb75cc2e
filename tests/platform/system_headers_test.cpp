// Only src/platform may include an operating system's headers: every other
// host source reaches the system through the platform module, so that the
// Windows build (checked by tools/windows-check.sh) cannot drift again.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// POSIX and C-library extensions, then Windows. A directory entry ("sys/")
// stands for every header under it. Standard C and C++ headers (<csignal>,
// <cstdio>, <thread>) are not here: they exist on every system.
const char* const SYSTEM_HEADERS[] = {
    "unistd.h", "fcntl.h", "sys/", "signal.h", "pthread.h", "dlfcn.h", "malloc.h", "dirent.h",
    "poll.h", "termios.h", "sched.h", "semaphore.h", "spawn.h", "syslog.h", "pwd.h", "grp.h",
    "libgen.h", "strings.h", "glob.h", "fnmatch.h", "netdb.h", "netinet/", "arpa/", "aio.h",
    "utime.h", "execinfo.h", "linux/", "asm/",
    "windows.h", "winbase.h", "windef.h", "winuser.h", "winnt.h", "winerror.h", "io.h", "direct.h",
    "process.h", "shellapi.h", "shlobj.h", "dwmapi.h", "conio.h", "winsock2.h", "ws2tcpip.h",
    "tlhelp32.h", "psapi.h", "share.h", "mmsystem.h", "timeapi.h", "avrt.h",
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The system header a line includes, or "" (Windows names in any case).
std::string system_header_of(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return "";
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) return "";
    const char close = line[i] == '<' ? '>' : '"';
    const size_t end = line.find(close, i + 1);
    if (end == std::string::npos) return "";
    const std::string name = lower(line.substr(i + 1, end - i - 1));
    for (const char* h : SYSTEM_HEADERS) {
        const std::string header = h;
        const bool dir = header.back() == '/';
        if (dir ? name.compare(0, header.size(), header) == 0 : name == header) return name;
    }
    return "";
}

// "file:line: <header>" for every system include under root/src outside
// root/src/platform.
std::vector<std::string> offenders(const fs::path& root) {
    std::vector<std::string> found;
    const fs::path src = root / "src";
    const fs::path platform = src / "platform";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path& p = entry.path();
        const std::string ext = p.extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".inc" && ext != ".hpp" && ext != ".c") continue;
        if (p.parent_path().string().rfind(platform.string(), 0) == 0) continue;
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const std::string header = system_header_of(line);
            if (header.empty()) continue;
            found.push_back(fs::relative(p, root).string() + ":" + std::to_string(n) + ": <" + header + ">");
        }
    }
    return found;
}

TEST(SystemHeaders, OnlyThePlatformModuleIncludesThem) {
    const std::vector<std::string> found = offenders(NIVRA_SOURCE_DIR);
    std::string list;
    for (const std::string& f : found) list += "  " + f + "\n";
    EXPECT_TRUE(found.empty()) << "system headers outside src/platform (call the platform module instead):\n" << list;
}

TEST(SystemHeaders, IncludeLinesAreRecognised) {
    struct Case {
        const char* line;
        const char* header;  // "" when the line is allowed
    } cases[] = {
        {"#include <sys/mman.h>", "sys/mman.h"},
        {"  #  include <unistd.h>  // for sysconf", "unistd.h"},
        {"#include \"fcntl.h\"", "fcntl.h"},
        {"#include <Windows.h>", "windows.h"},
        {"#include <io.h>", "io.h"},
        {"#include <linux/limits.h>", "linux/limits.h"},
        {"#include <csignal>", ""},
        {"#include <cstdio>", ""},
        {"#include \"platform/platform_file.h\"", ""},
        {"#include <GLFW/glfw3.h>", ""},
        {"#include <audio.h>", ""},
        {"// #include <unistd.h> is not an include", ""},
        {"#define X <unistd.h>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(system_header_of(c.line), c.header) << c.line;
}

// A scratch tree: the same walk finds a planted include outside the module
// and leaves the module's own alone.
TEST(SystemHeaders, APlantedIncludeOutsideTheModuleIsFound) {
    const std::string dir = test_make_temp_dir("headers");
    ASSERT_FALSE(dir.empty());
    const fs::path root = dir;
    fs::create_directories(root / "src/scene_cache");
    fs::create_directories(root / "src/platform");
    std::ofstream(root / "src/platform/platform_map.cpp") << "#include <sys/mman.h>\n#include <windows.h>\n";
    std::ofstream(root / "src/scene_cache/clean.cpp") << "#include <cstdio>\n#include \"platform/platform_map.h\"\n";
    EXPECT_TRUE(offenders(root).empty());
    std::ofstream(root / "src/scene_cache/env_cache_file.cpp") << "#include <cstdio>\n\n#include <sys/mman.h>\n";
    const std::vector<std::string> found = offenders(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "src/scene_cache/env_cache_file.cpp:3: <sys/mman.h>");
    test_remove_temp_dir(dir);
}

}  // namespace
