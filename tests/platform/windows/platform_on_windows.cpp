// The platform module's Windows side, run for real: tools/windows-check.sh
// links this with src/platform and the file helpers built on it (no other
// library is needed) and runs it under Wine. Paths carry non-ASCII characters, as UTF-8, to show they
// reach the system as the same names. Prints one line per failed check and
// exits 1 if there was one.
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file_io.h"
#include "platform/platform_file.h"
#include "platform/platform_map.h"
#include "platform/platform_memory.h"
#include "platform/platform_process.h"
#include "platform/platform_signal.h"
#include "platform/platform_win.h"

namespace {

int g_failed = 0;

void check(bool ok, const char* what, int line) {
    if (ok) return;
    printf("FAILED line %d: %s\n", line, what);
    ++g_failed;
}
#define CHECK(x) check((x), #x, __LINE__)

bool write_all(const std::string& path, const char* text) {
    FILE* f = platform_fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(text, 1, strlen(text), f) == strlen(text);
    return fclose(f) == 0 && ok;
}

std::string read_all(const std::string& path) {
    FILE* f = platform_fopen(path.c_str(), "rb");
    if (!f) return "(unreadable)";
    char buf[256];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::string(buf, n);
}

void add_one(void* arg) { InterlockedIncrement(static_cast<volatile LONG*>(arg)); }

void on_request(int) {}

}  // namespace

