#include "window/platform.h"

#include <cstdint>
#include <cstdio>

// Hybrid-graphics drivers read these to pick the discrete GPU. Exported on
// every platform; elsewhere nobody looks at them.
extern "C" {
__attribute__((visibility("default"), used)) int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) int32_t AmdPowerXpressRequestHighPerformance = 1;
}

#ifdef _WIN32
#include <windows.h>

void platform_request_full_speed(void) {
    // Looked up at run time: both calls are missing on older systems.
    typedef BOOL(WINAPI * SetProcessInformationFn)(HANDLE, int, LPVOID, DWORD);
    struct PowerThrottlingState {
        ULONG version, control_mask, state_mask;
    };
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetProcessInformationFn set_info =
        kernel ? (SetProcessInformationFn)GetProcAddress(kernel, "SetProcessInformation") : nullptr;
    if (set_info) {
        PowerThrottlingState state = {1, 1, 0};  // execution speed, throttling off
        const int process_power_throttling = 4;
        set_info(GetCurrentProcess(), process_power_throttling, &state, sizeof state);
    }
    HMODULE dwm = LoadLibraryA("dwmapi.dll");
    if (dwm) {
        typedef HRESULT(WINAPI * DwmEnableMMCSSFn)(BOOL);
        DwmEnableMMCSSFn enable = (DwmEnableMMCSSFn)GetProcAddress(dwm, "DwmEnableMMCSS");
        if (enable) enable(TRUE);
    }
}

void platform_show_fatal_box(const char* stage, const char* glfw_error) {
    char text[1024];
    snprintf(text, sizeof text,
             "nivra could not start.\n\nFailed at: %s\nLast GLFW error: %s\n\nPlease send this "
             "text to the author.",
             stage, glfw_error[0] ? glfw_error : "(none)");
    MessageBoxA(nullptr, text, "nivra \xE2\x80\x94 startup failure",
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

void platform_open_console(void) {
    if (AllocConsole()) {
        freopen("CONOUT$", "w", stdout);
        freopen("CONOUT$", "w", stderr);
    }
}

#else

void platform_request_full_speed(void) {}
void platform_show_fatal_box(const char*, const char*) {}
// The streams are inherited from the shell that started us.
void platform_open_console(void) {}

#endif
