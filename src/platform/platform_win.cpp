#include "platform/platform_win.h"

#include <cstdint>
#include <cstdio>

// Hybrid-graphics drivers read these to pick the discrete GPU. Exported on
// every platform; elsewhere nobody looks at them. They sit beside
// platform_request_full_speed, which the window calls, so that the linker
// keeps this object in every player.
#ifdef _WIN32
#define PLATFORM_EXPORT_DATA __declspec(dllexport)
#else
#define PLATFORM_EXPORT_DATA __attribute__((visibility("default"), used))
#endif
extern "C" {
PLATFORM_EXPORT_DATA int32_t NvOptimusEnablement = 1;
PLATFORM_EXPORT_DATA int32_t AmdPowerXpressRequestHighPerformance = 1;
}

#ifdef _WIN32
#include "platform/platform_wide.h"

namespace {

// A function of a loaded library as its own type (through the generic
// function pointer type, as the compiler asks for such casts).
template <class Fn>
Fn procedure(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void platform_request_full_speed(void) {
    // Looked up at run time: both calls are missing on older systems.
    typedef BOOL(WINAPI * SetProcessInformationFn)(HANDLE, int, LPVOID, DWORD);
    struct PowerThrottlingState {
        ULONG version, control_mask, state_mask;
    };
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetProcessInformationFn set_info = procedure<SetProcessInformationFn>(kernel, "SetProcessInformation");
    if (set_info) {
        PowerThrottlingState state = {1, 1, 0};  // execution speed, throttling off
        const int process_power_throttling = 4;
        set_info(GetCurrentProcess(), process_power_throttling, &state, sizeof state);
    }
    HMODULE dwm = LoadLibraryA("dwmapi.dll");
    if (dwm) {
        typedef HRESULT(WINAPI * DwmEnableMMCSSFn)(BOOL);
        DwmEnableMMCSSFn enable = procedure<DwmEnableMMCSSFn>(dwm, "DwmEnableMMCSS");
        if (enable) enable(TRUE);
    }
}

void platform_show_fatal_box(const char* stage, const char* glfw_error) {
    char text[1024];
    snprintf(text, sizeof text,
             "nivra could not start.\n\nFailed at: %s\nLast GLFW error: %s\n\nPlease send this "
             "text to the author.",
             stage, glfw_error[0] ? glfw_error : "(none)");
    // The texts are UTF-8 (the caption's dash, paths in GLFW's errors).
    // A character cut by the 1024-byte limit becomes a replacement mark.
    wchar_t wide_text[1024];
    wchar_t caption[64];
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide_text, 1024) <= 0) wide_text[0] = L'\0';
    if (!platform_widen("nivra \xE2\x80\x94 startup failure", caption, 64)) caption[0] = L'\0';
    MessageBoxW(nullptr, wide_text, caption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

void platform_open_console(void) {
    if (AllocConsole()) {
        freopen("CONOUT$", "w", stdout);
        freopen("CONOUT$", "w", stderr);
        // The messages are UTF-8. And this C runtime buffers "line-buffered"
        // streams fully, so the console gets every line as it is printed
        // only unbuffered.
        SetConsoleOutputCP(CP_UTF8);
        setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

#else

void platform_request_full_speed(void) {}
void platform_show_fatal_box(const char*, const char*) {}
// The streams are inherited from the shell that started us.
void platform_open_console(void) {}

#endif

#ifdef _WIN32
const char* platform_dev_exe_name(void) { return "nivra_dev.exe"; }
const char* platform_player_command(void) { return "nivra.exe"; }
bool platform_wants_shell_launcher(void) { return false; }
#else
const char* platform_dev_exe_name(void) { return "nivra_dev"; }
const char* platform_player_command(void) { return "./nivra"; }
bool platform_wants_shell_launcher(void) { return true; }
#endif