int main() {
    char exe[4096];
    CHECK(platform_executable_path(exe, sizeof exe));
    CHECK(strstr(exe, "platform_on_windows.exe") != nullptr);
    char cwd[4096];
    CHECK(platform_current_dir(cwd, sizeof cwd));

    // A private directory with a name Windows must not see in a code page.
    std::string dir = std::string(cwd) + "\\nivra_d\xC3\xA4_XXXXXX";
    CHECK(platform_temp_dir(&dir[0]));
    PlatformStat st;
    CHECK(platform_stat(dir.c_str(), &st, nullptr) && st.kind == PLATFORM_DIRECTORY);
    const wchar_t* wide_prefix = L"nivra_d\u00e4_";
    wchar_t wide[4096];
    MultiByteToWideChar(CP_UTF8, 0, dir.c_str(), -1, wide, 4096);
    CHECK(wcsstr(wide, wide_prefix) != nullptr && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES);

    // Write-and-rename over an existing target.
    const std::string target = dir + "\\sc\xC3\xA8ne.demo";
    CHECK(write_all(target, "old"));
    std::string tmp = dir + "\\.sc\xC3\xA8ne.demo.XXXXXX";
    const int fd = platform_temp_file(&tmp[0]);
    CHECK(fd >= 0);
    CHECK(tmp.find("XXXXXX") == std::string::npos);
    CHECK(platform_write(fd, "new bytes", 9) == 9);
    CHECK(platform_pwrite(fd, "N", 1, 0) == 1);
    CHECK(platform_fstat(fd, &st) && st.kind == PLATFORM_REGULAR && st.size == 9);
    CHECK(platform_sync(fd) == 0);
    CHECK(platform_set_mode(fd, 0644) == 0);
    CHECK(platform_close(fd) == 0);
    CHECK(platform_rename_replace(tmp.c_str(), target.c_str()) == 0);
    CHECK(read_all(target) == "New bytes");
    CHECK(platform_rename_replace(tmp.c_str(), target.c_str()) == ENOENT);

    // Status, and the open that takes only regular files.
    CHECK(platform_stat(target.c_str(), &st, nullptr) && st.kind == PLATFORM_REGULAR && st.size == 9);
    CHECK(st.mtime_ns > 1600000000LL * 1000000000LL);  // after 2020
    int error = 0;
    CHECK(!platform_stat((dir + "\\missing").c_str(), &st, &error) && error == ENOENT);
    int in = -1;
    int64_t size = 0;
    CHECK(platform_open_regular(target.c_str(), &in, &size, nullptr) == PLATFORM_OPEN_OK && size == 9);
    char buf[16] = {};
    CHECK(platform_read(in, buf, sizeof buf) == 9 && memcmp(buf, "New bytes", 9) == 0);
    CHECK(platform_pread(in, buf, 5, 4) == 5 && memcmp(buf, "bytes", 5) == 0);
    CHECK(platform_close(in) == 0);
    CHECK(platform_open_regular(dir.c_str(), &in, &size, nullptr) == PLATFORM_OPEN_NOT_REGULAR);
    CHECK(platform_open_regular((dir + "\\missing").c_str(), &in, &size, nullptr) == PLATFORM_OPEN_MISSING);
    CHECK(in == -1);

    // A temporary file removed while still open (a capture given up).
    std::string open_tmp = dir + "\\.gone.XXXXXX";
    const int kept = platform_temp_file(&open_tmp[0]);
    CHECK(kept >= 0 && platform_remove(open_tmp.c_str()) == 0);
    platform_close(kept);
    std::string bad = dir + "\\no_pattern";
    CHECK(platform_temp_file(&bad[0]) == -1 && !platform_temp_dir(&bad[0]));

    // Either separator ends the directory part.
    CHECK(platform_dir_length("C:\\out\\a.png") == 7);
    CHECK(platform_dir_length("C:\\out/sub\\a.png") == 11);
    CHECK(platform_dir_length("a.png") == 0);

    // The host's whole-file helpers on top, with Windows separators.
    const std::string out = dir + "\\shot.png";
    int out_error = -1;
    CHECK(file_write_whole(out.c_str(), "png", 3, 0644, &out_error) && out_error == 0);
    CHECK(file_write_whole(out.c_str(), "png2", 4, 0644, &out_error));
    uint8_t* bytes = nullptr;
    size_t got = 0;
    CHECK(file_in_read(out.c_str(), 64, &bytes, &got, nullptr) == FILE_IN_OK && got == 4 &&
          memcmp(bytes, "png2", 4) == 0);
    free(bytes);
    CHECK(file_in_read(dir.c_str(), 64, &bytes, &got, nullptr) == FILE_IN_NOT_REGULAR);
    CHECK(file_in_read((dir + "\\missing").c_str(), 64, &bytes, &got, nullptr) == FILE_IN_MISSING);
    CHECK(!file_write_whole(dir.c_str(), "x", 1, 0644, &out_error) && out_error == EISDIR);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((std::wstring(wide) + L"\\.shot.png.*").c_str(), &found);
    CHECK(search == INVALID_HANDLE_VALUE);  // no temporary file left beside it
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    platform_remove(out.c_str());

    // Directories, writability.
    const std::string sub = dir + "\\shaders";
    CHECK(platform_mkdir(sub.c_str()) == 0);
    CHECK(platform_mkdir(sub.c_str()) == EEXIST);
    CHECK(platform_check_writable(sub.c_str(), true) == 0);
    CHECK(platform_check_writable((dir + "\\missing").c_str(), false) == ENOENT);

    // Mapping.
    CHECK(write_all(dir + "\\cache.bin", "mapped"));
    PlatformMap map;
    CHECK(platform_map_read((dir + "\\cache.bin").c_str(), &map) && map.size == 6 &&
          memcmp(map.data, "mapped", 6) == 0);
    platform_unmap(&map);
    CHECK(map.data == nullptr);
    CHECK(write_all(dir + "\\empty.bin", ""));
    CHECK(!platform_map_read((dir + "\\empty.bin").c_str(), &map));
    CHECK(!platform_map_read(dir.c_str(), &map));

    // Memory, threads, libraries.
    CHECK(platform_physical_memory() > 0);
    CHECK(platform_page_size() >= 4096);
    void* huge = nullptr;
    CHECK(!platform_alloc_huge_pages(4u << 20, &huge) && huge == nullptr);
    platform_heap_hold_large(true);
    platform_heap_hold_large(false);
    platform_heap_trim();
    volatile LONG ran = 0;
    PlatformThread threads[3];
    for (PlatformThread& t : threads) CHECK(platform_thread_start(&t, add_one, const_cast<LONG*>(&ran)) == 0);
    for (PlatformThread& t : threads) platform_thread_join(&t);
    CHECK(ran == 3);
    void* kernel = platform_library_open("kernel32.dll");
    CHECK(kernel && platform_library_symbol(kernel, "GetTickCount"));
    CHECK(!platform_library_open("libasound.so.2"));

    // The console's control handler goes in and out (its events need a
    // console, which a test run does not have).
    platform_signals_catch(on_request);
    platform_signals_catch(on_request);
    platform_signals_release();
    platform_signals_release();

    // The system's names and the throttling opt-out (present or skipped).
    CHECK(strcmp(platform_dev_exe_name(), "nivra_dev.exe") == 0);
    CHECK(!platform_wants_shell_launcher());
    platform_request_full_speed();

    for (const char* name : {"\\sc\xC3\xA8ne.demo", "\\cache.bin", "\\empty.bin"}) platform_remove((dir + name).c_str());
    RemoveDirectoryW((std::wstring(wide) + L"\\shaders").c_str());
    RemoveDirectoryW(wide);
    printf("%s: %d failed\n", g_failed ? "FAILED" : "ok", g_failed);
    return g_failed ? 1 : 0;
}
